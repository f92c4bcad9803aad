#pragma once

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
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
#include <QThreadPool>

#include <memory>
#include <stdexcept>

namespace glimmerdeck::test {

class NoDescriptionSettings final : public library::VisualDescriptionRevisions {
public:
    QCoro::Task<> noteAssetRevision(QString) override { co_return; }
    QString settingsDigest() const override { return QStringLiteral("none"); }
};

// Lets the list go on the pool, as the live scheduler does on its own thread: it is as long as the library.
class NoLowOCRBackfill final : public search::LowOCRBackfillScheduling {
public:
    QCoro::Task<> requestBackfill(QList<library::ScreenshotSource> assets) override {
        Executor::pool().post([assets = std::move(assets)] {});
        co_return;
    }
};

// A real cache database at `databasePath` with the services the search engine's live metadata
// providers read through, its hidden marks and duplicate signatures; the services of the stages that
// need a model are the caller's. No test framework: the benchmarks build their engine on it too.
struct SearchCacheServices {
    explicit SearchCacheServices(const QString& databasePath,
                                 std::shared_ptr<library::VisualDescriptionRevisions> descriptionSettings =
                                     std::make_shared<NoDescriptionSettings>())
        : cache(databasePath), queries(cache, {nullptr, nullptr, std::move(descriptionSettings)}) {
        blockingWait(cache.ensureInitialized());
    }

    // Lets every read still running through the services end before they go: a context read waits on
    // the context service's thread for the store, and the store's and the thread's queues run in order,
    // so a read sent after them returns after them. Call it once the engine is gone.
    void drain() {
        for (int round = 0; round < 3; ++round) {
            glimmerdeck::Executor::sharedPool()->waitForDone();
            blockingWait(contexts.cachedContexts({QStringLiteral("drain")}));
            blockingWait(cache.allKeys(SQLiteOCRTextCache::tableName));
            for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }

    search::SearchEngine::Dependencies dependencies(std::shared_ptr<search::SemanticSearchProviding> semantic,
                                                    std::shared_ptr<search::VisualSearchProviding> visual,
                                                    std::shared_ptr<search::InteractiveSearchLeaseProviding> lease) {
        return {std::make_shared<search::LiveSearchMetadataProvider>(ocr, queries, contexts),
                std::move(semantic),
                std::move(visual),
                hidden,
                std::make_shared<NoLowOCRBackfill>(),
                std::move(lease),
                std::make_shared<search::LiveDuplicateSignaturesProvider>(cache),
                nullptr};
    }

    library::SQLiteCacheService cache;
    std::shared_ptr<SQLiteOCRTextCache> texts = std::make_shared<SQLiteOCRTextCache>(cache);
    OCRService ocr{texts};
    library::QueryService queries;
    sources::ScreenshotContextService contexts{
        cache, std::make_shared<sources::AppleScriptGlobalGuard>(),
        []() -> sources::ActiveWindowCaptureService& { throw std::logic_error("no window capture here"); }};
    std::shared_ptr<search::LiveHiddenAssetsRepository> hidden =
        std::make_shared<search::LiveHiddenAssetsRepository>(cache);
};

} // namespace glimmerdeck::test
