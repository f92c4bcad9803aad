#pragma once

#include "library/ScreenshotSourceSet.h"
#include "library/ViewMode.h"
#include "sources/PhotosLoadingState.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>

#include <functional>
#include <optional>

namespace glimmerdeck::ui {

class FolderViewModel;

// What the sidebar's sources and its Desktop organisation need from the main window, built afresh
// from the library's state each time it changes. The callbacks belong to the window and are only
// called, on the main thread.
struct SidebarSourcesConfiguration {
    using FolderScreenshots = std::function<void(const QUrl& folder, const library::ScreenshotSourceSet& screenshots)>;

    // The watched folders; outlives the sidebar.
    FolderViewModel* folderViewModel = nullptr;
    // The library's first grid is not yet published: no count is shown.
    bool isLoadingInitialLibrary = false;
    qint64 totalAssetsCount = 0;
    std::function<void(const library::ViewMode&)> onViewModeChanged;
    FolderScreenshots onFolderAdded;
    // A removed folder and the screenshots that only it held.
    FolderScreenshots onFolderRemoved;
    // None: adding a folder that is already watched tells nobody.
    std::function<void(const QUrl& folder)> onFolderAlreadyAdded;
    bool isPhotosLibraryEnabled = false;
    // The photo library's folder as a person knows it: its own name and its place.
    QString photosLibraryName;
    QString photosLibraryPlace;
    // Photos import is on and its folder is not on disk now.
    bool isPhotosLibraryFolderUnavailable = false;
    qint64 photosLibraryCount = 0;
    std::optional<QDateTime> photosLoadedSince;
    bool isLoadingMorePhotos = false;
    std::optional<sources::PhotosPaginationMode> activePhotosPaginationMode;
    bool canLoadMorePhotos = false;
    bool hasLoadedAllPhotos = false;
    bool isInitialPhotosLoad = false;
    bool hasCompletedFirstPhotosLoad = false;
    std::optional<qint64> lastLoadedPhotosCount;
    std::function<void()> onPhotosLibraryLoadMore;
    std::function<void()> onPhotosLibraryLoadAll;
    bool isRequestingPhotosAccess = false;
    // Turns the Photos source on from its switch row and off from its row's menu.
    std::function<void()> onPhotosLibraryToggle;
    // Per watched folder, keyed by the URL as the folder view model holds it.
    QHash<QUrl, qint64> folderAssetCounts;
};

} // namespace glimmerdeck::ui
