/*
 * Gives tests a real SQLite store in a temporary folder together with the services that read and
 * write it. A derived fixture calls openStore first, then makeMetadataProvider, which dereferences
 * the pointers that openStore sets.
 */
#pragma once

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "search/LiveSearchMetadataProvider.h"
#include "sources/ScreenshotContextService.h"
#include "support/EventLoopWait.h"
#include "support/SearchCacheServices.h"
#include "support/TempRoot.h"

#include <memory>

namespace glimmerdeck::search::test {

// A real cache store in the test's temporary root with the services the live metadata provider reads
// through: recognised texts, the query service (descriptions) and the capture contexts.
class LiveMetadataStoreTest : public glimmerdeck::test::TempRootTest {
protected:
    // The raw pointers refer into the object that services owns, so they are valid only until
    // services is reset or openStore runs again.
    void openStore(std::shared_ptr<library::VisualDescriptionRevisions> descriptionSettings) {
        services = std::make_unique<glimmerdeck::test::SearchCacheServices>(path(QStringLiteral("screenshot_cache.sqlite")),
                                                                            std::move(descriptionSettings));
        cache = &services->cache;
        texts = services->texts;
        ocr = &services->ocr;
        queries = &services->queries;
        contexts = &services->contexts;
    }
    std::shared_ptr<LiveSearchMetadataProvider> makeMetadataProvider() {
        return std::make_shared<LiveSearchMetadataProvider>(*ocr, *queries, *contexts);
    }
    // Background work is drained first because it may still be using the services; only then are
    // they released, and the base class cleans up last.
    void TearDown() override {
        glimmerdeck::test::drainBackgroundWork();
        texts.reset();
        services.reset();
        TempRootTest::TearDown();
    }

    std::unique_ptr<glimmerdeck::test::SearchCacheServices> services;
    // The services', for short.
    library::SQLiteCacheService* cache = nullptr;
    // A shared owner of its own, so TearDown has to reset it as well as services to let go of the
    // cache.
    std::shared_ptr<SQLiteOCRTextCache> texts;
    OCRService* ocr = nullptr;
    library::QueryService* queries = nullptr;
    sources::ScreenshotContextService* contexts = nullptr;
};

} // namespace glimmerdeck::search::test
