#pragma once

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "library/CustomAsset.h"
#include "library/LibraryServiceHooks.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "search/LiveDuplicateSignaturesProvider.h"
#include "search/LiveHiddenAssetsRepository.h"
#include "search/LiveSearchMetadataProvider.h"
#include "search/SearchEngine.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/ScreenshotContextService.h"
#include "support/EventLoopWait.h"
#include "support/TestGate.h"

#include <QDir>
#include <QTimeZone>
#include <QUrl>

#include <memory>
#include <stdexcept>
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

class NoLowOCRBackfill final : public search::LowOCRBackfillScheduling {
public:
    QCoro::Task<> requestBackfill(QList<library::ScreenshotSource>) override { co_return; }
};

class NoDescriptionSettings final : public library::VisualDescriptionRevisions {
public:
    QCoro::Task<> noteAssetRevision(QString) override { co_return; }
    QString settingsDigest() const override { return QStringLiteral("none"); }
};

// The search engine a window searches, over a real cache database in `folder`: its recognised texts,
// hidden marks and duplicate signatures are the database's; only the services of the semantic and
// visual stages (the models) are scripted. Observers go on `notifications`.
struct WindowSearchStore {
    WindowSearchStore(const QString& folder, NotificationCenter& notifications)
        : cache((QDir().mkpath(folder), QDir(folder).filePath(QStringLiteral("screenshot_cache.sqlite")))) {
        blockingWait(cache.ensureInitialized());
        texts = std::make_shared<SQLiteOCRTextCache>(cache);
        ocr = std::make_unique<OCRService>(texts);
        queries = std::make_unique<library::QueryService>(
            cache, library::QueryService::Services{nullptr, nullptr, std::make_shared<NoDescriptionSettings>()});
        contexts = std::make_unique<sources::ScreenshotContextService>(
            cache, std::make_shared<sources::AppleScriptGlobalGuard>(),
            []() -> sources::ActiveWindowCaptureService& { throw std::logic_error("no capture in these tests"); });
        hiddenAssets = std::make_shared<search::LiveHiddenAssetsRepository>(cache);
        search::SearchEngine::Dependencies dependencies{
            std::make_shared<search::LiveSearchMetadataProvider>(*ocr, *queries, *contexts),
            semantic,
            visual,
            hiddenAssets,
            std::make_shared<NoLowOCRBackfill>(),
            std::make_shared<GrantingSearchLease>(),
            std::make_shared<search::LiveDuplicateSignaturesProvider>(cache),
            nullptr};
        engine = std::make_unique<search::SearchEngine>(dependencies, notifications);
    }
    ~WindowSearchStore() {
        engine.reset();
        // The engine's last reads pass through the context service's thread and the store's: each
        // round lets the store finish what was queued before and the resumptions run.
        for (int round = 0; round < 3; ++round) {
            glimmerdeck::test::drainBackgroundWork();
            blockingWait(cache.allKeys(SQLiteOCRTextCache::tableName));
        }
        glimmerdeck::test::drainBackgroundWork();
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
    library::SQLiteCacheService cache;
    std::shared_ptr<SQLiteOCRTextCache> texts;
    std::unique_ptr<OCRService> ocr;
    std::unique_ptr<library::QueryService> queries;
    std::unique_ptr<sources::ScreenshotContextService> contexts;
    std::shared_ptr<search::LiveHiddenAssetsRepository> hiddenAssets;
    std::unique_ptr<search::SearchEngine> engine;
};

} // namespace glimmerdeck::ui::test
