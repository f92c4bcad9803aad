/*
 * Drives the reachability service with a scripted path monitor and compares the value it
 * publishes, the notifications it posts and the lines it logs. Paths arrive from a short-lived
 * thread, and the published value moves once the test's own thread runs its event loop. Test and
 * monitor share one State, so the test can reach the handler and the counters after handing the
 * monitor to the service. The later tests check the order in which readers and observers learn of
 * a change, an update pending at destruction, the mapping from Qt's values, and a live monitor.
 */
#include "app/desktop/LiveNetworkConnectivity.h"
#include "app/desktop/NetworkReachabilityService.h"
#include "app/desktop/QtNetworkPathMonitor.h"
#include "core/NotificationCenter.h"
#include "library/AppNotifications.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace glimmerdeck::app {
namespace {

using Status = NetworkPathMonitor::Status;

// A monitor the test scripts: paths are delivered from a thread of their own, as the system's are.
class ScriptedPathMonitor final : public NetworkPathMonitor {
public:
    // Held by shared_ptr on both sides, so the test can still read `cancels` when the monitor
    // itself is gone.
    struct State {
        PathHandler handler;
        // Atomic because currentStatus() may be read on another thread than the one that sets it.
        std::atomic<Status> current{Status::satisfied};
        int starts = 0;
        int cancels = 0;
    };
    explicit ScriptedPathMonitor(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void start(PathHandler handler) override {
        ++m_state->starts;
        m_state->handler = std::move(handler);
    }
    Status currentStatus() const override { return m_state->current; }
    void cancel() override {
        ++m_state->cancels;
        // The handler is empty from here on, so deliver() must not be used with this state after a
        // cancel.
        m_state->handler = nullptr;
    }

private:
    std::shared_ptr<State> m_state;
};

// Needs a started monitor, since start() fills in the handler. `current` is set first so that a
// query made during the call agrees with the delivered status. The join means the handler has
// returned, but work it queued for the main thread still waits for processEvents().
void deliver(ScriptedPathMonitor::State& state, Status status) {
    state.current = status;
    std::thread monitorThread([&] { state.handler(status); });
    monitorThread.join();
}

// A path delivered by the monitor, or a refresh asked for while the monitor's current path is `status`.
struct Deliver {
    Status status;
};
// Changes what the monitor answers without calling the handler, so the service can learn of it
// only by asking.
struct Refresh {
    Status current;
};
using Step = std::variant<Deliver, Refresh>;

// `connected` is the value after the last step. An empty `posted` means the value never left its
// initial true.
struct ReachabilityCase {
    const char* name;
    std::vector<Step> steps;
    bool connected;
    std::vector<bool> posted; // "isConnected" of each "NetworkStatusChanged", in order
    QStringList changeLines;  // after the two start lines
};

// Also decides the expected severity below: a line equal to this text must be an error, and other
// lines must be info.
const QString unreachable = QStringLiteral("NetworkReachabilityService: Network became unreachable");
const QString reachable = QStringLiteral("NetworkReachabilityService: Network became reachable");

class NetworkReachabilityServiceTest : public test::TempRootTest,
                                       public ::testing::WithParamInterface<ReachabilityCase> {
protected:
    static LoggingConfig::Environment logEnvironment() {
        LoggingConfig::Environment environment;
        environment.enabled = QStringLiteral("true");
        environment.level = QStringLiteral("debug");
        return environment;
    }
};

TEST_P(NetworkReachabilityServiceTest, PublishesEachChangeOnceWithItsLogLine) {
    const ReachabilityCase& c = GetParam();
    // Made before the service, because the two start lines are logged during its construction.
    test::LoggerHarness logs(paths(), logEnvironment());
    NotificationCenter center;
    QObject context;
    std::vector<bool> posted;
    // Declared after `posted`, which its callback fills, so the observation is destroyed before
    // the vector.
    const NotificationObservation observation = center.addObserver(
        library::AppNotification::networkStatusChanged, nullptr, &context,
        [&](const Notification& n) { posted.push_back(n.userInfo.value(QStringLiteral("isConnected")).toBool()); });

    auto state = std::make_shared<ScriptedPathMonitor::State>();
    state->current = Status::unsatisfied; // not trusted before the first update
    NetworkReachabilityService service(std::make_unique<ScriptedPathMonitor>(state), center);
    EXPECT_EQ(state->starts, 1);
    EXPECT_TRUE(service.isConnected());
    EXPECT_TRUE(service.connectivityState());
    // Tells the assumed initial true apart from a true that a path has confirmed.
    EXPECT_FALSE(service.hasReceivedPathUpdate());

    // A refresh does not count as a path update: with a lone Refresh step, hasReceivedPathUpdate()
    // must stay false.
    bool anyDelivery = false;
    for (const Step& step : c.steps) {
        if (const auto* d = std::get_if<Deliver>(&step)) {
            deliver(*state, d->status);
            anyDelivery = true;
            // Lets the service apply this path before the next step, so a Refresh that follows
            // finds an update already received.
            QCoreApplication::processEvents();
        } else {
            state->current = std::get<Refresh>(step).current;
            service.refreshConnectionStatus();
        }
    }
    QCoreApplication::processEvents();

    EXPECT_EQ(service.isConnected(), c.connected);
    EXPECT_EQ(service.connectivityState(), c.connected);
    EXPECT_EQ(service.hasReceivedPathUpdate(), anyDelivery);
    // Compares the whole list, so a repeated outcome that posted again would fail.
    EXPECT_EQ(posted, c.posted);
    QStringList expectedLines{
        QStringLiteral("NetworkReachabilityService: Started monitoring on dedicated queue (waiting for initial path update)"),
        QStringLiteral("NetworkReachabilityService: Initialized")};
    expectedLines << c.changeLines;
    EXPECT_EQ(logs.messages(), expectedLines);
    for (const SystemLogEntry& entry : logs.systemLog->entries())
        EXPECT_EQ(entry.type, entry.message == unreachable ? SystemLogType::error : SystemLogType::info) << entry.message.toStdString();
}

// The names become part of the test names, so they must be unique and made of characters
// GoogleTest accepts. In LostAndBack the first satisfied path equals the initial true and posts
// nothing; the loss then posts false and the return posts true, giving {false, true} and two log
// lines.
INSTANTIATE_TEST_SUITE_P(
    Paths, NetworkReachabilityServiceTest,
    ::testing::Values(
        ReachabilityCase{"OfflineAtLaunch", {Deliver{Status::unsatisfied}}, false, {false}, {unreachable}},
        ReachabilityCase{"OnlineAtLaunch", {Deliver{Status::satisfied}, Deliver{Status::satisfied}}, true, {}, {}},
        ReachabilityCase{"SameOutcomeTwice", {Deliver{Status::unsatisfied}, Deliver{Status::unsatisfied}}, false, {false}, {unreachable}},
        ReachabilityCase{"LostAndBack",
                         {Deliver{Status::satisfied}, Deliver{Status::unsatisfied}, Deliver{Status::satisfied}},
                         true, {false, true}, {unreachable, reachable}},
        ReachabilityCase{"PathNeedingAConnection", {Deliver{Status::requiresConnection}}, false, {false}, {unreachable}},
        ReachabilityCase{"RefreshBeforeAnyUpdateKeepsTheValue", {Refresh{Status::unsatisfied}}, true, {}, {}},
        ReachabilityCase{"RefreshAfterAnUpdateReadsThePath",
                         {Deliver{Status::satisfied}, Refresh{Status::unsatisfied}, Refresh{Status::unsatisfied}},
                         false, {false}, {unreachable}},
        ReachabilityCase{"RefreshThatChangesNothing", {Deliver{Status::unsatisfied}, Refresh{Status::unsatisfied}},
                         false, {false}, {unreachable}}),
    [](const ::testing::TestParamInfo<ReachabilityCase>& info) { return std::string(info.param.name); });

class NetworkReachabilityLifecycleTest : public test::TempRootTest {};

// A reader on another thread sees the new value before the observers of isConnected are told.
TEST_F(NetworkReachabilityLifecycleTest, TheLockedStateLeadsThePublishedValue) {
    NotificationCenter center;
    auto state = std::make_shared<ScriptedPathMonitor::State>();
    NetworkReachabilityService service(std::make_unique<ScriptedPathMonitor>(state), center);
    LiveNetworkConnectivity connectivity(service);
    std::vector<bool> seenByReader;
    // This thread waits for the reader inside the signal, so isOnline() has to answer without this
    // thread's event loop and without a lock held around the signal.
    QObject::connect(&service, &NetworkReachabilityService::isConnectedChanged, [&] {
        bool online = true;
        std::thread reader([&] { online = connectivity.isOnline(); });
        reader.join();
        seenByReader.push_back(online);
    });
    deliver(*state, Status::unsatisfied);
    EXPECT_TRUE(connectivity.isOnline()) << "applied only in a main-thread turn";
    QCoreApplication::processEvents();
    deliver(*state, Status::satisfied);
    QCoreApplication::processEvents();
    // If the signal came before the locked state changed, the reader would lag one step behind and
    // the list would be {true, false}.
    EXPECT_EQ(seenByReader, (std::vector<bool>{false, true}));
    EXPECT_TRUE(connectivity.isOnline());
}

// An update still on its way when the service goes changes nothing; the monitor is cancelled.
TEST_F(NetworkReachabilityLifecycleTest, AnUpdateArrivingAfterTheServiceIsGoneDoesNothing) {
    NotificationCenter center;
    QObject context;
    int posts = 0;
    const NotificationObservation observation =
        center.addObserver(library::AppNotification::networkStatusChanged, nullptr, &context, [&](const Notification&) { ++posts; });
    auto state = std::make_shared<ScriptedPathMonitor::State>();
    auto service = std::make_unique<NetworkReachabilityService>(std::make_unique<ScriptedPathMonitor>(state), center);
    // A copy, because cancel() clears the one in the state.
    const auto handler = state->handler;
    std::thread monitorThread([&] { handler(Status::unsatisfied); });
    monitorThread.join();
    // The update has been handed over but no event loop turn has run, so the service is destroyed
    // with it still pending.
    service.reset();
    EXPECT_EQ(state->cancels, 1);
    // Gives the pending update its turn; it must neither reach the destroyed service nor post.
    QCoreApplication::processEvents();
    EXPECT_EQ(posts, 0);
}

// Site and Local become requiresConnection, which the service reports as not connected, as the
// PathNeedingAConnection case shows.
TEST(QtNetworkPathMonitorTest, OnlyAnInternetPathIsSatisfied) {
    using R = QNetworkInformation::Reachability;
    const std::vector<std::pair<R, Status>> table{
        {R::Online, Status::satisfied},
        {R::Unknown, Status::satisfied}, // a backend that cannot tell blocks nothing
        {R::Site, Status::requiresConnection},
        {R::Local, Status::requiresConnection},
        {R::Disconnected, Status::unsatisfied},
    };
    for (const auto& [reachability, status] : table)
        EXPECT_EQ(QtNetworkPathMonitor::statusOf(reachability), status) << static_cast<int>(reachability);
}

class QtNetworkPathMonitorLiveTest : public test::TempRootTest {};

// Qt reports only changes; the monitor hands over the path in effect first, off the main thread.
TEST_F(QtNetworkPathMonitorLiveTest, DeliversThePathInEffectFirstOnItsOwnThread) {
    // Made before instance() is asked, since that returns null until a backend has been loaded.
    QtNetworkPathMonitor monitor;
    const QNetworkInformation* information = QNetworkInformation::instance();
    if (information == nullptr) GTEST_SKIP() << "no network information backend on this machine";
    std::mutex mutex;
    std::vector<Status> delivered;
    QThread* deliveryThread = nullptr;
    monitor.start([&](Status status) {
        std::lock_guard lock(mutex);
        delivered.push_back(status);
        deliveryThread = QThread::currentThread();
    });
    ASSERT_TRUE(test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return !delivered.empty();
    }));
    // Called without the mutex held, because the handler takes it: a cancel() that waits for a
    // running handler could otherwise never return.
    monitor.cancel();
    std::lock_guard lock(mutex);
    // The first entry is the path in effect at the start; later changes would be appended behind
    // it.
    EXPECT_EQ(delivered.front(), QtNetworkPathMonitor::statusOf(information->reachability()));
    EXPECT_EQ(monitor.currentStatus(), delivered.front());
    EXPECT_NE(deliveryThread, QThread::currentThread());
}

} // namespace
} // namespace glimmerdeck::app
