#pragma once

#include <memory>

namespace glimmerdeck::platform {
class LivePhotoAssetProvider;
}
namespace glimmerdeck::app {

// Watches the provider's folder with inotify and reports each change to its provider, which then
// lists the folder again only after a reported change. Where the watch cannot start, or a new sub-folder
// exceeds the watch limit, the provider goes back to listing on every fetch. Releasing the handle ends
// the watch; it is made and released on the main thread.
std::shared_ptr<void> watchPhotosFolder(std::shared_ptr<platform::LivePhotoAssetProvider> provider);

} // namespace glimmerdeck::app
