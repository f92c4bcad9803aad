/*
 * Relays the library's change signals to the view model's own signals, all connected once in the
 * constructor. No state is copied along the way: a signal here tells an observer to call the
 * matching getter again, and that getter reads the library at that moment.
 */
#include "ui/models/PhotoLibraryViewModel.h"

namespace glimmerdeck::ui {

// Keeps a reference to the library without owning it. With this object as receiver, Qt drops the
// connections when either side is destroyed. The helper may capture the library by reference
// because it is used only inside this constructor.
PhotoLibraryViewModel::PhotoLibraryViewModel(sources::ScreenshotLibrary& library, QObject* parent)
    : QObject(parent), m_library(library) {
    using Library = sources::ScreenshotLibrary;
    // Signal to signal: observers hear each change when the library announces it.
    const auto pass = [this, &library](auto librarySignal, auto ownSignal) { connect(&library, librarySignal, this, ownSignal); };
    // A property added to the header needs its own line in this list, or its bindings keep showing
    // the first value they read.
    pass(&Library::startupFolderContentVersionChanged, &PhotoLibraryViewModel::startupFolderContentVersionChanged);
    pass(&Library::assetsChanged, &PhotoLibraryViewModel::assetsChanged);
    pass(&Library::isPhotosLibraryEnabledChanged, &PhotoLibraryViewModel::isPhotosLibraryEnabledChanged);
    // The two names point in opposite directions, yet nothing has to be inverted: the signal
    // passed on carries no value, and observers read the getter.
    pass(&Library::photoLibraryFolderAvailabilityChanged, &PhotoLibraryViewModel::isPhotosLibraryFolderUnavailableChanged);
    pass(&Library::photosAuthorizationStatusChanged, &PhotoLibraryViewModel::photosAuthorizationStatusChanged);
    pass(&Library::photosLibraryCountChanged, &PhotoLibraryViewModel::photosLibraryCountChanged);
    pass(&Library::photosLoadedDaysChanged, &PhotoLibraryViewModel::photosLoadedDaysChanged);
    pass(&Library::photosLoadedSinceChanged, &PhotoLibraryViewModel::photosLoadedSinceChanged);
    pass(&Library::lastLoadedPhotosCountChanged, &PhotoLibraryViewModel::lastLoadedPhotosCountChanged);
    pass(&Library::currentAssetFingerprintChanged, &PhotoLibraryViewModel::currentAssetFingerprintChanged);
    pass(&Library::knownPhotosAssetIdsChanged, &PhotoLibraryViewModel::knownPhotosAssetIdsChanged);
    pass(&Library::skipCachedPhotosHydrationOnNextEnableChanged,
         &PhotoLibraryViewModel::skipCachedPhotosHydrationOnNextEnableChanged);
    pass(&Library::stateMachineChanged, &PhotoLibraryViewModel::stateMachineChanged);
    pass(&Library::isLoadingMorePhotosChanged, &PhotoLibraryViewModel::isLoadingMorePhotosChanged);
    pass(&Library::activePhotosPaginationModeChanged, &PhotoLibraryViewModel::activePhotosPaginationModeChanged);
    pass(&Library::canLoadMorePhotosChanged, &PhotoLibraryViewModel::canLoadMorePhotosChanged);
    pass(&Library::hasLoadedAllPhotosChanged, &PhotoLibraryViewModel::hasLoadedAllPhotosChanged);
    pass(&Library::isInitialPhotosLoadChanged, &PhotoLibraryViewModel::isInitialPhotosLoadChanged);
    pass(&Library::hasCompletedFirstPhotosLoadChanged, &PhotoLibraryViewModel::hasCompletedFirstPhotosLoadChanged);
    pass(&Library::isStartupPhotosFetchActiveChanged, &PhotoLibraryViewModel::isStartupPhotosFetchActiveChanged);
    pass(&Library::hasReceivedStartupPhotosBatchChanged, &PhotoLibraryViewModel::hasReceivedStartupPhotosBatchChanged);
}

} // namespace glimmerdeck::ui
