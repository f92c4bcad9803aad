#pragma once

#include "library/ScreenshotSourceSet.h"
#include "library/SearchResult.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <utility>

namespace glimmerdeck::sources {

// What the library session needs of the search engine; the search engine supplies the adapter.
// Main thread. Searches never fail: an unusable input or a failed dependency answers empty.
class LibrarySearchEngine {
public:
    virtual ~LibrarySearchEngine() = default;

    // The three in-memory resets of a destructive library reset, called in this order.
    virtual void resetMetadataCache() = 0;
    virtual void resetRetrievalCoordinator() = 0;
    virtual void resetCorpusIndex() = 0;

    // Image-vector hits of the query, best first, at most `limit`.
    virtual QCoro::Task<library::ScreenshotSourceSet> visualSearch(QString query, int limit) = 0;
    // Text-vector hits with their distances, best first, restricted to `restrictTo` when given.
    virtual QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
    semanticCandidates(QString query, int limit, std::optional<QList<library::ScreenshotSource>> restrictTo) = 0;
    // Text search of the terms over the given screenshots.
    virtual QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QStringList terms,
                                                                           QList<library::ScreenshotSource> assets,
                                                                           int limit) = 0;
};

} // namespace glimmerdeck::sources
