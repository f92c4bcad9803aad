/*
 * Checks that the user owning the far end of a local TCP connection can be found from the two
 * endpoints alone. The helpers open real loopback sockets and read their addresses back from the
 * kernel, and the tests pass those to the lookup under test. Every test runs once for each lookup
 * in the table at the end, so the different ways are held to the same answers. Lookups take the
 * caller's own end first and the peer's end second.
 */
#include "engines/mcp/PeerOwnerLookup.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace glimmerdeck::mcp {
namespace {

constexpr uid_t kNobody = 65534;

// The socket API stores address and port in network byte order, while Ipv4Endpoint holds both in
// host order.
Ipv4Endpoint endpointOf(const sockaddr_in& address) { return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)}; }

Ipv4Endpoint localEnd(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return endpointOf(address);
}

Ipv4Endpoint remoteEnd(int socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    EXPECT_EQ(::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length), 0);
    return endpointOf(address);
}

// The port is left at zero, so the kernel picks a free one and runs do not collide. Callers learn
// it through localEnd. The caller closes the socket.
int loopbackListener() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 4), 0);
    return listener;
}

int connectTo(Ipv4Endpoint server, int family = AF_INET) {
    const int client = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(server.address);
        address.sin_port = htons(server.port);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    } else {
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(server.port);
        // An IPv4-mapped address lets an IPv6 socket reach the IPv4 listener. The client's socket
        // then belongs to the other address family, although the connection itself runs over IPv4.
        inet_pton(AF_INET6, "::ffff:127.0.0.1", &address.sin6_addr);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    return client;
}

using Lookup = std::function<std::optional<uid_t>(Ipv4Endpoint, Ipv4Endpoint)>;

struct Way {
    const char* name;
    Lookup lookup;
};

class PeerOwnerLookupTest : public ::testing::TestWithParam<Way> {};

TEST_P(PeerOwnerLookupTest, FindsOurOwnUserOnBothEndsOfAConnection) {
    const int listener = loopbackListener();
    // Connecting before accept works in a single thread because the kernel completes the
    // connection into the listen backlog.
    const int client = connectTo(localEnd(listener));
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);

    // The server asking about its client, and the client asking about the server.
    EXPECT_EQ(GetParam().lookup(localEnd(accepted), remoteEnd(accepted)), geteuid());
    // Both ends belong to this process, so the reversed question must give the same user.
    EXPECT_EQ(GetParam().lookup(localEnd(client), remoteEnd(client)), geteuid());
    ::close(client);
    ::close(accepted);
    ::close(listener);
}

TEST_P(PeerOwnerLookupTest, FindsAClientOfTheIpv6FamilyWithAMappedAddress) {
    const int listener = loopbackListener();
    const int client = connectTo(localEnd(listener), AF_INET6);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // The accepted side sees an ordinary IPv4 peer, so a lookup confined to IPv4 sockets would
    // miss this client.
    EXPECT_EQ(GetParam().lookup(localEnd(accepted), remoteEnd(accepted)), geteuid());
    ::close(client);
    ::close(accepted);
    ::close(listener);
}

TEST_P(PeerOwnerLookupTest, FindsNothingForAConnectionThatDoesNotExist) {
    const int listener = loopbackListener();
    const Ipv4Endpoint server = localEnd(listener);
    // Our listener's port, and a client port on which no socket was ever connected to it.
    const Ipv4Endpoint stranger{INADDR_LOOPBACK, static_cast<std::uint16_t>(server.port == 1 ? 2 : 1)};
    // The listener really exists on this port, so a lookup that matched the local port alone would
    // wrongly find an owner. Nothing found is nullopt, distinct from user 0.
    EXPECT_EQ(GetParam().lookup(server, stranger), std::nullopt);
    ::close(listener);
}

TEST_P(PeerOwnerLookupTest, NamesTheOtherUserOfAPeerRunByAnotherUser) {
    // Changing to another user needs root. It also makes the result telling, since the parent is
    // then user 0 and the expected answer is 65534.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as uid 65534";
    const int listener = loopbackListener();
    const Ipv4Endpoint server = localEnd(listener);
    // The pipe carries no data; closing its write end tells the child to finish. The child closes
    // its own copy of that end first, otherwise its read would never see the end of the pipe.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[1]);
        // The group has to change first, because the process loses the right to do so once it is
        // no longer root. The differing exit codes tell a failed change of user from a failed
        // connect.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(server.address);
        address.sin_port = htons(server.port);
        if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
        char byte = 0;
        (void)::read(ready[0], &byte, 1); // hold the connection until the parent has looked
        ::_exit(0);
    }
    ::close(ready[0]);
    const int accepted = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    // The child is still blocked in its read at this point, so its socket is open while the lookup
    // runs.
    EXPECT_EQ(GetParam().lookup(localEnd(accepted), remoteEnd(accepted)), kNobody);
    ::close(ready[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child exits with 0 only after it has changed user and connected, so this also confirms
    // that the peer ran as intended.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(accepted);
    ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(Ways, PeerOwnerLookupTest,
                         ::testing::Values(Way{"Netlink", &PeerOwnerLookup::bySocketDiagnostics},
                                           Way{"ProcNetTcp",
                                               [](Ipv4Endpoint local, Ipv4Endpoint remote) {
                                                   // The lambda fits the call to the two-argument
                                                   // Lookup type that the table stores.
                                                   return PeerOwnerLookup::byProcNetTcp(local, remote);
                                               }},
                                           Way{"Either", &PeerOwnerLookup::ownerOfPeer}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace glimmerdeck::mcp
