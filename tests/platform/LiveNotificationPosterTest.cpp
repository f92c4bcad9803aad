/*
 * Checks what a notification poster sends over D-Bus and how it reports failures. Each test gets a
 * private bus daemon, and most put a scripted notification server on it that records calls and can
 * be told to refuse or misanswer them. The poster's asynchronous results are awaited with
 * blockingWait, which passes on what they throw. A server must be on the bus before a post that is
 * meant to succeed.
 */
#include "core/AsyncKit.h"
#include "platform/notifications/LiveNotificationPoster.h"
#include "platform/notifications/NotificationServerError.h"
#include "support/PrivateDBusDaemon.h"
#include "support/ScriptedNotificationServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace glimmerdeck;
using namespace glimmerdeck::platform;
using glimmerdeck::test::PrivateDBusDaemon;
using glimmerdeck::test::ScriptedNotificationServer;

namespace {

class LiveNotificationPosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus = PrivateDBusDaemon::start();
        // Without a bus daemon the tests are skipped, not failed. The test body then doesn't run,
        // so it may use the bus without checking it.
        if (!bus) GTEST_SKIP() << PrivateDBusDaemon::skipReason().toStdString();
    }

    std::unique_ptr<ScriptedNotificationServer> startServer(const QStringList& capabilities = {QStringLiteral("body")}) {
        auto server = std::make_unique<ScriptedNotificationServer>(bus->connect(), capabilities);
        // An EXPECT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(server->isRegistered());
        return server;
    }

    // What posting threw, or nothing when it succeeded.
    std::optional<NotificationServerError> postFailure(LiveNotificationPoster& poster) {
        try {
            blockingWait(poster.post({QStringLiteral("Title"), QStringLiteral("Body"), false}));
        } catch (const NotificationServerError& error) {
            return error;
        }
        return std::nullopt;
    }

    std::unique_ptr<PrivateDBusDaemon> bus;
};

// The capabilities are what the scripted server announces, and they decide whether the expected
// body is the given text or its escaped form.
struct NotifyCase {
    const char* name;
    QStringList capabilities;
    DesktopNotification notification;
    QString expectedBody;
};

TEST_F(LiveNotificationPosterTest, NotifyCarriesTheNotificationAsTheServerReadsIt) {
    // Contains each kind of character that the escaping touches. A server announcing body-markup
    // must receive "a&b" as "a&amp;b" and the quotes as "&quot;", while a server without it must
    // get the text unchanged, or users would see the entities.
    const QString marked = QStringLiteral("Finished processing <b>a&b</b> \"x\".");
    const std::vector<NotifyCase> cases = {
        {"plain text, no markup read", {QStringLiteral("body")},
         {QStringLiteral("Screenshots Processed"), QStringLiteral("All done."), true}, QStringLiteral("All done.")},
        {"markup characters, no markup read", {QStringLiteral("body")}, {QStringLiteral("T"), marked, false}, marked},
        {"markup characters, markup read", {QStringLiteral("body"), QStringLiteral("body-markup")},
         {QStringLiteral("T"), marked, false},
         QStringLiteral("Finished processing &lt;b&gt;a&amp;b&lt;/b&gt; &quot;x&quot;.")},
        {"sound kept, markup read, nothing to escape", {QStringLiteral("body-markup"), QStringLiteral("sound")},
         {QStringLiteral("Screenshot Opening Failed"), QStringLiteral("Screenshot not found: 42"), false},
         QStringLiteral("Screenshot not found: 42")},
    };
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto server = startServer(c.capabilities);
        LiveNotificationPoster poster(bus->connect());
        // Posting the same notification twice must give two entries with different ids. The
        // replaced id of 0 checked below means that neither takes the other's place.
        const quint32 first = blockingWait(poster.post(c.notification));
        const quint32 second = blockingWait(poster.post(c.notification));
        EXPECT_NE(first, second);
        const auto posted = server->notifications();
        ASSERT_EQ(posted.size(), 2u);
        for (const auto& notification : posted) {
            EXPECT_EQ(notification.appName, QStringLiteral("Glimmerdeck"));
            EXPECT_EQ(notification.replacesId, 0u);
            EXPECT_EQ(notification.appIcon, QString());
            EXPECT_EQ(notification.summary, c.notification.title);
            EXPECT_EQ(notification.body, c.expectedBody);
            EXPECT_TRUE(notification.actions.isEmpty());
            // The hint is sent in both states, so false is an explicit value and not an absent
            // hint. The size check below rules out further hints.
            EXPECT_EQ(notification.hints.value(QStringLiteral("suppress-sound")), QVariant(c.notification.suppressSound));
            EXPECT_EQ(notification.hints.value(QStringLiteral("desktop-entry")), QVariant(QStringLiteral("Glimmerdeck")));
            EXPECT_EQ(notification.hints.size(), 2);
            // In the notification protocol, -1 leaves the display time to the server.
            EXPECT_EQ(notification.expireTimeout, -1);
        }
    }
}

