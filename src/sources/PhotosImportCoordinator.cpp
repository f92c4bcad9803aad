#include "sources/PhotosImportCoordinator.h"

namespace glimmerdeck::sources {

// Placeholder bodies, replaced by the import coordinator's implementation.
PhotosImportCoordinator::PhotosImportCoordinator(PhotoLibraryViewModeling&) {}
PhotosImportCoordinator::~PhotosImportCoordinator() = default;
int PhotosImportCoordinator::routeAssetsToStateMachine(const library::ScreenshotSourceSet&, int,
                                                       QPointer<processing::ScreenshotStateMachine>, const QString&) {
    return 0;
}
QCoro::Task<bool> PhotosImportCoordinator::waitForProcessingHeadroom(QPointer<processing::ScreenshotStateMachine>,
                                                                     quint64) {
    co_return false;
}
void PhotosImportCoordinator::cancelFingerprintValidation() {}
void PhotosImportCoordinator::cancelAllWork() {}
void PhotosImportCoordinator::stopFetchingAndObserving() {}

} // namespace glimmerdeck::sources
