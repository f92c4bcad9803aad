#include "app/LivePhotosAuthorizationController.h"

#include "core/AsyncKit.h"
#include "sources/PhotosProviderLibraryService.h"

namespace glimmerdeck::app {

ui::PhotosAuthorizationController livePhotosAuthorizationController(
    std::shared_ptr<sources::PhotosProviderLibraryService> photos) {
    using Status = platform::PhotoAuthorizationStatus;
    ui::PhotosAuthorizationController controller;
    controller.setEnabled = [photos](bool enabled) { photos->setEnabled(enabled); };
    controller.requestAuthorization = [photos]() -> QCoro::Task<Status> {
        // The status looks at the library's folder: not on the caller's thread.
        auto checking = runOn(Executor::pool(), [photos] { return photos->authorizationStatus(); });
        const Status current = co_await std::move(checking);
        if (current != Status::notDetermined) co_return current;
        // The request's time-out sleeps on the caller's thread, which has the event loop a timer needs;
        // the library answers on its own threads.
        auto asking = photos->requestAuthorization();
        co_return co_await std::move(asking);
    };
    return controller;
}

} // namespace glimmerdeck::app
