/*
 * Turns one snapshot of inputs into the column's state in a single pass, settling the trimmed
 * query and the content flag first because later fields depend on them.
 */
#include "ui/window/ContentViewState.h"

#include <QCoreApplication>

namespace glimmerdeck::ui {

ContentViewState ContentViewState::derive(const Inputs& inputs) {
    ContentViewState state;
    // A search of blanks alone becomes empty and so does not count as content.
    state.query = inputs.searchText.trimmed();
    const bool setupWork = inputs.hasActiveWork || inputs.isDeferredSearchImprovementPending;
    state.hasContent = inputs.displayedCount > 0 || !state.query.isEmpty() || inputs.hiddenAssetCount > 0;
    if (state.hasContent) {
        state.searchResultsMayBeIncomplete = !state.query.isEmpty() && setupWork;
    } else {
        // Set only without content, so it never coincides with possibly incomplete results. The
        // startup fetch counts until its first batch arrives.
        state.isContentSyncPending = inputs.isStartupBrowseActive || inputs.scopeTotal > 0 || inputs.isSourceLoadingInProgress ||
                                     (inputs.isStartupPhotosFetchActive && !inputs.hasReceivedStartupPhotosBatch);
    }
    state.isThumbnailPrefetchPaused = inputs.isInitialGridPublishPending;
    state.isSearchEnabled = inputs.hasProcessedScreenshots;
    const auto text = [](const char* source) { return QCoreApplication::translate("ContentView", source); };
    if (state.isSearchEnabled) {
        // Unfinished setup wins over ready models.
        if (setupWork) state.searchPlaceholder = text("Search while setup continues…");
        else if (inputs.areSearchModelsReady) state.searchPlaceholder = text("Search by text, topic, or appearance");
        else state.searchPlaceholder = text("Search by text");
    } else {
        state.searchPlaceholder = text("Preparing search…");
    }
    return state;
}

} // namespace glimmerdeck::ui
