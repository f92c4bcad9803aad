#pragma once

#include "assistant/ScreenshotService.h"

#include <QHash>

#include <optional>

namespace glimmerdeck::bench {

// A loaded library held in memory, so that a benchmark's figure is the query service's own cost.
// Only the loaded sources and their search records are served; every search finds nothing but the
// semantic one, which answers `semanticHits`.
class InMemoryScreenshotLibrary final : public assistant::ScreenshotLibraryProviding {
public:
    QList<library::ScreenshotSource> assets;
    QHash<QString, library::SearchResult> records; // by asset id
    std::optional<QString> defaultOCRText;         // of an asset without a record
    QList<library::ScreenshotSource> semanticHits;

    QCoro::Task<sources::LibrarySnapshot> snapshot() override {
        sources::LibrarySnapshot empty;
        co_return empty;
    }
    QCoro::Task<QList<library::ScreenshotSource>> allSources() override {
        QList<library::ScreenshotSource> copy = assets; // a member co_returned could be moved from
        co_return copy;
    }
    QCoro::Task<QList<library::ScreenshotSource>> sources(QStringList) override { co_return {}; }
    QCoro::Task<QList<assistant::RetrievalCandidate>> semanticCandidates(QString, int) override { co_return {}; }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString, int) override { co_return {}; }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString, int,
                                                                   QList<library::ScreenshotSource>) override {
        co_return {};
    }
    QCoro::Task<QList<library::ScreenshotSource>> visualSearch(QString, int, QList<library::ScreenshotSource>) override {
        co_return {};
    }
    QCoro::Task<QList<library::ScreenshotSource>> gatedSemanticSearch(QString, int limit,
                                                                      QList<library::ScreenshotSource>) override {
        QList<library::ScreenshotSource> hits = semanticHits.first(std::min<qsizetype>(limit, semanticHits.size()));
        co_return hits;
    }
    QCoro::Task<library::SearchResult> makeSearchResult(library::ScreenshotSource asset) override {
        co_return records.value(asset.id(), library::SearchResult{asset, defaultOCRText, {}, {}, 1.0, 0});
    }
    LexicalMatch lexicalMatch(const QString&, const std::optional<QString>&,
                              const std::optional<QString>&) const override {
        return {};
    }
};

} // namespace glimmerdeck::bench
