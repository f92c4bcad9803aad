/*
 * Sends the app's notifications through the live poster and a private D-Bus daemon to a scripted
 * server, then checks what arrives, what is logged and how permission requests end. A test that
 * starts no server exercises the path where nobody answers. Replies come asynchronously, so the
 * tests wait for a visible result before they check details. Time limits run on the rig's clock,
 * which the tests advance by hand, so a ten-second limit costs no real waiting.
 */
#include "app/desktop/NotificationService.h"
#include "core/AsyncKit.h"
#include "platform/notifications/LiveNotificationPoster.h"
#include "platform/notifications/NotificationServerError.h"
#include "support/EventLoopWait.h"
#include "support/LoggerRig.h"
#include "support/PrivateDBusDaemon.h"
#include "support/ScriptedNotificationServer.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace glimmerdeck::app {
namespace {

using namespace std::chrono_literals;
using test::PrivateDBusDaemon;
using test::ScriptedNotificationServer;

// When no daemon can be started, SetUp skips before the rig and the service exist. TearDown still
// runs then, and resetting the empty pointers does nothing.
class NotificationServiceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        bus = PrivateDBusDaemon::start();
        if (!bus) GTEST_SKIP() << PrivateDBusDaemon::skipReason().toStdString();
        // Info lines are kept only in runs that ask for logging.
        LoggingConfig::Environment environment;
        environment.enabled = QStringLiteral("true");
        rig = std::make_unique<test::LoggerRig>(root(), environment, false);
        // Installed before the service is made, so that what the service logs lands in the rig's
        // system log, where the tests look for it.
        loggerScope = std::make_unique<test::SharedLoggerScope>(rig->logger);
        service = std::make_unique<NotificationService>(
            std::make_shared<platform::LiveNotificationPoster>(bus->connect()), rig->clock,
            [this] { return mainWindowActive.load(); });
    }

    void TearDown() override {
        // Background work may still use the service and write log lines, so it is drained first.
        // The service goes next, while the rig's logger is still in place, and the logger scope
        // after it.
        test::drainBackgroundWork();
        service.reset();
        loggerScope.reset();
        TempRootTest::TearDown();
    }

    // Keep the returned pointer for as long as the server should answer. The registration check
    // makes a server that never got onto the bus fail here, not as a puzzling timeout later.
    std::unique_ptr<ScriptedNotificationServer> startServer(const QStringList& capabilities = {QStringLiteral("body")}) {
        auto server = std::make_unique<ScriptedNotificationServer>(bus->connect(), capabilities);
        EXPECT_TRUE(server->isRegistered());
        return server;
    }

    // Keeps the order of logging, which lets a test tell the first error from the second by index.
    std::vector<SystemLogEntry> logged(SystemLogType type) const {
        std::vector<SystemLogEntry> found;
        for (const SystemLogEntry& entry : rig->systemLog->entries()) {
            if (entry.type == type) found.push_back(entry);
        }
        return found;
    }

    // Matches the beginning of the message, because some lines end in error details that vary.
    bool wasLogged(SystemLogType type, const QString& start) const {
        for (const SystemLogEntry& entry : logged(type)) {
            if (entry.message.startsWith(start)) return true;
        }
        return false;
    }

    // Members are destroyed in reverse order: the service goes before the flag its callback reads,
    // and the bus goes last.
    std::unique_ptr<PrivateDBusDaemon> bus;
    std::unique_ptr<test::LoggerRig> rig;
    std::unique_ptr<test::SharedLoggerScope> loggerScope;
    // Atomic because the callback may run on the posting thread, and one case posts from a thread
    // of its own.
    std::atomic<bool> mainWindowActive{false};
    std::unique_ptr<NotificationService> service;
};

// `mainWindowActive` and `capabilities` set the scene; summary, body and `suppressSound` are what
// the server must receive.
struct PostCase {
    const char* name;
    std::function<void(NotificationService&)> post;
    bool mainWindowActive;
    QStringList capabilities;
    QString summary;
    QString body;
    bool suppressSound;
};

