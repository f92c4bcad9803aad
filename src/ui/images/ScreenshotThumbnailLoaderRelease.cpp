/*
 * Resets a loader and deletes it at once if no task is left; otherwise counts it and lets a
 * separate task delete it when settled() returns, so the pointer must not be used after the call.
 */
#include "ui/images/ScreenshotThumbnailLoaderRelease.h"

#include "core/TaskHandle.h"

namespace glimmerdeck::ui {

namespace {

int releasingThumbnailLoaders = 0; // main thread only

} // namespace

int ScreenshotThumbnailLoaderRelease::releasingCount() { return releasingThumbnailLoaders; }

void ScreenshotThumbnailLoaderRelease::operator()(ScreenshotThumbnailLoader* loader) const {
    loader->reset();
    if (loader->isSettled()) {
        delete loader;
        return;
    }
    ++releasingThumbnailLoaders;
    TaskHandle::start([loader](CancellationToken) -> QCoro::Task<> {
        co_await loader->settled();
        delete loader;
        --releasingThumbnailLoaders;
    });
}

} // namespace glimmerdeck::ui
