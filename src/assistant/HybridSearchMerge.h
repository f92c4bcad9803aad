#pragma once

#include "assistant/ScreenshotToolRecords.h"

#include <QList>

namespace glimmerdeck::assistant {

// One merged hit of a hybrid search with the position at which any list first showed its asset.
struct HybridSearchEntry {
    ScreenshotSearchResult result;
    int firstSeen = 0;
};

// The merge order: higher tier, then higher score, then seen earlier.
bool hybridOrder(const HybridSearchEntry& a, const HybridSearchEntry& b);

// Merges the three ranked lists of a hybrid search, in the order semantic, OCR, visual: semantic
// scores weigh 1.2; an OCR hit of an asset already merged blends 0.6 of the merged score with 0.4 of
// its own; a visual hit adds 0.25 of its score (or enters with 0.25 of it); tiers keep the higher.
// Returns the best `limit` entries in hybridOrder. Pure.
QList<ScreenshotSearchResult> mergeHybridResults(const QList<ScreenshotSearchResult>& semantic,
                                                 const QList<ScreenshotSearchResult>& ocr,
                                                 const QList<ScreenshotSearchResult>& visual, int limit);

// The hits of semantic mode: the screenshots whose text holds the query as a whole (lexical tier 6,
// from either list, once each) lead by score, then the other semantic hits in rank order; at most
// `limit`. The vector neighbours alone can miss or bury a screenshot that holds the exact words. Pure.
QList<ScreenshotSearchResult> leadWithExactTextMatches(const QList<ScreenshotSearchResult>& semantic,
                                                       const QList<ScreenshotSearchResult>& lexical, int limit);

} // namespace glimmerdeck::assistant
