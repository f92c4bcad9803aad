/*
 * Ties a folder watcher to a photo provider for as long as a handle is held. The provider is told
 * to follow change reports while the watcher works, and to stop when the watcher fails to start,
 * reaches its limit or is destroyed.
 */
#include "app/desktop/PhotosFolderWatch.h"

#include "platform/folderwatch/RecursiveFolderWatcher.h"
#include "platform/photos/LivePhotoAssetProvider.h"

namespace glimmerdeck::app {

namespace {

using platform::LivePhotoAssetProvider;
using platform::RecursiveFolderWatcher;

struct PhotosFolderWatch {
    explicit PhotosFolderWatch(std::shared_ptr<LivePhotoAssetProvider> watchedProvider)
        : provider(std::move(watchedProvider)) {
        // Switched on before the watcher exists, so a start failure reported while it is being
        // made has the last word and the provider is not left waiting for reports.
        provider->followFolderChanges(true);
        const auto unwatched = [provider = provider] { provider->followFolderChanges(false); };
        watcher = std::make_unique<RecursiveFolderWatcher>(
            provider->folder(), RecursiveFolderWatcher::Callbacks{
                                    .onChange = [provider = provider] { provider->folderChanged(); },
                                    .onStartFailure = [unwatched](RecursiveFolderWatcher::StartError) { unwatched(); },
                                    .onWatchLimitReached = unwatched,
                                });
    }
    ~PhotosFolderWatch() {
        watcher.reset(); // no change is reported after this
        provider->followFolderChanges(false);
    }
    PhotosFolderWatch(const PhotosFolderWatch&) = delete;
    PhotosFolderWatch& operator=(const PhotosFolderWatch&) = delete;

    std::shared_ptr<LivePhotoAssetProvider> provider;
    std::unique_ptr<RecursiveFolderWatcher> watcher;
};

} // namespace

std::shared_ptr<void> watchPhotosFolder(std::shared_ptr<LivePhotoAssetProvider> provider) {
    // The void handle keeps the deleter of the real type, so dropping the last copy runs the
    // destructor above.
    return std::make_shared<PhotosFolderWatch>(std::move(provider));
}

} // namespace glimmerdeck::app
