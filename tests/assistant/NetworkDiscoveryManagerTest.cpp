/*
 * Runs a network discovery manager against real loopback clients and checks which connections it
 * hands on, judged by the user that a test-supplied lookup reports as their owner. The fixture's
 * started() routes the manager's two callbacks into the shared states and connections vectors,
 * which the tests compare with the expected events. Log lines serve as the second kind of
 * evidence, for the skipped advertisement and the refusals.
 */
#include "assistant/NetworkDiscoveryManager.h"
#include "LoopbackTestClient.h"

#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace glimmerdeck::assistant {
namespace {

using glimmerdeck::test::LoopbackTestClient;
using glimmerdeck::test::waitUntil;

class NetworkDiscoveryManagerTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<glimmerdeck::test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        // No daemon can be reached: the advertisement must be skipped, whatever runs on this machine.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", QByteArray("unix:path=") + path(QStringLiteral("no-bus")).toUtf8());
    }
    void TearDown() override {
        // The variable belongs to the whole process, so without this later tests in the same
        // binary would inherit the dead socket path.
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        // The harness was built on the temporary root's paths, so it goes before the base class
        // takes the root down.
        logs.reset();
        TempRootTest::TearDown();
    }

    // Both callbacks capture the fixture, so the returned manager must not outlive it; the tests
    // hold it in a local variable. Calling this again appends to the same vectors.
    std::unique_ptr<NetworkDiscoveryManager> started(NetworkDiscoveryManager::PeerOwnerLookup lookup) {
        auto manager = std::make_unique<NetworkDiscoveryManager>(NetworkDiscoveryManager::Options{0, std::move(lookup), true});
        manager->start([this](NetworkDiscoveryManager::State state, int) { states.push_back(state); },
                       [this](std::shared_ptr<LoopbackConnection> connection, uid_t) { connections.push_back(connection); });
        return manager;
    }
    qsizetype countMessages(const QString& prefix) const {
        qsizetype count = 0;
        for (const QString& message : logs->messages()) count += message.startsWith(prefix) ? 1 : 0;
        return count;
    }

    std::unique_ptr<glimmerdeck::test::LoggerHarness> logs;
    std::vector<NetworkDiscoveryManager::State> states;
    std::vector<std::shared_ptr<LoopbackConnection>> connections;
};

TEST_F(NetworkDiscoveryManagerTest, AConnectionOfOurUserIsHandedOnAndTheAdvertisementIsSkippedWithOneLine) {
    int lookups = 0;
    auto manager = started([&](int) -> std::optional<uid_t> {
        ++lookups;
        return ::geteuid();
    });
    EXPECT_EQ(states, std::vector{NetworkDiscoveryManager::State::ready});
    EXPECT_EQ(countMessages(QStringLiteral("Loopback service advertisement skipped")), 1);

    LoopbackTestClient client(*manager->port());
    ASSERT_TRUE(client.isConnected());
    EXPECT_TRUE(waitUntil([&] { return connections.size() == 1; }));
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(connections.front()->state(), LoopbackConnection::State::ready);
}

TEST_F(NetworkDiscoveryManagerTest, AConnectionOfAnotherOrUnknownUserIsClosedUnreadWithAWarning) {
    // First a uid one above our own, then no owner at all. Each round has its own manager, but the
    // log spans both, so each message is expected once at the end.
    for (const std::optional<uid_t> owner : {std::optional<uid_t>(::geteuid() + 1), std::optional<uid_t>()}) {
        auto manager = started([&](int) { return owner; });
        LoopbackTestClient client(*manager->port());
        ASSERT_TRUE(client.isConnected());
        // Gives the manager something to answer, so that an end of stream with nothing to drain
        // shows the request went unserved.
        ASSERT_TRUE(client.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}\n"));
        EXPECT_TRUE(client.waitForEnd());
        EXPECT_EQ(client.drain(), 0);
        EXPECT_TRUE(connections.empty());
    }
    EXPECT_EQ(countMessages(QStringLiteral("Refused a loopback connection of another user (uid=")), 1);
    EXPECT_EQ(countMessages(QStringLiteral("Refused a loopback connection whose owner is unknown")), 1);
}

TEST_F(NetworkDiscoveryManagerTest, ARestartMovesToANewPortAndTheOldListenerReportsItsCancel) {
    auto manager = started([](int) { return std::optional<uid_t>(::geteuid()); });
    // Kept before the restart because port() then reports the new listener's port.
    const auto firstPort = manager->port();
    manager->restartWithDynamicPort();
    EXPECT_NE(manager->port(), firstPort);
    EXPECT_EQ(states, (std::vector{NetworkDiscoveryManager::State::ready, NetworkDiscoveryManager::State::cancelled,
                                   NetworkDiscoveryManager::State::ready}));
    manager->stop();
    EXPECT_EQ(manager->listenerState(), NetworkDiscoveryManager::State::cancelled);
    // The first port must still refuse clients after the restart and the stop.
    EXPECT_FALSE(LoopbackTestClient(*firstPort).isConnected());
}

} // namespace
} // namespace glimmerdeck::assistant
