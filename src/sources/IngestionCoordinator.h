#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/NotificationCenter.h"
#include "core/Settings.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace glimmerdeck::library {
class LibraryMaintenanceService;
class SQLiteCacheService;
}

namespace glimmerdeck::sources {

class PhotosImportCoordinator;
class ScreenshotLibrary;

// The lifecycle of the capture sources that live in the screenshot library: restoring the saved
// folders and starting the sources once each, the onboarding and Photos-switch notifications, turning
// Photos import off (with a grace period before Photos data is deleted) and stopping everything for a
// library reset or for quitting. Main thread.
class IngestionCoordinator {
public:
    struct Dependencies {
        // Where the Photos source's four user defaults are written.
        std::shared_ptr<Settings> settings;
        // Times the grace period before Photos data is deleted.
        std::shared_ptr<Clock> clock = Clock::system();
        // Tombstones and purges the Photos ids; without it no Photos index entry is ever removed.
        std::shared_ptr<library::LibraryMaintenanceService> maintenance;
    };

    // Two independent facts: the saved folders have been restored, the sources have been started.
    enum class StartupProgress { notStarted, foldersRestored, started, startedAndFoldersRestored };
    enum class Observers { absent, installed };
    struct LifecyclePhase {
        enum class Kind { active, terminating };
        Kind kind = Kind::active;
        StartupProgress progress = StartupProgress::notStarted;
        Observers observers = Observers::absent;
        friend bool operator==(const LifecyclePhase&, const LifecyclePhase&) = default;
    };

    static constexpr std::chrono::seconds photosCleanupGracePeriod{10};

    IngestionCoordinator(ScreenshotLibrary& library, Dependencies dependencies);
    // Removes the notification observers.
    ~IngestionCoordinator();
    IngestionCoordinator(const IngestionCoordinator&) = delete;
    IngestionCoordinator& operator=(const IngestionCoordinator&) = delete;

    // Once until a reset: observers, the Desktop scan and the Photos status check.
    void start();
    // Once until a reset: restores the saved folders and starts their watchers.
    void restoreSavedFoldersIfNeeded();
    // Registers for "OnboardingCompleted" and "photosLibrarySettingChanged", unless already registered.
    void installObservers();
    void removeObservers();
    // Restores the saved folders when still needed, rescans every saved folder and checks Photos.
    void handleOnboardingCompleted();
    // Follows the Photos switch: fetches again when on; when off, removes the Photos screenshots from
    // the library at once and schedules the deletion of their stored data after the grace period.
    void handlePhotosLibrarySettingChanged();
    // Stops folder and Photos work and clears the Photos state; the observers stay registered.
    void prepareForReset();
    // Once: stops folder and Photos work and removes the observers.
    void prepareForTermination();

    PhotosImportCoordinator& photosImportCoordinator();
    LifecyclePhase lifecyclePhase() const { return m_lifecyclePhase; }

private:
    // What the clean-up after Photos import was turned off works with; none of it is this object,
    // which may go while the clean-up still runs.
    struct PhotosCleanupServices {
        std::shared_ptr<Clock> clock;
        std::shared_ptr<library::LibraryMaintenanceService> maintenance;
        std::shared_ptr<library::SQLiteCacheService> store;
    };

    void setProgress(StartupProgress progress) { m_lifecyclePhase.progress = progress; }
    // The Photos view state back to "never loaded"; `whole` also forgets the known Photos ids, marks
    // Photos off in the library and writes "PhotosLibraryEnabled" = false.
    void resetPhotosViewState(bool whole);
    // Folder watchers, Photos observation, Photos tasks and fetch session, announcing each step to `note`.
    void stopFolderAndPhotosWork(void (*note)(const QString&));
    void disablePhotosImport();
    // Runs `handler` on a later turn of the main thread while this coordinator still exists.
    void postWhileAlive(void (IngestionCoordinator::*handler)());
    static QCoro::Task<> runPhotosDisableCleanup(QSet<QString> ids, PhotosCleanupServices services,
                                                 CancellationToken token);

    ScreenshotLibrary& m_library;
    PhotosImportCoordinator& m_photosImportCoordinator;
    Dependencies m_dependencies;
    LifecyclePhase m_lifecyclePhase;
    std::optional<NotificationObservation> m_onboardingCompletedObserver;
    std::optional<NotificationObservation> m_photosLibrarySettingChangedObserver;
    // Delivers the notifications on the main thread; deferred handlers hold it weakly.
    QObject m_lifetime;
};

} // namespace glimmerdeck::sources
