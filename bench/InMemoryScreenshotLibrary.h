#pragma once

#include "assistant/ScreenshotService.h"

#include <QHash>

#include <optional>

namespace glimmerdeck::bench {

// A loaded library held in memory, so that a benchmark's figure is the query service's own cost.
// Only the loaded sources and their search records are served; every search finds nothing.
class InMemoryScreenshotLibrary final : public assistant::ScreenshotLibraryProviding {
public:
    QList<library::ScreenshotSource> assets;
    QHash<QString, library::SearchResult> records; // by asset id
    std::optional<QString> defaultOCRText;         // of an asset without a record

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
    QCoro::Task<QList<library::ScreenshotSource>> gatedSemanticSearch(QString, int,
                                                                      QList<library::ScreenshotSource>) override {
        co_return {};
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