// In the table, sound is allowed just for a failed opening while the window is inactive. The
// processed and search-ready cases suppress it even with the window inactive.
TEST_F(NotificationServiceTest, EachNotificationGoesOutAsTheTableSays) {
    const std::vector<PostCase> cases = {
        {"processed, with a description", [](NotificationService& s) { s.postProcessingFinished(QStringLiteral("Screenshots")); },
         false, {QStringLiteral("body")}, QStringLiteral("Screenshots Processed"),
         QStringLiteral("Finished processing Screenshots."), true},
        {"processed, without a description", [](NotificationService& s) { s.postProcessingFinished(std::nullopt); },
         false, {QStringLiteral("body")}, QStringLiteral("Screenshots Processed"),
         QStringLiteral("All new screenshots have finished processing."), true},
        {"processed, silent while the window is active",
         [](NotificationService& s) { s.postProcessingFinished(QStringLiteral("1 folder")); }, true,
         {QStringLiteral("body")}, QStringLiteral("Screenshots Processed"), QStringLiteral("Finished processing 1 folder."),
         true},
        {"processed, folder name escaped for a markup server",
         [](NotificationService& s) { s.postProcessingFinished(QStringLiteral("<Tom & Jerry>")); }, false,
         {QStringLiteral("body"), QStringLiteral("body-markup")}, QStringLiteral("Screenshots Processed"),
         QStringLiteral("Finished processing &lt;Tom &amp; Jerry&gt;."), true},
        {"semantic search ready", [](NotificationService& s) { s.postSemanticSearchReady(); }, false,
         {QStringLiteral("body")}, QStringLiteral("Semantic search is ready"),
         QStringLiteral("Glimmerdeck can now find screenshots by meaning."), true},
        {"opening failed, with sound",
         [](NotificationService& s) { s.postScreenshotOpeningFailed(QStringLiteral("Screenshot not found: ABC-1")); },
         false, {QStringLiteral("body")}, QStringLiteral("Screenshot Opening Failed"),
         QStringLiteral("Screenshot not found: ABC-1"), false},
        {"opening failed, silent while the window is active",
         [](NotificationService& s) { s.postScreenshotOpeningFailed(QStringLiteral("Screenshot not found: ABC-1")); },
         true, {QStringLiteral("body")}, QStringLiteral("Screenshot Opening Failed"),
         QStringLiteral("Screenshot not found: ABC-1"), true},
        {"opening failed, posted from another thread",
         [](NotificationService& s) {
             // This thread runs no Qt event loop and has ended before the result is checked, so
             // delivery cannot depend on it.
             std::thread poster([&s] { s.postScreenshotOpeningFailed(QStringLiteral("Screenshot not found: 7")); });
             poster.join();
         },
         false, {QStringLiteral("body")}, QStringLiteral("Screenshot Opening Failed"),
         QStringLiteral("Screenshot not found: 7"), false},
    };
    for (const PostCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case, because capabilities differ and its list must start empty
        // for the count of two to hold.
        const auto server = startServer(c.capabilities);
        // Safe to change here because both posts of the previous case have already arrived.
        mainWindowActive = c.mainWindowActive;
        c.post(*service);
        // The same post twice must give two separate notifications, with a replaces id of 0, not
        // one that updates the other.
        c.post(*service);
        ASSERT_TRUE(test::waitUntil([&] { return server->notifications().size() == 2; }));
        for (const auto& posted : server->notifications()) {
            EXPECT_EQ(posted.appName, QStringLiteral("Glimmerdeck"));
            EXPECT_EQ(posted.replacesId, 0u);
            EXPECT_EQ(posted.summary, c.summary);
            EXPECT_EQ(posted.body, c.body);
            // A missing hint also reads as false, so sound counts as allowed whether the hint is
            // false or absent.
            EXPECT_EQ(posted.hints.value(QStringLiteral("suppress-sound")).toBool(), c.suppressSound);
        }
    }
    // Success is not logged.
    EXPECT_TRUE(logged(SystemLogType::error).empty());
}

TEST_F(NotificationServiceTest, WithoutServerEachPostLogsItsErrorLine) {
    service->postProcessingFinished(QStringLiteral("Screenshots"));
    // Waiting for the first error before posting again fixes the order, so errors[0] and errors[1]
    // below belong to known posts.
    ASSERT_TRUE(test::waitUntil([&] { return logged(SystemLogType::error).size() == 1; }));
    service->postScreenshotOpeningFailed(QStringLiteral("Screenshot not found: ABC-1"));
    ASSERT_TRUE(test::waitUntil([&] { return logged(SystemLogType::error).size() == 2; }));

    const auto errors = logged(SystemLogType::error);
    EXPECT_TRUE(errors[0].message.startsWith(QStringLiteral("Failed to post notification: The notification server")))
        << errors[0].message.toStdString();
    // ServiceUnknown is the D-Bus error for a destination name that nobody owns.
    EXPECT_TRUE(errors[0].message.contains(QStringLiteral("ServiceUnknown")))
        << errors[0].message.toStdString();
    EXPECT_TRUE(errors[1].message.startsWith(QStringLiteral("Failed to post MCP error notification: ")))
        << errors[1].message.toStdString();
    for (const auto& error : errors) EXPECT_EQ(error.category, QStringLiteral("appLifecycle"));
    // Both failures also reach the error reporter, once each.
    EXPECT_EQ(rig->reporter->captures.size(), 2u);
}

// Runs the timed request as onboarding does; `outcome` is set when it returns.
struct TimedRequest {
    TimedRequest(NotificationService& service, double seconds) {
        auto request = [&service] { return service.requestAuthorization(); };
        auto timed = service.requestAuthorizationWithTimeout(seconds, request);
        running.emplace(wait(this, std::move(timed)));
    }
    // A static function with parameters, because these are kept in the coroutine frame and so
    // survive the suspension.
    static QCoro::Task<> wait(TimedRequest* self, QCoro::Task<TimedAuthorizationOutcome> task) {
        self->outcome = co_await std::move(task);
    }
    std::optional<TimedAuthorizationOutcome> outcome;
    std::optional<QCoro::Task<>> running;
};

