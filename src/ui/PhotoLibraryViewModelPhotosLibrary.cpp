/*
 * Tracks which Photos fetch session is current through the import coordinator's session number;
 * the other methods here do nothing.
 */
#include "ui/PhotoLibraryViewModel.h"

namespace glimmerdeck::ui {

// Placeholders until the Photos paging and start-up fetch land: Photos stays off.
bool PhotoLibraryViewModel::isPhotosFetchSessionCurrent(quint64 fetchSessionID) const {
    // Without a coordinator no session has begun, so the answer is false. Asking does not create
    // one.
    return m_photosImportCoordinator && m_photosImportCoordinator->isFetchSessionCurrent(fetchSessionID);
}

void PhotoLibraryViewModel::checkPhotosLibraryStatus() {}

// Moves the number on, say from 4 to 5, creating the coordinator first if there is none.
void PhotoLibraryViewModel::invalidatePhotosFetchSession() { ++photosImportCoordinator().fetchSessionID; }

void PhotoLibraryViewModel::restartPhotosFetch(sources::PhotosImportCoordinator&,
                                               QPointer<processing::ScreenshotStateMachine>) {}

QCoro::Task<> PhotoLibraryViewModel::startPhotosAtLaunch(sources::PhotosImportCoordinator&,
                                                         QPointer<processing::ScreenshotStateMachine>) {
    co_return;
}

} // namespace glimmerdeck::ui
