#pragma once

#include "assistant/RetrievalCandidate.h"
#include "library/ScreenshotSource.h"
#include "library/SearchResult.h"
#include "sources/LibrarySnapshot.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::assistant {

// How the query service reads the loaded library and calls its search engine. Any thread: the live
// provider runs every call on the main thread, where the library's state lives. Nothing here fails.
class ScreenshotLibraryProviding {
public:
    // A text-match class of a query against one screenshot's texts; higher tiers match better.
    struct LexicalMatch {
        int tier = 0;
        double score = 0;
        friend bool operator==(const LexicalMatch&, const LexicalMatch&) = default;
    };

    virtual ~ScreenshotLibraryProviding() = default;

    // The loaded screenshots (newest first) with their coverage.
    virtual QCoro::Task<sources::LibrarySnapshot> snapshot() = 0;
    // Every loaded screenshot in library order.
    virtual QCoro::Task<QList<library::ScreenshotSource>> allSources() = 0;
    // The loaded screenshots of these ids, in the ids' order; ids not loaded are skipped.
    virtual QCoro::Task<QList<library::ScreenshotSource>> sources(QStringList assetIds) = 0;

    // Over every loaded screenshot: semantic hits in rank order with their distances, at most `limit`.
    virtual QCoro::Task<QList<RetrievalCandidate>> semanticCandidates(QString query, int limit) = 0;
    // Over every loaded screenshot: the lexical search of the query as one term, best first.
    virtual QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString query, int limit) = 0;
    // The image-vector search, best first, restricted to `candidates`, at most `limit`.
    virtual QCoro::Task<QList<library::ScreenshotSource>> visualSearch(QString query, int limit,
                                                                      QList<library::ScreenshotSource> candidates) = 0;
    // The text-vector search behind a word gate, in rank order, restricted to `candidates`.
    virtual QCoro::Task<QList<library::ScreenshotSource>>
    gatedSemanticSearch(QString query, int limit, QList<library::ScreenshotSource> candidates) = 0;
    // One screenshot with its cached recognised text and stored description; score 1.0, tier 0.
    virtual QCoro::Task<library::SearchResult> makeSearchResult(library::ScreenshotSource asset) = 0;
    // How well the query matches a recognised text and a description; pure.
    virtual LexicalMatch lexicalMatch(const QString& query, const std::optional<QString>& ocrText,
                                      const std::optional<QString>& description) const = 0;
};

} // namespace glimmerdeck::assistant
