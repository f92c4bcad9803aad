#pragma once

#include "search/WindowSearchScope.h"

#include <QSet>
#include <QString>

namespace glimmerdeck::search {

// The text a window searches for, with the window's choices that decide what its ranking shows.
struct WindowSearchQuery {
    QString text;
    QSet<QString> hiddenAssetIds;
    bool showHiddenResults = false;
    bool showDuplicateResults = false;
    WindowSearchScope scope;

    // No text, nothing hidden and hidden results not asked for: the scope is shown as it is.
    bool isUnfilteredBrowse() const {
        return text.trimmed().isEmpty() && hiddenAssetIds.isEmpty() && !showHiddenResults;
    }
};

} // namespace glimmerdeck::search
