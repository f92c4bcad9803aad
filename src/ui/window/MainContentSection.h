#pragma once

#include <QString>

namespace glimmerdeck::ui {

// What decides that the gallery section is rebuilt: the content view hands the grid a new list and
// its flags only when this key changed, not when merely another copy of the same list arrived.
struct MainContentSectionRenderKey {
    qsizetype assetsCount = 0;
    qint64 filteredAssetsVersion = 0;
    qint64 hiddenStatusVersion = 0;
    qint64 thumbnailRefreshVersion = 0;
    QString searchText;
    bool hasActiveRefinementFilter = false;
    qsizetype hiddenAssetCount = 0;
    qsizetype duplicateAssetCount = 0;
    bool showDuplicateResults = false;
    bool isContentSyncPending = false;
    bool isThumbnailPrefetchPaused = false;
    bool isSearchPending = false;
    bool searchResultsMayBeIncomplete = false;
    friend bool operator==(const MainContentSectionRenderKey&, const MainContentSectionRenderKey&) = default;
};

} // namespace glimmerdeck::ui
