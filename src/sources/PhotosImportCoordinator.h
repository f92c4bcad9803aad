#pragma once

#include "library/ScreenshotSourceSet.h"

#include <QPointer>
#include <QString>

#include <QCoroTask>

namespace glimmerdeck::processing {
class ScreenshotStateMachine;
}

namespace glimmerdeck::sources {

class PhotoLibraryViewModeling;

// Stands between the Photos side of the library view model and the processing state machine: the
// Photos library's change callback, the handles of the view model's Photos tasks, routing of Photos
// batches (holding back possible re-keyed screenshots for validation by content) and fetch pacing.
// Main thread, except the change callback.
class PhotosImportCoordinator {
public:
    explicit PhotosImportCoordinator(PhotoLibraryViewModeling& photoLibraryViewModel);
    ~PhotosImportCoordinator();
    PhotosImportCoordinator(const PhotosImportCoordinator&) = delete;
    PhotosImportCoordinator& operator=(const PhotosImportCoordinator&) = delete;

    int routeAssetsToStateMachine(const library::ScreenshotSourceSet& assets, int batchNumber,
                                  QPointer<processing::ScreenshotStateMachine> stateMachine, const QString& context);
    QCoro::Task<bool> waitForProcessingHeadroom(QPointer<processing::ScreenshotStateMachine> stateMachine,
                                                quint64 fetchSessionID);
    void cancelFingerprintValidation();
    void cancelAllWork();
    void stopFetchingAndObserving();
};

} // namespace glimmerdeck::sources
