#pragma once

#include "core/CancellationToken.h"
#include "library/ScreenshotSourceSet.h"
#include "library/ViewMode.h"

#include <QDateTime>
#include <QList>
#include <QSet>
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
    using Predicate = std::function<bool(const library::ScreenshotSource&)>;

    // Every step of building a page keeps at most this many screenshots.
    static constexpr int pageLimit = 48;

    library::ScreenshotSourceSet assets;
    State state = State::unavailable;
    bool isSavedPresentation = false;

    // The folder, Photos-only flag and earliest date a view mode shows; "recent" reaches back 7
    // calendar days from now.
    static Scope makeScope(const library::ViewMode& viewMode, const std::optional<QUrl>& selectedFolder);

    // The `limit` newest of the sources that pass `keep` (all when empty), newest first; equal dates
    // by ascending id, an unknown date oldest. Inserts into a sorted list of at most `limit` instead
    // of sorting everything. A cancelled token ends the selection with nothing.
    static library::ScreenshotSourceSet newestAssets(const library::ScreenshotSourceSet& sources, const Predicate& keep,
                                                     int limit, const CancellationToken& token = {});

    // The folder part of the first page: the newest candidates inside a saved folder that is
    // accessible (its folder key listed in `accessibleFolderKeys`) and within the scope. Nothing for a
    // Photos-only scope. Throws CancellationError when the token was cancelled by its end.
    static library::ScreenshotSourceSet folderPage(const QList<QUrl>& savedFolders,
                                                   const library::ScreenshotSourceSet& candidates,
                                                   const QSet<QUrl>& accessibleFolderKeys, const Scope& scope,
                                                   const CancellationToken& token);
};

// One launch's hand-over of its preview to the window.
struct StartupBrowsePublication {
    bool hasSnapshot = false;
    std::function<void(StartupBrowsePreview)> onPreview; // may be empty
};

} // namespace glimmerdeck::sources
