#pragma once

#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "library/CustomAsset.h"
#include "library/SQLiteCacheService.h"
#include "search/SearchEngine.h"
#include "support/EventLoopWait.h"
#include "support/SearchCacheServices.h"
#include "support/TestGate.h"

#include <QDir>
#include <QTimeZone>
#include <QUrl>

#include <memory>
#include <vector>

namespace glimmerdeck::ui::test {

// The text-embedding search the semantic stage asks: scripted hits, held at `gate` while it is set.
class ScriptedSemanticSearch final : public search::SemanticSearchProviding {
public:
    QCoro::Task<std::vector<library::ScreenshotSource>> search(QString, std::int64_t count,
                                                               CancellationToken token) override {
        ++requestCount;
        if (gate) co_await gate->pass(token);
        std::vector<library::ScreenshotSource> answer(hits.begin(), hits.end());
        if (std::ssize(answer) > count) answer.erase(answer.begin() + count, answer.end());
        co_return answer;
    }
    QCoro::Task<std::vector<std::pair<library::ScreenshotSource, std::optional<float>>>>
    searchWithDistances(QString query, std::int64_t count, CancellationToken token) override {
        std::vector<std::pair<library::ScreenshotSource, std::optional<float>>> answer;
        for (auto& hit : co_await search(std::move(query), count, std::move(token))) answer.emplace_back(hit, 0.1F);
        co_return answer;
    }
    QCoro::Task<> registerAssets(QList<library::ScreenshotSource>) override { co_return; }
    QCoro::Task<> replaceRegisteredAssets(QList<library::ScreenshotSource>) override { co_return; }

    std::vector<library::ScreenshotSource> hits;
    std::shared_ptr<glimmerdeck::test::TestGate> gate;
    int requestCount = 0;
};

// The image-embedding search of the visual stage: scripted nearest ids.
class ScriptedVisualSearch final : public search::VisualSearchProviding {
public:
    bool isAvailable() const override { return true; }
    QCoro::Task<bool> prepareForTextQuery(CancellationToken) override { co_return true; }
    QCoro::Task<std::optional<std::vector<float>>> embedText(QString, CancellationToken) override {
        co_return std::vector<float>{1.0F, 0.0F};
    }
    QCoro::Task<std::vector<ChromaEmbeddingMatch>> nearestVisualAssets(std::vector<float>, int,
                                                                       CancellationToken) override {
        co_return matches;
    }
    QCoro::Task<> warmUpTextEncoder() override { co_return; }

    std::vector<ChromaEmbeddingMatch> matches;
};

class GrantingSearchLease final : public search::InteractiveSearchLeaseProviding {
public:
    QCoro::Task<search::SearchInteractiveLease> acquire(CancellationToken) override {
        co_return search::SearchInteractiveLease{
            std::make_shared<search::SearchInteractiveLeaseState>([]() -> QCoro::Task<> { co_return; })};
    }
};

// The search engine a window searches, over a real cache database in `folder`: its recognised texts,
// hidden marks and duplicate signatures are the database's; only the services of the semantic and
// visual stages (the models) are scripted. Observers go on `notifications`.
struct WindowSearchStore {
    WindowSearchStore(const QString& folder, NotificationCenter& notifications)
        : services((QDir().mkpath(folder), QDir(folder).filePath(QStringLiteral("screenshot_cache.sqlite")))),
          engine(std::make_unique<search::SearchEngine>(
              services.dependencies(semantic, visual, std::make_shared<GrantingSearchLease>()), notifications)) {}
    // A search still running ends against a live engine first; then what the engine left on the
    // services ends.
    ~WindowSearchStore() {
        services.drain();
        engine.reset();
        services.drain();
    }
    WindowSearchStore(const WindowSearchStore&) = delete;
    WindowSearchStore& operator=(const WindowSearchStore&) = delete;

    // A screenshot file at `file` taken at `created`, whose recognised text is stored in the cache.
    library::ScreenshotSource shot(const QString& file, const QString& text, const QDateTime& created) {
        const library::ScreenshotSource source =
            library::CustomAsset(file, QUrl::fromLocalFile(file), created, 1024, created);
        blockingWait(texts->writeText(text, source.id()));
        return source;
    }

    std::shared_ptr<ScriptedSemanticSearch> semantic = std::make_shared<ScriptedSemanticSearch>();
    std::shared_ptr<ScriptedVisualSearch> visual = std::make_shared<ScriptedVisualSearch>();
    glimmerdeck::test::SearchCacheServices services;
    // The services', for short.
    library::SQLiteCacheService& cache = services.cache;
    std::shared_ptr<SQLiteOCRTextCache>& texts = services.texts;
    std::shared_ptr<search::LiveHiddenAssetsRepository>& hiddenAssets = services.hidden;
    std::unique_ptr<search::SearchEngine> engine;
};

} // namespace glimmerdeck::ui::test
