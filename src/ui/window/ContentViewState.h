#pragma once

#include <QString>

namespace glimmerdeck::ui {

// What the content column derives from the scene on every change: whether the gallery has anything
// to show, whether the library is still syncing, whether a search's results may still grow, and the
// toolbar search's availability and placeholder. Pure over its inputs.
struct ContentViewState {
    struct Inputs {
        QString searchText = {}; // submitted, untrimmed
        qsizetype displayedCount = 0;
        qsizetype hiddenAssetCount = 0;
        bool isStartupBrowseActive = false;
        qint64 scopeTotal = 0;
        bool hasActiveWork = false;
        bool isDeferredSearchImprovementPending = false;
        bool isSourceLoadingInProgress = false;
        bool isStartupPhotosFetchActive = false;
        bool hasReceivedStartupPhotosBatch = false;
        bool isInitialGridPublishPending = false;
        // The work ledger holds one, or the search index is ready. Text search needs no model here, so
        // this alone makes the search available.
        bool hasProcessedScreenshots = false;
        // Search by meaning and by appearance have their models; without, the placeholder promises text alone.
        bool areSearchModelsReady = true;
    };

    QString query;
    bool hasContent = false;
    bool isContentSyncPending = false;
    bool searchResultsMayBeIncomplete = false;
    bool isThumbnailPrefetchPaused = false;
    bool isSearchEnabled = false;
    QString searchPlaceholder;

    static ContentViewState derive(const Inputs& inputs);
    friend bool operator==(const ContentViewState&, const ContentViewState&) = default;
};

} // namespace glimmerdeck::ui
