#pragma once

#include "library/ScreenshotSourceSet.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>

namespace glimmerdeck::sources {

class RenamedScreenshotHandling;

// The work above this folder that the library calls on: automatic naming, and the description work
// that moves with a renamed screenshot. The composition root binds them; an unset hook leaves naming
// off, or moves only the stored results. Called on the main thread.
struct LibraryHooks {
    std::function<bool(const QUrl& folder)> isAutomaticNamingEnabled;
    // Renames, in place, the sources `admits` lets through while `shouldContinue` holds, and hands
    // each rename to `library`.
    std::function<QCoro::Task<>(library::ScreenshotSourceSet sources, QUrl folder, std::function<bool()> shouldContinue,
                                std::function<bool(const library::ScreenshotSource&)> admits,
                                RenamedScreenshotHandling& library)>
        nameNewScreenshots;
    // Automatic naming ends for the folder.
    std::function<void(const QUrl& folder)> stopNaming;
    // Moves a renamed screenshot's description work around `rekey`, which moves its stored results.
    std::function<QCoro::Task<>(QString oldId, library::ScreenshotSource replacement,
                                std::function<QCoro::Task<>()> rekey)>
        moveRenameResults;
};

} // namespace glimmerdeck::sources