TEST_F(NotificationServiceTest, AnAnswerWithinTheLimitIsReturnedAtOnce) {
    const auto server = startServer();
    TimedRequest request(*service, 10.0);
    ASSERT_TRUE(test::waitUntil([&] { return request.outcome.has_value(); }));
    EXPECT_EQ(request.outcome, TimedAuthorizationOutcome::granted);
    // The clock never moved, so the answer ended the wait and not the limit.
    EXPECT_EQ(rig->clock->continuousNow(), Nanoseconds{0});
    EXPECT_EQ(rig->clock->sleeperCount(), 0u); // the timer is cancelled
    EXPECT_TRUE(wasLogged(SystemLogType::info, QStringLiteral("Notification authorization granted: true")));
}

TEST_F(NotificationServiceTest, AnAnswerAfterTheLimitIsDropped) {
    const auto server = startServer();
    // The server takes the call but withholds its reply until release(), which leaves the time
    // limit to decide.
    server->hold(QStringLiteral("GetServerInformation"));
    TimedRequest request(*service, 10.0);
    // Makes sure the request has reached the server before the clock moves.
    ASSERT_TRUE(test::waitUntil([&] { return server->calls(QStringLiteral("GetServerInformation")).size() == 1; }));

    // Stops at 9,999 ms, where the request must still be open; the next 1 ms reaches 10,000 ms
    // exactly, and that already counts as timed out.
    rig->clock->advance(10s - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(request.outcome.has_value());
    rig->clock->advance(1ms);
    ASSERT_TRUE(test::waitUntil([&] { return request.outcome.has_value(); }));
    EXPECT_EQ(request.outcome, TimedAuthorizationOutcome::timedOut);

    // The late answer arrives and is logged, but the outcome stays.
    EXPECT_EQ(server->release(QStringLiteral("GetServerInformation")), 1);
    // Reaching the limit does not stop the request itself: its answer is still processed and
    // logged as granted.
    ASSERT_TRUE(test::waitUntil(
        [&] { return wasLogged(SystemLogType::info, QStringLiteral("Notification authorization granted: true")); }));
    EXPECT_EQ(request.outcome, TimedAuthorizationOutcome::timedOut);
}

TEST_F(NotificationServiceTest, AFailedRequestIsDeniedAndLogged) {
    const auto server = startServer();
    server->fail(QStringLiteral("GetServerInformation"), QStringLiteral("org.example.Broken"), QStringLiteral("broken"));
    TimedRequest request(*service, 10.0);
    ASSERT_TRUE(test::waitUntil([&] { return request.outcome.has_value(); }));
    EXPECT_EQ(request.outcome, TimedAuthorizationOutcome::denied);
    EXPECT_EQ(rig->clock->continuousNow(), Nanoseconds{0});
    EXPECT_TRUE(wasLogged(SystemLogType::error, QStringLiteral("Notification authorization failed: ")));
    // Read before the direct call below, which makes a second failing request.
    EXPECT_EQ(rig->reporter->captures.size(), 1u);
    // Called directly, the request throws the server's error; the timed variant turns the same
    // error into denied.
    EXPECT_THROW(blockingWait(service->requestAuthorization()), platform::NotificationServerError);
}

// A missing server is an ordinary "no" here: it gives an info line and no error, unlike a server
// that answers with a failure.
TEST_F(NotificationServiceTest, WithoutServerPermissionIsDenied) {
    TimedRequest request(*service, 10.0);
    ASSERT_TRUE(test::waitUntil([&] { return request.outcome.has_value(); }));
    EXPECT_EQ(request.outcome, TimedAuthorizationOutcome::denied);
    EXPECT_TRUE(wasLogged(SystemLogType::info, QStringLiteral("Notification authorization granted: false")));
    EXPECT_TRUE(logged(SystemLogType::error).empty());
    EXPECT_EQ(blockingWait(service->authorizationStatus()), NotificationAuthorizationStatus::denied);
}

TEST_F(NotificationServiceTest, ALimitThatIsNoTimeHasPassedAlready) {
    const auto server = startServer();
    // With the reply held and the clock never advanced, timedOut can come only from the limit
    // itself.
    server->hold(QStringLiteral("GetServerInformation"));
    // NaN is in the list because comparisons such as `seconds <= 0` are false for it, so a plain
    // check would let it through.
    for (const double seconds : {0.0, -1.0, std::nan("")}) {
        TimedRequest request(*service, seconds);
        ASSERT_TRUE(test::waitUntil([&] { return request.outcome.has_value(); }));
        EXPECT_EQ(request.outcome, TimedAuthorizationOutcome::timedOut);
    }
    // Lets the held requests finish before TearDown drains the background work.
    server->release(QStringLiteral("GetServerInformation"));
}

TEST_F(NotificationServiceTest, StatusIsAuthorizedWhileAServerAnswers) {
    const auto server = startServer();
    EXPECT_EQ(blockingWait(service->authorizationStatus()), NotificationAuthorizationStatus::authorized);
    // The status comes from one question to the server, the same call that the permission request
    // uses.
    EXPECT_EQ(server->calls(QStringLiteral("GetServerInformation")).size(), 1u);
}

} // namespace
} // namespace glimmerdeck::app
