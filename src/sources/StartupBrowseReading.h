#pragma once

#include "core/CancellationToken.h"
#include "sources/StartupBrowsePreview.h"

#include <QHash>
#include <QList>
#include <QUrl>

#include <QCoroTask>

namespace glimmerdeck::sources {

// Builds the startup preview from the launch scan and the cached Photos rows. Both operations throw
// on failure, and CancellationError once the token is cancelled.
class StartupBrowseReading {
public:
    virtual ~StartupBrowseReading() = default;
    // The first grid page of the scope from the launch scan's folders, assets and complete counts: the
    // folders without a complete count contribute nothing.
    virtual QCoro::Task<StartupBrowsePreview> loadPreview(QList<QUrl> folders, library::ScreenshotSourceSet assets,
                                                          QHash<QUrl, int> completeFolderCounts,
                                                          StartupBrowsePreview::Scope scope, CancellationToken token) = 0;
    // With includePhotos, merges up to 48 of the newest visible cached Photos rows into the preview;
    // then keeps what is still valid, `partial` when that dropped anything.
    virtual QCoro::Task<StartupBrowsePreview> mergePhotosRows(StartupBrowsePreview preview, bool includePhotos,
                                                              CancellationToken token) = 0;
    // The assets, in order, that may still be shown: neither hidden nor pending deletion, a Photos item
    // still accessible (every Photos item fails without checkPhotos), a file still readable as it was
    // listed. At most 96 assets.
    virtual QCoro::Task<library::ScreenshotSourceSet> verifiedAssets(library::ScreenshotSourceSet assets, bool checkPhotos,
                                                                     CancellationToken token) = 0;
};

} // namespace glimmerdeck::sources
