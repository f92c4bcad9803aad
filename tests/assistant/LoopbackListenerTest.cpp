/*
 * Checks how a loopback listener fails, reports its cancelling and limits the address it binds,
 * with real sockets on ports the system picks. A failed listen has to show both as a thrown
 * system_error and in the listener's own state and failure code. Accepted connections arrive
 * through a signal as raw descriptors, which the receiving test closes itself.
 */
#include "assistant/LoopbackListener.h"
#include "LoopbackTestClient.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>

#include <system_error>

namespace glimmerdeck::assistant {
namespace {

using glimmerdeck::test::LoopbackTestClient;
using glimmerdeck::test::waitUntil;

TEST(LoopbackListenerTest, ATakenPortFailsWithAddressInUse) {
    LoopbackListener first;
    first.listen(0);
    LoopbackListener second;
    try {
        second.listen(*first.port());
        FAIL() << "listened on a taken port";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EADDRINUSE);
    }
    EXPECT_EQ(second.state(), LoopbackListener::State::failed);
    EXPECT_EQ(second.failureCode(), EADDRINUSE);
}

TEST(LoopbackListenerTest, EachListenGetsAPortOfItsOwnAndCancelReportsOnce) {
    LoopbackListener listener;
    int cancelled = 0;
    QObject::connect(&listener, &LoopbackListener::stateChanged, [&](LoopbackListener::State state) {
        if (state == LoopbackListener::State::cancelled) ++cancelled;
    });
    listener.listen(0);
    ASSERT_TRUE(listener.port().has_value());
    EXPECT_NE(*listener.port(), 0);
    listener.cancel();
    listener.cancel();
    EXPECT_EQ(cancelled, 1);
    // The port number is still readable after cancelling, so this tries the very port that was
    // given up.
    LoopbackTestClient client(*listener.port());
    EXPECT_FALSE(client.isConnected());
}

TEST(LoopbackListenerTest, OnlyTheLoopbackAddressIsBound) {
    std::optional<std::uint32_t> otherAddress;
    ifaddrs* addresses = nullptr;
    ASSERT_EQ(::getifaddrs(&addresses), 0);
    for (ifaddrs* entry = addresses; entry; entry = entry->ifa_next) {
        // An interface entry may have no address, and the cast below is valid only for IPv4
        // entries.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        // In host order the top byte is the first octet: 0x7F000101 >> 24 is 127, so that address
        // is passed over as loopback.
        if ((address >> 24) != 127) otherAddress = address;
    }
    ::freeifaddrs(addresses);
    if (!otherAddress) GTEST_SKIP() << "this machine has no IPv4 address besides loopback to try";

    LoopbackListener listener;
    int accepted = 0;
    QObject::connect(&listener, &LoopbackListener::accepted, [&](int descriptor) {
        ++accepted;
        ::close(descriptor);
    });
    listener.listen(0);
    LoopbackTestClient elsewhere(*listener.port(), *otherAddress);
    EXPECT_FALSE(elsewhere.isConnected());
    LoopbackTestClient loopback(*listener.port());
    EXPECT_TRUE(loopback.isConnected());
    EXPECT_TRUE(waitUntil([&] { return accepted == 1; }));
}

} // namespace
} // namespace glimmerdeck::assistant
