#pragma once

#include "sources/LibrarySearchEngine.h"

#include <QStringList>

namespace glimmerdeck::sources::test {

// A search engine that finds nothing and records every call by name.
class FakeLibrarySearchEngine final : public LibrarySearchEngine {
public:
    void resetMetadataCache() override { calls << QStringLiteral("resetMetadataCache"); }
    void resetRetrievalCoordinator() override { calls << QStringLiteral("resetRetrievalCoordinator"); }
    void resetCorpusIndex() override { calls << QStringLiteral("resetCorpusIndex"); }
    QCoro::Task<library::ScreenshotSourceSet> visualSearch(QString, int) override {
        calls << QStringLiteral("visualSearch");
        co_return library::ScreenshotSourceSet();
    }
    QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
    semanticCandidates(QString, int, std::optional<QList<library::ScreenshotSource>>) override {
        calls << QStringLiteral("semanticCandidates");
        co_return {};
    }
    QCoro::Task<QList<library::SearchResult>> lexicalSearchResults(QStringList, QList<library::ScreenshotSource>, int) override {
        calls << QStringLiteral("lexicalSearchResults");
        co_return {};
    }

    QStringList calls;
};

} // namespace glimmerdeck::sources::test
