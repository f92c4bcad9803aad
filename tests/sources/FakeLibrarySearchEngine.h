/*
 * Records search requests and replays prepared hits, so that a test can check what was asked
 * without a real index. The test fills the three hit fields, runs the code under test, then reads
 * the order of calls in `calls` and the arguments in the request list of that search. The searches
 * contain no co_await, so they finish without suspending.
 */
#pragma once

#include "sources/LibrarySearchEngine.h"

#include <QStringList>

#include <vector>

namespace glimmerdeck::sources::test {

// The search engine as the library session reaches it: every call is noted in `calls` and its
// arguments kept; the searches answer what the test put in the answer fields.
class FakeLibrarySearchEngine final : public LibrarySearchEngine {
public:
    struct VisualRequest {
        QString query;
        int limit = 0;
    };
    struct SemanticRequest {
        QString query;
        int limit = 0;
        // nullopt means no restriction was passed, which a test can tell apart from a restriction
        // to an empty list.
        std::optional<QList<library::ScreenshotSource>> restrictTo;
    };
    struct LexicalRequest {
        QStringList terms;
        QList<library::ScreenshotSource> assets;
        int limit = 0;
    };

    // The resets are only noted; hits and recorded requests stay as they are.
    void resetMetadataCache() override { calls << QStringLiteral("resetMetadataCache"); }
    void resetRetrievalCoordinator() override { calls << QStringLiteral("resetRetrievalCoordinator"); }
    void resetCorpusIndex() override { calls << QStringLiteral("resetCorpusIndex"); }

    QCoro::Task<library::ScreenshotSourceSet> visualSearch(QString query, int limit) override {
        calls << QStringLiteral("visualSearch");
        visualRequests.push_back({query, limit});
        co_return library::ScreenshotSourceSet(visualHits); // a copy: co_return of a member would move it out
    }
    QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
    semanticCandidates(QString query, int limit, std::optional<QList<library::ScreenshotSource>> restrictTo) override {
        calls << QStringLiteral("semanticCandidates");
        semanticRequests.push_back({query, limit, restrictTo});
        // Copied for the same reason as in visualSearch: a second search must find the hits still
        // there.
        co_return QList(semanticHits);
    }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QStringList terms, QList<library::ScreenshotSource> assets,
                                                                   int limit) override {
        calls << QStringLiteral("lexicalSearchResults");
        lexicalRequests.push_back({terms, assets, limit});
        // The limit is recorded but not applied: with three hits stored and a limit of 1, all
        // three come back.
        co_return QList(lexicalHits);
    }

    QStringList calls;
    std::vector<VisualRequest> visualRequests;
    std::vector<SemanticRequest> semanticRequests;
    std::vector<LexicalRequest> lexicalRequests;
    library::ScreenshotSourceSet visualHits;
    QList<std::pair<library::ScreenshotSource, std::optional<float>>> semanticHits;
    QList<library::SearchResult> lexicalHits;
};

} // namespace glimmerdeck::sources::test
