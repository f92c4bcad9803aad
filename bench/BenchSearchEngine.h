#pragma once

#include "support/SearchCacheServices.h"

#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "library/SQLiteCacheService.h"
#include "search/SearchEngine.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>

namespace glimmerdeck::bench {

// The model-backed stages: no model is installed, so they answer nothing should they be asked.
class NoSemanticSearch final : public search::SemanticSearchProviding {
public:
    QCoro::Task<std::vector<library::ScreenshotSource>> search(QString, std::int64_t, CancellationToken) override {
        co_return {};
    }
    QCoro::Task<std::vector<std::pair<library::ScreenshotSource, std::optional<float>>>>
    searchWithDistances(QString, std::int64_t, CancellationToken) override {
        co_return {};
    }
    QCoro::Task<> registerAssets(QList<library::ScreenshotSource>) override { co_return; }
    QCoro::Task<> replaceRegisteredAssets(QList<library::ScreenshotSource>) override { co_return; }
};
class NoVisualSearch final : public search::VisualSearchProviding {
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<bool> prepareForTextQuery(CancellationToken) override { co_return false; }
    // The empty braces give an empty optional, meaning no embedding, rather than an embedding of
    // zero length.
    QCoro::Task<std::optional<std::vector<float>>> embedText(QString, CancellationToken) override { co_return {}; }
    QCoro::Task<std::vector<ChromaEmbeddingMatch>> nearestVisualAssets(std::vector<float>, int,
                                                                       CancellationToken) override {
        co_return {};
    }
    QCoro::Task<> warmUpTextEncoder() override { co_return; }
};
class RefusingSearchLease final : public search::InteractiveSearchLeaseProviding {
public:
    // The co_return after the throw is never reached, but it makes this function a coroutine: the
    // exception is kept in the task and surfaces where it is awaited, not at the call.
    QCoro::Task<search::SearchInteractiveLease> acquire(CancellationToken) override {
        throw std::runtime_error("no slow stages in this benchmark");
        co_return search::SearchInteractiveLease{};
    }
};
// The window's search engine over a cache database in a temporary folder, with the live metadata
// providers; the stages that need a model answer nothing.
struct BenchSearchEngine {
    // Declared first so that it is destroyed last, after the services whose database file lies
    // inside it.
    QTemporaryDir folder;
    test::SearchCacheServices services{folder.filePath(QStringLiteral("screenshot_cache.sqlite"))};
    // The services', for short.
    library::SQLiteCacheService& cache = services.cache;
    // A reference to the services' own pointer, so assigning to it replaces theirs too.
    std::shared_ptr<search::LiveHiddenAssetsRepository>& hidden = services.hidden;
    NotificationCenter notifications;
    // Declared after the services and notifications because its initializer uses both.
    std::unique_ptr<search::SearchEngine> engine = std::make_unique<search::SearchEngine>(
        services.dependencies(std::make_shared<NoSemanticSearch>(), std::make_shared<NoVisualSearch>(),
                              std::make_shared<RefusingSearchLease>()),
        notifications);

    ~BenchSearchEngine() {
        // The engine goes before the drain, so it cannot give the services new work once they are
        // drained.
        engine.reset();
        services.drain();
    }
};

} // namespace glimmerdeck::bench
