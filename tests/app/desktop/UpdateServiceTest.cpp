/*
 * Checks how UpdateService carries an updater's state to the app: reports may come from another
 * thread, but the service's values follow when the main thread processes its events.
 * ScriptedUpdater keeps everything in a State shared with the fixture, so a test can drive and
 * inspect it even after the service and its updater are gone. A report runs through the observer
 * stored there, and processEvents then applies it. The last test uses InertSoftwareUpdater with a
 * settings file instead.
 */
#include "app/desktop/InertSoftwareUpdater.h"
#include "app/desktop/UpdateService.h"
#include "core/Settings.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace glimmerdeck::app {
namespace {

// An updater the test drives: reports come when the test says, from the thread it chooses.
class ScriptedUpdater final : public SoftwareUpdater {
public:
    struct State {
        std::mutex mutex;
        bool canCheck = true;
        bool automaticChecks = false;
        // Counted apart from the value, so that a needless write of the same value shows too.
        int automaticChecksWrites = 0;
        int checks = 0;
        // Both observers are empty while nobody observes; report then does nothing.
        FlagObserver canCheckObserver;
        FlagObserver automaticChecksObserver;
    };
    explicit ScriptedUpdater(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    bool canCheckForUpdates() const override { return m_state->canCheck; }
    Observation observeCanCheckForUpdates(FlagObserver observer) override {
        return observe(&State::canCheckObserver, std::move(observer), m_state->canCheck);
    }
    bool automaticallyChecksForUpdates() const override { return m_state->automaticChecks; }
    // Reports the new value back at once, as an echo of the write. The service must recognise it
    // and not write again.
    void setAutomaticallyChecksForUpdates(bool value) override {
        ++m_state->automaticChecksWrites;
        m_state->automaticChecks = value;
        report(&State::automaticChecksObserver, value);
    }
    Observation observeAutomaticallyChecksForUpdates(FlagObserver observer) override {
        return observe(&State::automaticChecksObserver, std::move(observer), m_state->automaticChecks);
    }
    void checkForUpdates() override { ++m_state->checks; }

    // Static and given the State, so tests can report without an updater at hand. The observer
    // runs while the mutex is held, and std::mutex is not recursive: an observer must not report
    // or end its observation from within the call.
    static void report(const std::shared_ptr<State>& state, FlagObserver State::*which, std::optional<bool> value) {
        std::lock_guard lock(state->mutex);
        if ((*state).*which) ((*state).*which)(value);
    }

private:
    void report(FlagObserver State::*which, std::optional<bool> value) { report(m_state, which, value); }
    // Stores the observer and calls it with the present value before returning, so whoever
    // observes gets a first report without asking. The member pointer picks the flag, which lets
    // both flags share this code.
    Observation observe(FlagObserver State::*which, FlagObserver observer, bool initial) {
        std::lock_guard lock(m_state->mutex);
        (*m_state).*which = std::move(observer);
        ((*m_state).*which)(initial);
        // The pointer is null, but a shared_ptr made with a deleter runs it all the same when its
        // last copy goes; that ends the observation. The deleter holds the State itself, so it
        // works after the updater is destroyed. It takes the lock, so it waits for a report under
        // way on another thread, and none reaches the observer afterwards.
        return std::shared_ptr<void>(nullptr, [state = m_state, which](void*) {
            std::lock_guard lock(state->mutex);
            (*state).*which = nullptr;
        });
    }
    std::shared_ptr<State> m_state;
};

class UpdateServiceTest : public ::testing::Test {
protected:
    std::unique_ptr<UpdateService> makeService() {
        // The service makes its updater through this function; the State stays with the fixture,
        // so the test keeps its grip on it.
        return std::make_unique<UpdateService>([this] { return std::make_unique<ScriptedUpdater>(state); });
    }
    std::shared_ptr<ScriptedUpdater::State> state = std::make_shared<ScriptedUpdater::State>();
};

TEST_F(UpdateServiceTest, InitialValuesArriveInLaterMainThreadTurns) {
    auto service = makeService();
    // The State already says true, and the observer was told so during construction, yet the
    // service still shows its starting value.
    EXPECT_FALSE(service->canCheckForUpdates()) << "the initial report is not applied yet";
    EXPECT_FALSE(service->automaticallyChecksForUpdates()) << "read from the updater when made";
    // Attached after construction and still in time: the change from false to true happens in the
    // event processing below.
    QSignalSpy canCheck(service.get(), &UpdateService::canCheckForUpdatesChanged);
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->canCheckForUpdates());
    EXPECT_EQ(canCheck.count(), 1);
    EXPECT_EQ(state->automaticChecksWrites, 0);
}

TEST_F(UpdateServiceTest, TheUsersChoiceIsWrittenOnceAndItsEchoChangesNothing) {
    state->automaticChecks = true;
    auto service = makeService();
    // Applies the initial reports, which carry true, before the choice is made, so that they
    // cannot mix with it.
    QCoreApplication::processEvents();
    QSignalSpy changed(service.get(), &UpdateService::automaticallyChecksForUpdatesChanged);

    service->setAutomaticallyChecksForUpdates(false);
    // The value is already false, so this second call must neither write nor signal: one write and
    // one change are expected in all.
    service->setAutomaticallyChecksForUpdates(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(state->automaticChecksWrites, 1);
    EXPECT_FALSE(state->automaticChecks);
    EXPECT_FALSE(service->automaticallyChecksForUpdates());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(UpdateServiceTest, AChangeInsideTheUpdaterFromAnotherThreadShowsAndIsNotWrittenBack) {
    state->automaticChecks = true;
    auto service = makeService();
    QCoreApplication::processEvents();
    // join orders the thread's writes before the checks below, so the plain flags can be read here
    // without the lock.
    std::thread([&] {
        state->automaticChecks = false;
        ScriptedUpdater::report(state, &ScriptedUpdater::State::automaticChecksObserver, false);
        // The State's canCheck stays true here, so the false seen later can only stem from the
        // report.
        ScriptedUpdater::report(state, &ScriptedUpdater::State::canCheckObserver, false);
    }).join();
    // The thread has ended and both reports were made, but no events have been processed since, so
    // the old values still show.
    EXPECT_TRUE(service->automaticallyChecksForUpdates()) << "applied on the main thread only";
    EXPECT_TRUE(service->canCheckForUpdates());
    QCoreApplication::processEvents();
    EXPECT_FALSE(service->automaticallyChecksForUpdates());
    EXPECT_FALSE(service->canCheckForUpdates());
    EXPECT_EQ(state->automaticChecksWrites, 0);
}

TEST_F(UpdateServiceTest, AReportWithoutAValueIsIgnored) {
    auto service = makeService();
    QCoreApplication::processEvents();
    QSignalSpy canCheck(service.get(), &UpdateService::canCheckForUpdatesChanged);
    QSignalSpy automatic(service.get(), &UpdateService::automaticallyChecksForUpdatesChanged);
    // An empty optional differs from false: canCheck is true by now and must stay so, and neither
    // signal may fire.
    ScriptedUpdater::report(state, &ScriptedUpdater::State::canCheckObserver, std::nullopt);
    ScriptedUpdater::report(state, &ScriptedUpdater::State::automaticChecksObserver, std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(service->canCheckForUpdates());
    EXPECT_FALSE(service->automaticallyChecksForUpdates());
    EXPECT_EQ(canCheck.count() + automatic.count(), 0);
}

TEST_F(UpdateServiceTest, ReportsPendingWhenTheServiceGoesAreDropped) {
    auto service = makeService();
    // A check goes to the updater at once, without waiting for events.
    service->checkForUpdates();
    EXPECT_EQ(state->checks, 1);
    // Destroying the service must both discard what is queued and release its observations.
    // Processing events then touches no dead object, and the State's observer is empty.
    service.reset(); // its initial reports are still queued
    QCoreApplication::processEvents();
    ScriptedUpdater::report(state, &ScriptedUpdater::State::canCheckObserver, true); // observation ended
    EXPECT_FALSE(state->canCheckObserver);
}

class InertUpdaterTest : public test::TempRootTest {};

TEST_F(InertUpdaterTest, NeverChecksAndKeepsTheAutomaticChoiceInTheSettings) {
    // Logging is switched on down to info, so that the message compared below is recorded.
    LoggingConfig::Environment environment;
    environment.enabled = QStringLiteral("true");
    environment.level = QStringLiteral("info");
    test::LoggerHarness logs(paths(), environment);
    const QString file = path(QStringLiteral("defaults.ini"));
    {
        // The inner block ends the service and its settings before the file is opened again, so
        // the value found later comes from the file and not from memory.
        auto settings = std::make_shared<Settings>(file);
        UpdateService service([&] { return std::make_unique<InertSoftwareUpdater>(settings); });
        QCoreApplication::processEvents();
        EXPECT_FALSE(service.canCheckForUpdates());
        EXPECT_TRUE(service.automaticallyChecksForUpdates()) << "on until the user turns it off";
        service.checkForUpdates();
        // Compares the whole list, so the request logs exactly this one message and nothing before
        // it has logged.
        EXPECT_EQ(logs.messages(), QStringList{QStringLiteral("Update checks are not available in this build")});
        QCoreApplication::processEvents();
        EXPECT_FALSE(service.canCheckForUpdates());
        service.setAutomaticallyChecksForUpdates(false);
        QCoreApplication::processEvents();
        EXPECT_FALSE(service.automaticallyChecksForUpdates());
    }
    auto reopened = std::make_shared<Settings>(file);
    EXPECT_EQ(reopened->boolValue(InertSoftwareUpdater::automaticChecksKey), false);
    UpdateService again([&] { return std::make_unique<InertSoftwareUpdater>(reopened); });
    // No events are processed first: the stored choice is read while the service is made.
    EXPECT_FALSE(again.automaticallyChecksForUpdates());
}

} // namespace
} // namespace glimmerdeck::app
