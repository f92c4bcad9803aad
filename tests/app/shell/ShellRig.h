/*
 * Builds a real AppShell among scripted neighbours that append their calls, as strings, to one
 * shared list, so a test can check the order of steps across models, library, maintenance and
 * server. A test creates a ShellRig, adjusts its fields, calls build() and then drives the shell.
 * Work that must take time ends through a Latch or on the virtual clock. The shell gets plain
 * pointers to the rig's members and callbacks that capture the rig, so the rig must stay in place
 * and outlive it.
 */
#pragma once

#include "app/desktop/SoftwareUpdater.h"
#include "app/desktop/UpdateService.h"
#include "app/shell/AppShell.h"
#include "app/shell/ModelDownloadStatus.h"
#include "app/windows/AppNavigationCoordinator.h"
#include "app/windows/MainWindowCoordinator.h"
#include "core/Settings.h"
#include "core/SharedResult.h"
#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"
#include "ui/models/AppCommandRouter.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace glimmerdeck::app::rigs {

using namespace std::chrono_literals;

// A step that ends when the test says so; release() at the latest before the test ends, so that no
// coroutine is left waiting.
class Latch {
public:
    // The step shares the result and not the Latch, so it doesn't depend on the Latch object
    // staying alive. Its capture lives in the returned function object, though, not in the
    // coroutine, so that object must be kept until the step has ended.
    std::function<QCoro::Task<>()> step() {
        return [result = m_result]() -> QCoro::Task<> { co_await result->result(); };
    }
    void release() { m_result->setValue(); }

private:
    std::shared_ptr<SharedResult<void>> m_result = std::make_shared<SharedResult<void>>();
};

// A step that takes `duration` on the virtual clock and records its end.
inline std::function<QCoro::Task<>()> timedStep(std::shared_ptr<VirtualClock> clock, Nanoseconds duration,
                                                std::shared_ptr<QStringList> record, QString name) {
    return [=]() -> QCoro::Task<> {
        co_await clock->sleep(duration);
        // Recorded after the sleep, so the list shows the order in which steps end, not the order
        // in which they start.
        record->append(name);
    };
}

// The renamer as the reset sees it; the test says when it stops applying.
class ScriptedRenamer final : public AppShellLibrary::Renamer {
public:
    explicit ScriptedRenamer(std::shared_ptr<QStringList> record) : m_record(std::move(record)) {}
    void requestStop() override { m_record->append(QStringLiteral("renamer.requestStop")); }
    // Counts the question instead of recording it, so that the number of polls doesn't disturb the
    // order of calls a test compares.
    bool isApplying() const override {
        ++polls;
        return applying;
    }
    void resetAutomaticNaming() override { m_record->append(QStringLiteral("renamer.resetAutomaticNaming")); }

    // Changed only by the test: requestStop() leaves it as it is, so a reset that waits for the
    // renamer keeps waiting until the test clears it.
    bool applying = false;
    mutable int polls = 0;

private:
    std::shared_ptr<QStringList> m_record;
};

// The library side as the shell drives it: every call is recorded in order; the run and the reset
// barrier are tasks the test ends.
class ScriptedShellLibrary final : public AppShellLibrary {
public:
    explicit ScriptedShellLibrary(std::shared_ptr<QStringList> record) : m_record(std::move(record)) {}

    // Appends directly, because note() is not const; onCall therefore does not run for this call.
    WorkCounts workCounts() const override {
        m_record->append(QStringLiteral("workCounts"));
        return counts;
    }
    bool hasPendingWork() const override { return pendingWork; }
    void willSleep() override { note(QStringLiteral("willSleep")); }
    void didWake() override { note(QStringLiteral("didWake")); }
    QStringList savedFolderPaths() const override { return folders; }
    // Hands out the running task without cancelling it, unlike cancelProcessingTask(). The result
    // is null when the test has set no task.
    std::shared_ptr<TaskHandle> beginTerminationQuiesce() override {
        note(QStringLiteral("beginTerminationQuiesce"));
        return processingTask;
    }
    void prepareSessionForTermination() override { note(QStringLiteral("prepareSessionForTermination")); }
    void setDestructiveResetQuiescing() override { note(QStringLiteral("setDestructiveResetQuiescing")); }
    std::shared_ptr<TaskHandle> cancelProcessingTask() override {
        note(QStringLiteral("cancelProcessingTask"));
        if (processingTask) processingTask->cancel();
        return processingTask;
    }
    void prepareSessionForReset() override { note(QStringLiteral("prepareSessionForReset")); }
    std::shared_ptr<TaskHandle> resetPersistenceBarrierTask() const override { return barrierTask; }
    // Null unless the test has set a renamer, which stands for a library without one.
    Renamer* renamer() override { return scriptedRenamer.get(); }

