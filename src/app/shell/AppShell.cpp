/*
 * Connects the app's services to events around them: sleep and wake, the main window being hidden,
 * library notifications and the opening of the status menu. main calls configureAppleScriptGuard
 * early and the two install methods once the window exists; until then sleep, hiding and
 * notifications go unobserved. Sleep and wake reach the library within the signal itself, while
 * cache trimming and folder clean-up run as tasks. Clean-up tasks are held by id in
 * m_observerMaintenanceTasks until they finish.
 */
#include "app/shell/AppShell.h"

#include "app/shell/ModelDownloadStatus.h"
#include "app/windows/MainWindowCoordinator.h"
#include "core/Settings.h"
#include "library/AppNotifications.h"
#include "logging/AppLogger.h"
#include "platform/sleep/LogindSleepMonitor.h"
#include "sources/ClipboardImageCaptureService.h"

#include <QPointer>

namespace glimmerdeck::app {

namespace {

// Turns a clock into a termination delay that ends normally when cancelled, so whoever awaits it
// sees no difference between a cancelled wait and one that ran its time. The coroutine reads
// `clock` from the closure, so the returned function must outlive each delay it started.
AppShell::TerminationDelay clockDelay(std::shared_ptr<Clock> clock) {
    return [clock = std::move(clock)](Nanoseconds duration, CancellationToken token) -> QCoro::Task<> {
        try {
            co_await clock->sleep(duration, token);
        } catch (const CancellationError&) {
        }
    };
}

} // namespace

// The fallback delay takes the clock from m_services because the `services` parameter has been
// moved from by then. m_services must therefore be declared before m_terminationDelay.
AppShell::AppShell(Services services, AppShellDependencies dependencies, TerminationDelay terminationDelay)
    : m_services(std::move(services)), m_dependencies(std::move(dependencies)),
      m_terminationDelay(terminationDelay ? std::move(terminationDelay) : clockDelay(m_services.clock)) {
    // Rebuilding at each opening means the menu need not be kept up to date while it is closed.
    connect(&m_statusMenu, &QMenu::aboutToShow, this, &AppShell::rebuildStatusMenu);
    if (m_services.modelDownloads)
        connect(m_services.modelDownloads.get(), &ModelDownloadStatus::viewChanged, this, &AppShell::showModelDownloadView);
}

AppShell::~AppShell() = default;

void AppShell::configureAppleScriptGuard() {
    // A missing setting counts as not completed, so a first launch configures the guard with
    // false.
    const bool completed = m_services.settings->boolValue(QStringLiteral("hasCompletedOnboarding")).value_or(false);
    m_dependencies.capture.configureGuard(completed);
    AppLogger::info(completed ? QStringLiteral(u"🎯 Onboarding already completed - AppleScript guard deferred to OnboardingService")
                              : QStringLiteral(u"🎯 Onboarding not completed - AppleScript blocked until onboarding finishes"),
                    AppLogger::Category::appLifecycle);
}

// Meant to be called once: a second call would replace the sleep monitor but add a second
// windowHidden handler beside the first.
void AppShell::installWorkspaceObservers() {
    m_sleepMonitor = std::make_unique<platform::LogindSleepMonitor>(m_services.systemBus);
    // Without a bus this only logs; the connections below are still made, and trimming on hide
    // does not depend on the monitor.
    if (!m_sleepMonitor->isListening()) {
        AppLogger::info(QStringLiteral(u"No system bus — sleep and wake are not observed"),
                        AppLogger::Category::searchIndexing);
    }
    // Handled at once, not in a later turn: the machine waits for the app only until the monitor
    // lets go of its inhibitor, right after this returns.
    connect(m_sleepMonitor.get(), &platform::LogindSleepMonitor::willSleep, this, [this] {
        AppLogger::info(QStringLiteral(u"System will sleep — pausing processing"), AppLogger::Category::searchIndexing);
        m_services.library->willSleep();
    });
    connect(m_sleepMonitor.get(), &platform::LogindSleepMonitor::didWake, this, [this] {
        AppLogger::info(QStringLiteral(u"System did wake — resuming processing"), AppLogger::Category::searchIndexing);
        m_services.library->didWake();
    });
    connect(m_sleepMonitor.get(), &platform::LogindSleepMonitor::inhibitorUnavailable, this, [](const QString& reason) {
        AppLogger::warning(QStringLiteral("Sleep inhibitor unavailable: ") + reason, AppLogger::Category::searchIndexing);
    });
    connect(m_services.mainWindowCoordinator, &MainWindowCoordinator::windowHidden, this, [this] {
        AppLogger::info(QStringLiteral(u"App hidden — trimming display-side image caches"),
                        AppLogger::Category::searchIndexing);
        // The trim function is copied into the task, which therefore does not need the shell.
        TaskHandle::start([trim = m_dependencies.photos.trimDisplayCaches](CancellationToken) -> QCoro::Task<> {
            co_await trim();
        });
    });
}

void AppShell::installLibraryObservers() {
    NotificationCenter& center = *m_services.notificationCenter;
    m_watchedFolderMissingObserver = center.addObserver(
        library::AppNotification::watchedFolderMissing, nullptr, this, [this](const Notification& notification) {
            const QVariant path = notification.userInfo.value(library::AppNotificationKey::path);
            // Only an exact QString is accepted. A missing key yields an invalid QVariant, which
            // fails the same test, so no clean-up runs without a path.
            if (path.metaType() != QMetaType::fromType<QString>()) return;
            // Read when the notification arrives, so the task works with the folder list of that
            // moment even if it changes while the clean-up runs.
            const QStringList remaining = m_services.library->savedFolderPaths();
            startObserverMaintenanceTask([cleanup = m_dependencies.maintenance.cleanupMissingFolderCache,
                                          missing = path.toString(), remaining] { return cleanup(missing, remaining); });
        });
    m_folderAssetsRemovedObserver = center.addObserver(
        library::AppNotification::folderAssetsRemoved, nullptr, this, [this](const Notification& notification) {
            const QVariant ids = notification.userInfo.value(library::AppNotificationKey::removedIds);
            // The set type must match exactly: ids sent as a QStringList, for example, would be
            // ignored rather than converted.
            if (ids.metaType() != QMetaType::fromType<QSet<QString>>()) return;
            startObserverMaintenanceTask([cleanup = m_dependencies.maintenance.cleanupRemovedAssetIDs,
                                          removed = ids.value<QSet<QString>>()] { return cleanup(removed); });
        });
}

// Starts `operation` as a task and stores its handle under a fresh id, so that several clean-ups
// can be in flight together and each removes just its own entry. The task holds the shell through
// a QPointer because it may finish after the shell is gone.
void AppShell::startObserverMaintenanceTask(std::function<QCoro::Task<>()> operation) {
    const QUuid id = QUuid::createUuid();
    QPointer<AppShell> self(this);
    m_observerMaintenanceTasks.insert(
        id, TaskHandle::start([self, id, operation = std::move(operation)](CancellationToken) -> QCoro::Task<> {
            // Catching everything also lets the code after it run; an escaping exception would
            // leave the finished task's handle in the map.
            try {
                co_await operation();
            } catch (...) {
                // The service that runs the operation reports its own failures.
            }
            if (self) self->m_observerMaintenanceTasks.remove(id);
        }));
}

// QuitCoordinator calls this before it awaits the shell's clean-up, so that capture has been told
// to stop by then. Does nothing when the app has no capture service.
void AppShell::stopClipboardCapture() {
    if (m_services.clipboardImageCaptureService) m_services.clipboardImageCaptureService->tearDownMonitor();
}

} // namespace glimmerdeck::app
