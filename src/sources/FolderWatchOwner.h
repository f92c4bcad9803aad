#pragma once

#include "library/ScreenshotSourceSet.h"

#include <QUrl>

#include <QCoroTask>

#include <functional>

namespace glimmerdeck::sources {

// What the folder road needs of the screenshot library: its list, the naming hooks and the window
// capture. Called on the main thread.
class FolderWatchOwner {
public:
    virtual ~FolderWatchOwner() = default;

    // A folder's content may have changed: the saved first grid page is no longer current.
    virtual void advanceStartupFolderContentVersion() = 0;
    // Starts capturing the frontmost window for screenshots that just arrived. The capture takes its
    // moment at once; the road never waits for it to finish.
    virtual void startActiveWindowCapture() = 0;
    virtual bool isAutomaticNamingEnabled(const QUrl& folder) const = 0;
    // Renames, in place, the sources `admits` lets through, while `shouldContinue` holds.
    virtual QCoro::Task<> nameNewScreenshots(library::ScreenshotSourceSet sources, QUrl folder,
                                             std::function<bool()> shouldContinue,
                                             std::function<bool(const library::ScreenshotSource&)> admits) = 0;
    // One processing pass over the folder: rescans it and merges its new screenshots into the library.
    virtual QCoro::Task<> fetchScreenshotsFromFolder(QUrl folder) = 0;
};

} // namespace glimmerdeck::sources