    // A run that ends when `step` does.
    static std::shared_ptr<TaskHandle> runUntil(std::function<QCoro::Task<>()> step) {
        // The token is not passed on, so cancelling the handle doesn't tell `step` anything. Give
        // it Latch::step() to decide when the run ends.
        return TaskHandle::start([step](CancellationToken) -> QCoro::Task<> { co_await step(); });
    }

    WorkCounts counts;
    bool pendingWork = false;
    QStringList folders;
    std::shared_ptr<TaskHandle> processingTask;
    std::shared_ptr<TaskHandle> barrierTask;
    std::unique_ptr<ScriptedRenamer> scriptedRenamer;
    std::function<void(const QString&)> onCall; // runs inside each recorded call

private:
    // Records first, then calls back, and both happen before the calling method goes on. A
    // callback thus finds its own call at the end of the list, and one that sets processingTask
    // during beginTerminationQuiesce() changes what that call returns.
    void note(const QString& call) {
        m_record->append(call);
        if (onCall) onCall(call);
    }
    std::shared_ptr<QStringList> m_record;
};

// An updater whose check-on-request flag is fixed.
class FixedUpdater final : public SoftwareUpdater {
public:
    // The counter is shared with the rig, so a test can read it although the update service owns
    // the updater.
    FixedUpdater(bool canCheck, std::shared_ptr<int> checks) : m_canCheck(canCheck), m_checks(std::move(checks)) {}
    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    bool canCheckForUpdates() const override { return m_canCheck; }
    // Reports the fixed value once, at once, and doesn't keep the observer, as the value can't
    // change. The returned object only serves as a non-null observation.
    Observation observeCanCheckForUpdates(FlagObserver observer) override {
        observer(m_canCheck);
        return std::make_shared<int>(0);
    }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    Observation observeAutomaticallyChecksForUpdates(FlagObserver observer) override {
        observer(false);
        return std::make_shared<int>(0);
    }
    void checkForUpdates() override { ++*m_checks; }

private:
    bool m_canCheck;
    std::shared_ptr<int> m_checks;
};

// A shell over scripted neighbours: every model, capture, maintenance and server call is recorded in
// `record`, in order; the clean-up steps are replaceable before build().
struct ShellRig {
    explicit ShellRig(const QString& root, bool canCheckForUpdates = false)
        : clock(std::make_shared<VirtualClock>()), record(std::make_shared<QStringList>()), library(record),
          settings(std::make_shared<Settings>(root + QStringLiteral("/defaults.ini"))),
          updateService([canCheckForUpdates, checks = updateChecks] {
              return std::make_unique<FixedUpdater>(canCheckForUpdates, checks);
          }),
          navigation(AppNavigationCoordinator::Dependencies{
              &router, [this] { return onboardingCompleted; }, [] {},
              [this]() -> std::function<void()> {
                  return [this] { record->append(QStringLiteral("openSettings")); };
              },
              [] {}}) {
        // Defaults that a test may replace, for example with a timedStep() or a Latch step, as
        // long as it does so before build().
        models.cancelActiveWork = [record = record] { record->append(QStringLiteral("cancelActiveWork")); };
        models.cancelActiveWorkAndWait = noted(QStringLiteral("cancelActiveWorkAndWait"));
        models.cancelLowOCREnrichmentAndWait = noted(QStringLiteral("cancelLowOCREnrichmentAndWait"));
        stopServer = noted(QStringLiteral("stopServer"));
    }

    // The name is recorded when the step runs, not when it is made. The step holds the list itself
    // and not the rig.
    std::function<QCoro::Task<>()> noted(QString name) {
        return [record = record, name]() -> QCoro::Task<> {
            record->append(name);
            co_return;
        };
    }