TEST_F(LiveNotificationPosterTest, WithoutServerPostingFailsAsMissing) {
    LiveNotificationPoster poster(bus->connect());
    const auto failure = postFailure(poster);
    ASSERT_TRUE(failure.has_value());
    // Nobody owns the notification service's name on this bus, so the bus itself answers with the
    // ServiceUnknown error checked below.
    EXPECT_TRUE(failure->isServerMissing()) << failure->errorName().toStdString();
    EXPECT_TRUE(failure->description().contains(QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")));
}

TEST_F(LiveNotificationPosterTest, WithoutBusPostingFailsAsMissing) {
    // The socket path doesn't exist, so the connection never opens. The poster must still report
    // this as a missing server, just as on a bus without one.
    LiveNotificationPoster poster(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/glimmerdeck-bus"), QStringLiteral("no-bus")));
    const auto failure = postFailure(poster);
    // Qt keeps a named connection in a process-wide table until it is removed by name.
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->isServerMissing()) << failure->errorName().toStdString();
}

TEST_F(LiveNotificationPosterTest, ServerRefusalsAreErrorsOfTheirOwn) {
    const auto server = startServer();
    LiveNotificationPoster poster(bus->connect());

    // A server that answers with an error is present, so its own error name must come through and
    // the failure must not count as a missing server.
    server->fail(QStringLiteral("Notify"), QStringLiteral("org.example.Refused"), QStringLiteral("not now"));
    auto refused = postFailure(poster);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->errorName(), QStringLiteral("org.example.Refused"));
    EXPECT_FALSE(refused->isServerMissing());

    // An answer of the wrong shape is no notification id.
    server->answer(QStringLiteral("Notify"), {QStringLiteral("7")});
    auto misshapen = postFailure(poster);
    ASSERT_TRUE(misshapen.has_value());
    EXPECT_FALSE(misshapen->isServerMissing());

    // Without the server's capabilities nothing is posted: the body could not be made safe.
    server->fail(QStringLiteral("GetCapabilities"), QStringLiteral("org.example.Broken"), QStringLiteral("broken"));
    const auto before = server->notifications().size();
    auto noCapabilities = postFailure(poster);
    ASSERT_TRUE(noCapabilities.has_value());
    EXPECT_EQ(noCapabilities->errorName(), QStringLiteral("org.example.Broken"));
    EXPECT_EQ(server->notifications().size(), before);
}

TEST_F(LiveNotificationPosterTest, ServerInformationIsWhatTheServerSays) {
    const auto server = startServer();
    LiveNotificationPoster poster(bus->connect());
    const NotificationServerInformation information = blockingWait(poster.serverInformation());
    EXPECT_EQ(information.name, QStringLiteral("scripted"));
    EXPECT_EQ(information.vendor, QStringLiteral("Glimmerdeck tests"));
    EXPECT_EQ(information.version, QStringLiteral("1.0"));
    EXPECT_EQ(information.specificationVersion, QStringLiteral("1.2"));

    // One string where four are expected must raise an error, not yield a partly filled result.
    server->answer(QStringLiteral("GetServerInformation"), {QStringLiteral("only a name")});
    EXPECT_THROW(blockingWait(poster.serverInformation()), NotificationServerError);
}

TEST_F(LiveNotificationPosterTest, WithoutServerInformationFailsAsMissing) {
    LiveNotificationPoster poster(bus->connect());
    try {
        blockingWait(poster.serverInformation());
        // Reached only if no error was thrown, which would otherwise let the test pass without
        // checking anything.
        FAIL() << "answered without a server";
    } catch (const NotificationServerError& error) {
        EXPECT_TRUE(error.isServerMissing());
    }
}

} // namespace
