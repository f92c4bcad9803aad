#pragma once

#include "assistant/ScreenshotLibraryProviding.h"

namespace glimmerdeck::search {
class SearchEngine;
}
namespace glimmerdeck::sources {
class ScreenshotLibrary;
class ScreenshotLibraryProviding;
} // namespace glimmerdeck::sources

namespace glimmerdeck::assistant {

// The loaded library and its search engine as the query service reads them: every call hops to the
// main thread, where they live, and back. The three must outlive the provider.
class LiveScreenshotLibraryProvider final : public ScreenshotLibraryProviding {
public:
    // `library` is the library session; `screenshots` holds its loaded screenshots.
    LiveScreenshotLibraryProvider(sources::ScreenshotLibrary& screenshots, sources::ScreenshotLibraryProviding& library,
                                  search::SearchEngine& searchEngine)
        : m_screenshots(screenshots), m_library(library), m_searchEngine(searchEngine) {}

    QCoro::Task<sources::LibrarySnapshot> snapshot() override;
    QCoro::Task<QList<library::ScreenshotSource>> allSources() override;
    QCoro::Task<QList<library::ScreenshotSource>> sources(QStringList assetIds) override;
    QCoro::Task<QList<RetrievalCandidate>> semanticCandidates(QString query, int limit) override;
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString query, int limit) override;
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QString query, int limit,
                                                                   QList<library::ScreenshotSource> candidates) override;
    QCoro::Task<QList<library::ScreenshotSource>> visualSearch(QString query, int limit,
                                                              QList<library::ScreenshotSource> candidates) override;
    // Semantic hits for at most max(20, 4 × limit), kept in rank order when their recognised text and
    // description hold enough of the query's significant words (half of them, rounded up, for more
    // than three; one otherwise), at most `limit`.
    QCoro::Task<QList<library::ScreenshotSource>> gatedSemanticSearch(QString query, int limit,
                                                                      QList<library::ScreenshotSource> candidates) override;
    QCoro::Task<library::SearchResult> makeSearchResult(library::ScreenshotSource asset) override;
    LexicalMatch lexicalMatch(const QString& query, const std::optional<QString>& ocrText,
                              const std::optional<QString>& description) const override;

    // The words of a query that the semantic word gate counts: lower-case pieces between characters
    // that are neither letters nor numbers, of three or more characters, holding a letter, not stop words.
    static QStringList significantQueryTokens(const QString& query);
    // How well a query matches a recognised text and a description: the text's match class gives the
    // tier (exact 6, partial 5, prefix 3) and score (1.5, 1.1, 0.45); a matching description lifts a
    // tier without a text match to 2 and adds 0.5.
    static LexicalMatch matchTexts(const QString& query, const std::optional<QString>& ocrText,
                                   const std::optional<QString>& description);

private:
    sources::ScreenshotLibrary& m_screenshots;
    sources::ScreenshotLibraryProviding& m_library;
    search::SearchEngine& m_searchEngine;
};

} // namespace glimmerdeck::assistant
