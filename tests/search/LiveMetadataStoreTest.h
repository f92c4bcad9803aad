#pragma once

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "library/LibraryServiceHooks.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "search/LiveSearchMetadataProvider.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/ScreenshotContextService.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <memory>
#include <stdexcept>

namespace glimmerdeck::search::test {

// A real cache store in the test's temporary root with the services the live metadata provider reads
// through: recognised texts, the query service (descriptions) and the capture contexts.
class LiveMetadataStoreTest : public glimmerdeck::test::TempRootTest {
protected:
    void openStore(std::shared_ptr<library::VisualDescriptionRevisions> descriptionSettings) {
        cache = std::make_unique<library::SQLiteCacheService>(path(QStringLiteral("screenshot_cache.sqlite")));
        blockingWait(cache->ensureInitialized());
        texts = std::make_shared<SQLiteOCRTextCache>(*cache);
        ocr = std::make_unique<OCRService>(texts);
        queries = std::make_unique<library::QueryService>(
            *cache, library::QueryService::Services{nullptr, nullptr, std::move(descriptionSettings)});
        contexts = std::make_unique<sources::ScreenshotContextService>(
            *cache, std::make_shared<sources::AppleScriptGlobalGuard>(),
            []() -> sources::ActiveWindowCaptureService& { throw std::logic_error("no capture in these tests"); });
    }
    std::shared_ptr<LiveSearchMetadataProvider> makeMetadataProvider() {
        return std::make_shared<LiveSearchMetadataProvider>(*ocr, *queries, *contexts);
    }
    void TearDown() override {
        glimmerdeck::test::drainBackgroundWork();
        contexts.reset();
        queries.reset();
        ocr.reset();
        texts.reset();
        cache.reset();
        TempRootTest::TearDown();
    }

    std::unique_ptr<library::SQLiteCacheService> cache;
    std::shared_ptr<SQLiteOCRTextCache> texts;
    std::unique_ptr<OCRService> ocr;
    std::unique_ptr<library::QueryService> queries;
    std::unique_ptr<sources::ScreenshotContextService> contexts;
};

} // namespace glimmerdeck::search::test
