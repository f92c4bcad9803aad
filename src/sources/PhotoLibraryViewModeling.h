#pragma once

#include "library/ScreenshotSourceSet.h"
#include "sources/PhotosLoadingState.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace glimmerdeck::library {
class SQLiteCacheService;
}
namespace glimmerdeck::processing {
class ScreenshotStateMachine;
}

namespace glimmerdeck::sources {

class FolderImportCoordinator;
class PhotosImportCoordinator;

// What the capture sources and the library session need of the screenshot library, which owns
// the live asset list. Main thread. Writes of equal values notify no observer.
class PhotoLibraryViewModeling {
public:
    virtual ~PhotoLibraryViewModeling() = default;

    // The loaded library, newest first.
    virtual const library::ScreenshotSourceSet& assets() const = 0;
    virtual void setAssets(library::ScreenshotSourceSet assets) = 0;
    // Merges the sources into the library (ordered union), sorts by date and publishes.
    virtual void updateAssets(library::ScreenshotSourceSet sources) = 0;
    virtual void setCurrentAssetFingerprint(QString fingerprint) = 0;

    // Photos state.
    virtual QSet<QString> knownPhotosAssetIds() const = 0;
    virtual void setKnownPhotosAssetIds(QSet<QString> ids) = 0;
    virtual bool isPhotosLibraryEnabled() const = 0;
    virtual void setPhotosLibraryEnabled(bool enabled) = 0;
    virtual PhotosLoadingState photosLoadingState() const = 0;
    // The only way the loading state changes: observers of each derived flag hear of its changes.
    virtual void setPhotosLoadingState(PhotosLoadingChange change) = 0;
    virtual void setPhotosLibraryCount(qint64 count) = 0;
    virtual qint64 photosLoadedDays() const = 0;
    virtual void setPhotosLoadedDays(qint64 days) = 0;
    virtual void setPhotosLoadedSince(std::optional<QDateTime> date) = 0;
    virtual void setLastLoadedPhotosCount(std::optional<qint64> count) = 0;
    virtual void setSkipCachedPhotosHydrationOnNextEnable(bool skip) = 0;
    virtual void clearDeferredRenameScans() = 0;
    // Advanced whenever a watched folder's content may have changed.
    virtual quint64 startupFolderContentVersion() const = 0;

    // Collaborators.
    virtual QPointer<processing::ScreenshotStateMachine> stateMachine() const = 0;
    virtual FolderImportCoordinator& folderImportCoordinator() = 0;
    // Created on first use.
    virtual PhotosImportCoordinator& photosImportCoordinator() = 0;
    virtual std::shared_ptr<library::SQLiteCacheService> persistence() const = 0;

    // Operations.
    // The id is the import coordinator's current fetch session, Photos import is on here and in the
    // settings, and the calling task is not cancelled.
    virtual bool isPhotosFetchSessionCurrent(quint64 fetchSessionID) const = 0;
    // Applies the latest change of the Photos library, replacing the change task before it.
    virtual void handlePhotosLibraryChange() = 0;
    // Reads the Photos switch and authorisation and refreshes the Photos state from them.
    virtual void checkPhotosLibraryStatus() = 0;
    virtual void fetchDesktopScreenshots() = 0;
    // Rescans the folder and merges its screenshots into the library.
    virtual QCoro::Task<> fetchScreenshotsFromFolder(QUrl folder) = 0;
    virtual void checkForNewDesktopScreenshots() = 0;
    // Advances the fetch session and cancels the running count and fetch.
    virtual void invalidatePhotosFetchSession() = 0;
    virtual void stopObservingPhotosLibrary() = 0;
    virtual void restartPhotosFetch(PhotosImportCoordinator& coordinator,
                                    QPointer<processing::ScreenshotStateMachine> stateMachine) = 0;
    virtual QCoro::Task<> startPhotosAtLaunch(PhotosImportCoordinator& coordinator,
                                              QPointer<processing::ScreenshotStateMachine> stateMachine) = 0;
};

} // namespace glimmerdeck::sources
