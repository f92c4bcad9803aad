#pragma once

#include "core/CancellationToken.h"
#include "library/ScreenshotSourceSet.h"
#include "sources/StartupPresentationSnapshot.h"

#include <QtGlobal>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace glimmerdeck::sources {

// Reads and saves the presentation the next launch shows first.
class StartupPresentationStoring {
public:
    struct SavedPresentation {
        std::optional<library::ScreenshotSourceSet> assets; // only for a stored presentation that matches
        quint64 epoch = 0;                                   // the store's presentation epoch at the read
    };

    virtual ~StartupPresentationStoring() = default;
    // Throws CancellationError when `isCurrent` (evaluated on the main thread) is false or the token is
    // cancelled; other failures throw as well.
    virtual QCoro::Task<SavedPresentation> loadSavedPresentation(StartupPresentationSnapshot::Configuration wanted,
                                                                 std::function<bool()> isCurrent,
                                                                 CancellationToken token) = 0;
    // The store writes only while its epoch still equals `epoch` and the token is not cancelled.
    virtual QCoro::Task<> savePresentation(library::ScreenshotSourceSet members,
                                           StartupPresentationSnapshot::Configuration configuration, quint64 epoch,
                                           CancellationToken token) = 0;
};

} // namespace glimmerdeck::sources
