#pragma once

#include "library/ScreenshotSourceSet.h"
#include "library/ViewMode.h"

#include <QDateTime>
#include <QUrl>

#include <functional>
#include <optional>

namespace glimmerdeck::sources {

// A first grid page shown while the launch still loads the library.
struct StartupBrowsePreview {
    enum class State { available, partial, unavailable };
    struct Scope {
        std::optional<QUrl> folder;
        bool photosOnly = false;
        std::optional<QDateTime> earliestDate;
    };

    library::ScreenshotSourceSet assets;
    State state = State::unavailable;
    bool isSavedPresentation = false;

    static Scope makeScope(const library::ViewMode& viewMode, const std::optional<QUrl>& selectedFolder);
};

// One launch's hand-over of its preview to the window.
struct StartupBrowsePublication {
    bool hasSnapshot = false;
    std::function<void(StartupBrowsePreview)> onPreview; // may be empty
};

} // namespace glimmerdeck::sources