    // Copies `models`, `stopServer` and `modelDownloads`, so later changes to those fields don't
    // reach the shell. `onboardingCompleted` and `onTerminationRequest` are read through the rig
    // at each call and may change afterwards.
    AppShell& build(QDBusConnection systemBus = QDBusConnection(QStringLiteral("no-bus"))) {
        AppShellDependencies dependencies;
        dependencies.models = models;
        dependencies.photos.trimDisplayCaches = noted(QStringLiteral("trimDisplayCaches"));
        dependencies.capture.configureGuard = [record = record](bool completed) {
            record->append(QStringLiteral("configureGuard ") + (completed ? QStringLiteral("true") : QStringLiteral("false")));
        };
        dependencies.capture.stopMonitoring = [record = record] { record->append(QStringLiteral("stopMonitoring")); };
        // With folder /a missing and /b and /c left, the entry reads "cleanupMissingFolderCache /a
        // | /b,/c".
        dependencies.maintenance.cleanupMissingFolderCache = [record = record](QString missing,
                                                                               QStringList remaining) -> QCoro::Task<> {
            record->append(QStringLiteral("cleanupMissingFolderCache ") + missing + QStringLiteral(" | ") +
                           remaining.join(QLatin1Char(',')));
            co_return;
        };
        dependencies.maintenance.cleanupRemovedAssetIDs = [record = record](QSet<QString> ids) -> QCoro::Task<> {
            // A QSet has no fixed order, so the IDs are sorted to give the same entry on every
            // run.
            QStringList sorted(ids.begin(), ids.end());
            sorted.sort();
            record->append(QStringLiteral("cleanupRemovedAssetIDs ") + sorted.join(QLatin1Char(',')));
            co_return;
        };
        dependencies.maintenance.applyFullDataResetUserDefaults = [record = record] {
            record->append(QStringLiteral("applyFullDataResetUserDefaults"));
        };
        dependencies.maintenance.performFullDataResetCleanup = noted(QStringLiteral("performFullDataResetCleanup"));
        dependencies.maintenance.startFullDataReset =
            [record = record](std::function<QCoro::Task<>()> cleanup) -> QCoro::Task<> {
            // Recorded before the cleanup is awaited, so whatever the cleanup records follows this
            // entry.
            record->append(QStringLiteral("startFullDataReset"));
            co_await cleanup();
        };
        dependencies.maintenance.deleteSupportFiles = noted(QStringLiteral("deleteSupportFiles"));

        AppShell::Services services;
        services.navigationCoordinator = &navigation;
        services.library = &library;
        services.isOnboardingCompleted = [this] { return onboardingCompleted; };
        services.prepareOnboardingForCompleteReset = noted(QStringLiteral("prepareOnboarding"));
        services.resetOnboardingForFullDataReset = noted(QStringLiteral("resetOnboarding"));
        services.stopServer = stopServer;
        services.updateService = &updateService;
        services.mainWindowCoordinator = &windows;
        services.requestTermination = [this] {
            record->append(QStringLiteral("requestTermination"));
            // Runs after the request is recorded, so the callback can already see it in the list.
            if (onTerminationRequest) onTerminationRequest();
        };
        services.settings = settings;
        services.clock = clock;
        services.systemBus = std::move(systemBus);
        services.notificationCenter = &center;
        services.modelDownloads = modelDownloads;
        shell = std::make_unique<AppShell>(std::move(services), std::move(dependencies));
        return *shell;
    }

    // Members are initialised in this order, whatever the constructor lists. `record` must precede
    // `library`, `updateChecks` must precede `updateService`, which captures it, and `router` must
    // precede `navigation`.
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<QStringList> record;
    ScriptedShellLibrary library;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<int> updateChecks = std::make_shared<int>(0);
    UpdateService updateService;
    ui::AppCommandRouter router;
    bool onboardingCompleted = true;
    AppNavigationCoordinator navigation;
    MainWindowCoordinator windows{[](QMainWindow*) { return nullptr; }};
    NotificationCenter center;
    AppShellModelLifecycle models;
    std::function<QCoro::Task<>()> stopServer;
    std::function<void()> onTerminationRequest;
    std::shared_ptr<ModelDownloadStatus> modelDownloads; // none unless a test gives one
    // Declared last so that it is destroyed first, while the members it points to still exist.
    std::unique_ptr<AppShell> shell;
};

} // namespace glimmerdeck::app::rigs
