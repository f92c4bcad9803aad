#pragma once

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "library/LibraryServiceHooks.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "search/LiveDuplicateSignaturesProvider.h"
#include "search/LiveHiddenAssetsRepository.h"
#include "search/LiveSearchMetadataProvider.h"
#include "search/SearchEngine.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/ScreenshotContextService.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <memory>
#include <stdexcept>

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
    QCoro::Task<std::optional<std::vector<float>>> embedText(QString, CancellationToken) override { co_return {}; }
    QCoro::Task<std::vector<ChromaEmbeddingMatch>> nearestVisualAssets(std::vector<float>, int,
                                                                       CancellationToken) override {
        co_return {};
    }
    QCoro::Task<> warmUpTextEncoder() override { co_return; }
};
class RefusingSearchLease final : public search::InteractiveSearchLeaseProviding {
public:
    QCoro::Task<search::SearchInteractiveLease> acquire(CancellationToken) override {
        throw std::runtime_error("no slow stages in this benchmark");
        co_return search::SearchInteractiveLease{};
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

// The window's search engine over a cache database in a temporary folder, with the live metadata
// providers; the stages that need a model answer nothing.
struct BenchSearchEngine {
    QTemporaryDir folder;
    library::SQLiteCacheService cache{folder.filePath(QStringLiteral("screenshot_cache.sqlite"))};
    std::shared_ptr<SQLiteOCRTextCache> texts = std::make_shared<SQLiteOCRTextCache>(cache);
    OCRService ocr{texts};
    library::QueryService queries{cache, {nullptr, nullptr, std::make_shared<NoDescriptionSettings>()}};
    sources::ScreenshotContextService contexts{
        cache, std::make_shared<sources::AppleScriptGlobalGuard>(),
        []() -> sources::ActiveWindowCaptureService& { throw std::logic_error("no capture in the benchmarks"); }};
    std::shared_ptr<search::LiveHiddenAssetsRepository> hidden =
        std::make_shared<search::LiveHiddenAssetsRepository>(cache);
    NotificationCenter notifications;
    std::unique_ptr<search::SearchEngine> engine;

    BenchSearchEngine() {
        blockingWait(cache.ensureInitialized());
        search::SearchEngine::Dependencies dependencies{
            std::make_shared<search::LiveSearchMetadataProvider>(ocr, queries, contexts),
            std::make_shared<NoSemanticSearch>(),
            std::make_shared<NoVisualSearch>(),
            hidden,
            std::make_shared<NoLowOCRBackfill>(),
            std::make_shared<RefusingSearchLease>(),
            std::make_shared<search::LiveDuplicateSignaturesProvider>(cache),
            nullptr};
        engine = std::make_unique<search::SearchEngine>(dependencies, notifications);
    }
    ~BenchSearchEngine() {
        engine.reset();
        // The engine's last reads pass through the store's thread; their resumptions run here.
        for (int round = 0; round < 3; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            blockingWait(cache.allKeys(SQLiteOCRTextCache::tableName));
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
        }
    }
};

} // namespace glimmerdeck::bench
