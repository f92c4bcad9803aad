#pragma once

#include "core/CancellationToken.h"
#include "search/SearchFilterSnapshot.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace glimmerdeck::search {

// One ranking pass of a window's search: the complete input, taken on the main thread, and the
// engine's duplicate signatures of that moment. Runs on any thread.
struct WindowSearchRanking {
    SearchFilterSnapshot input;
    QHash<QString, QString> duplicateSignatureByAssetID;

    // The ranked ids among `scopeIDs` (the screenshots in the window's scope, in display order) with
    // the hidden and duplicate counts and whether stage results are still missing. A cancelled token
    // gives an outcome for the caller to discard.
    SearchFilterSnapshot::FilterOutcome rank(const QStringList& scopeIDs, const CancellationToken& token = {}) const;
};

} // namespace glimmerdeck::search
