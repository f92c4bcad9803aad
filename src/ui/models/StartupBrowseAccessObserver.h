#pragma once

#include "platform/photos/PhotoLibraryChangeObserver.h"

#include <functional>
#include <memory>

namespace glimmerdeck::platform {
class PhotoAssetProvider;
}

namespace glimmerdeck::ui {

// Drops a window's startup preview when the photo library changes while the window still shows it.
// Registered with the provider for its whole life and unregistered when destroyed; the provider's
// call comes on one of its threads and only queues `invalidate` onto the main thread, where it runs
// unless the observer was destroyed meanwhile. Created and destroyed on the main thread.
class StartupBrowseAccessObserver final : public platform::PhotoLibraryChangeObserver {
public:
    StartupBrowseAccessObserver(std::shared_ptr<platform::PhotoAssetProvider> source, std::function<void()> invalidate);
    ~StartupBrowseAccessObserver() override;
    StartupBrowseAccessObserver(const StartupBrowseAccessObserver&) = delete;
    StartupBrowseAccessObserver& operator=(const StartupBrowseAccessObserver&) = delete;

    void photoLibraryDidChange() override;

private:
    std::shared_ptr<platform::PhotoAssetProvider> m_source;
    // Reached from the queued calls only while the observer lives.
    std::shared_ptr<std::function<void()>> m_invalidate;
};

} // namespace glimmerdeck::ui
