#pragma once

#include "app/shell/AppShellDependencies.h"
#include "app/shell/AppShellLibrary.h"
#include "app/shell/ResetTerminationGate.h"
#include "app/shell/TerminationPreparationOutcome.h"
#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/SharedResult.h"
#include "core/TaskHandle.h"

#include <QDBusConnection>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QUuid>

#include <functional>
#include <memory>

namespace glimmerdeck {
class Settings;
}
namespace glimmerdeck::platform {
class LogindSleepMonitor;
}
namespace glimmerdeck::sources {
class ClipboardImageCaptureService;
}

namespace glimmerdeck::app {

class AppNavigationCoordinator;
class MainWindowCoordinator;
class ModelDownloadStatus;
class UpdateService;

// Connects the app to the rest of the desktop: the tray icon and its menu, the machine's sleep and
// wake, the main window going out of sight, two library notifications, the bounded clean-up when
// the app quits and the "Delete All Data…" reset. Main thread; lives as long as the process.
class AppShell : public QObject {
    Q_OBJECT

public:
    // Waits a duration; returns early, without an error, once the token is cancelled.
    using TerminationDelay = std::function<QCoro::Task<>(Nanoseconds, CancellationToken)>;

    struct Services {
        AppNavigationCoordinator* navigationCoordinator = nullptr;
        AppShellLibrary* library = nullptr;
        std::function<bool()> isOnboardingCompleted;
        // Before the data reset: the set-up forgets its stored choices and blocks scripting again.
        std::function<QCoro::Task<>()> prepareOnboardingForCompleteReset;
        // The onboarding state goes back to its first-run form.
        std::function<QCoro::Task<>()> resetOnboardingForFullDataReset;
        // Stops the assistant server's network side (connections, listener, advertisement, endpoint
        // file) and then marks the server stopped.
        std::function<QCoro::Task<>()> stopServer;
        UpdateService* updateService = nullptr;
        sources::ClipboardImageCaptureService* clipboardImageCaptureService = nullptr; // optional
        MainWindowCoordinator* mainWindowCoordinator = nullptr;
        // Asks the application to quit, down the one quit road.
        std::function<void()> requestTermination;
        std::shared_ptr<Settings> settings; // the standard defaults
        std::shared_ptr<Clock> clock;
        QDBusConnection systemBus = QDBusConnection::systemBus();
        NotificationCenter* notificationCenter = &NotificationCenter::defaultCenter();
        // The models' download in the tooltip and the menu; optional: without it the tray shows none.
        std::shared_ptr<ModelDownloadStatus> modelDownloads;
    };

    static constexpr Nanoseconds terminationTimeLimit = std::chrono::seconds(3);
    static constexpr Nanoseconds renamerPollInterval = std::chrono::milliseconds(50);

    // `terminationDelay` defaults to a sleep on the clock.
    AppShell(Services services, AppShellDependencies dependencies, TerminationDelay terminationDelay = {});
    ~AppShell() override;

    // Start-up (AppShell.cpp).
    void configureAppleScriptGuard();
    void installStatusItem();
    void installWorkspaceObservers();
    void installLibraryObservers();

    // Status item and menu (AppShellStatusItem.cpp).
    void handleStatusItemInteraction(QSystemTrayIcon::ActivationReason reason);
    // Fills the menu afresh from the current state, as before every showing.
    void rebuildStatusMenu();
    QMenu& statusMenu() { return m_statusMenu; }
    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    // The model download's progress or failure, else what a click does.
    QString statusToolTip() const;
    void openMainWindowFromStatusMenu();
    void openSettingsFromStatusMenu();
    void checkForUpdatesFromStatusMenu();
    void quitFromStatusMenu();

    // Termination and reset (AppShellTermination.cpp).
    // Stops the background work, giving it at most `limit`; never fails. Later calls share the
    // first call's outcome; after a reset it does nothing.
    QCoro::Task<TerminationPreparationOutcome> prepareForTermination(Nanoseconds limit);
    // Starts "Delete All Data…" unless a reset already runs or ran; the app quits at its end.
    void startCompleteReset();
    ResetTerminationGate& resetTerminationGate() { return m_resetTerminationGate; }
    const ResetTerminationGate& resetTerminationGate() const { return m_resetTerminationGate; }

    bool hasPendingProcessingWork() const { return m_services.library->hasPendingWork(); }
    void stopClipboardCapture();
    qsizetype observerMaintenanceTaskCount() const { return m_observerMaintenanceTasks.size(); }
    platform::LogindSleepMonitor* sleepMonitor() const { return m_sleepMonitor.get(); }

private:
    void showModelDownloadView();
    void startObserverMaintenanceTask(std::function<QCoro::Task<>()> operation);
    QCoro::Task<> runTerminationPreparation(Nanoseconds limit, AppShellLibrary::WorkCounts counts,
                                            std::shared_ptr<TaskHandle> processingTask, Nanoseconds start);
    QCoro::Task<TerminationPreparationOutcome> raceCleanup(Nanoseconds limit, std::shared_ptr<TaskHandle> processingTask);
    QCoro::Task<> runCompleteReset();
    QCoro::Task<> stopLiveServicesForReset();

    Services m_services;
    AppShellDependencies m_dependencies;
    std::unique_ptr<platform::LogindSleepMonitor> m_sleepMonitor;
    NotificationObservation m_watchedFolderMissingObserver;
    NotificationObservation m_folderAssetsRemovedObserver;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    QMenu m_statusMenu;
    QPointer<QAction> m_modelProgressEntry; // in the menu while a model download runs
    QHash<QUuid, std::shared_ptr<TaskHandle>> m_observerMaintenanceTasks;
    ResetTerminationGate m_resetTerminationGate;
    std::shared_ptr<SharedResult<TerminationPreparationOutcome>> m_terminationPreparation;
    std::shared_ptr<TaskHandle> m_terminationPreparationTask;
    std::shared_ptr<TaskHandle> m_resetTask;
    TerminationDelay m_terminationDelay;
};

} // namespace glimmerdeck::app
