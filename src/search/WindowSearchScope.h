#pragma once

#include "library/ScreenshotSourceSet.h"
#include "library/ViewMode.h"

#include <QDateTime>
#include <QUrl>

#include <optional>

namespace glimmerdeck::search {

// The screenshots a window shows before any search: its library list narrowed to the view mode and the
// selected folder as of `now`. The list is shared, so a scope copies cheaply to the pool.
struct WindowSearchScope {
    library::ScreenshotSourceSet libraryAssets = library::ScreenshotSourceSet();
    library::ViewMode viewMode;
    std::optional<QUrl> selectedFolder;
    QDateTime now;

    // In library order; grows with the library, so callers run it off the main thread where they can.
    library::ScreenshotSourceSet assets() const;
};

} // namespace glimmerdeck::search
