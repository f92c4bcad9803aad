/*
 * Stands in for the search engine by recording calls and returning canned hits. Each operation
 * adds a line to the journal, and a search also stores its full arguments, because the line holds
 * only counts for lists of screenshots. The answer is a copy of the matching hits field, so it
 * stays the same from call to call until the test changes that field.
 */
#pragma once

#include "sources/LibrarySearchEngine.h"

#include <QStringList>

#include <vector>

namespace glimmerdeck::sources::rigs {

// The search engine as the library session sees it: every operation notes its name in `journal`;
// searches keep their arguments and answer what the test put in.
class FakeLibrarySearchEngine final : public LibrarySearchEngine {
public:
    struct VisualRequest {
        QString query;
        int limit = 0;
    };
    struct SemanticRequest {
        QString query;
        int limit = 0;
        // No value means the search was not restricted, while an empty list means it was
        // restricted to nothing; the journal shows these as "all" and "0".
        std::optional<QList<library::ScreenshotSource>> restrictTo;
    };
    struct LexicalRequest {
        QStringList terms;
        QList<library::ScreenshotSource> assets;
        int limit = 0;
    };

    FakeLibrarySearchEngine() : journal(ownJournal) {}
    explicit FakeLibrarySearchEngine(QStringList& journal) : journal(journal) {}

    void resetMetadataCache() override { journal << QStringLiteral("resetMetadataCache"); }
    void resetRetrievalCoordinator() override { journal << QStringLiteral("resetRetrievalCoordinator"); }
    void resetCorpusIndex() override { journal << QStringLiteral("resetCorpusIndex"); }

    QCoro::Task<library::ScreenshotSourceSet> visualSearch(QString query, int limit) override {
        // A QCoro task starts running when it is called, so the entry and the request are there
        // even if the caller never awaits the result.
        journal << QStringLiteral("visualSearch %1 %2").arg(query).arg(limit);
        visualRequests.push_back({query, limit});
        co_return library::ScreenshotSourceSet(visualHits); // a copy: GCC 12 may move a member out
    }
    QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
    semanticCandidates(QString query, int limit, std::optional<QList<library::ScreenshotSource>> restrictTo) override {
        // The query "cat" with limit 5 over 3 given screenshots reads "semanticCandidates cat 5
        // 3".
        journal << QStringLiteral("semanticCandidates %1 %2 %3")
                       .arg(query)
                       .arg(limit)
                       .arg(restrictTo ? QString::number(restrictTo->size()) : QStringLiteral("all"));
        semanticRequests.push_back({query, limit, restrictTo});
        co_return QList<std::pair<library::ScreenshotSource, std::optional<float>>>(semanticHits);
    }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QStringList terms,
                                                                   QList<library::ScreenshotSource> assets,
                                                                   int limit) override {
        // Terms "red" and "car" over 4 screenshots with limit 10 read "lexicalSearchResults red
        // car 4 10".
        journal << QStringLiteral("lexicalSearchResults %1 %2 %3").arg(terms.join(QLatin1Char(' '))).arg(assets.size()).arg(limit);
        lexicalRequests.push_back({terms, assets, limit});
        co_return QList<library::SearchResult>(lexicalHits);
    }

    QStringList ownJournal;
    QStringList& journal;
    std::vector<VisualRequest> visualRequests;
    std::vector<SemanticRequest> semanticRequests;
    std::vector<LexicalRequest> lexicalRequests;
    // The limit passed to a search is recorded but not applied to these hits.
    library::ScreenshotSourceSet visualHits;
    QList<std::pair<library::ScreenshotSource, std::optional<float>>> semanticHits;
    QList<library::SearchResult> lexicalHits;
};

} // namespace glimmerdeck::sources::rigs
