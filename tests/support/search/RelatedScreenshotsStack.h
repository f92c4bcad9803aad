#pragma once

#include "analysis/ImageCacheService.h"
#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "analysis/SigLIP2EmbeddingService.h"
#include "core/AppPaths.h"
#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"
#include "core/ModelInferenceCoordinator.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "engines/inference/TinyGguf.h"
#include "library/SQLiteCacheService.h"
#include "search/RelatedScreenshotsService.h"
#include "vectors/CacheEmbeddingBookkeeping.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace glimmerdeck::test {

// Generated once per process, as generating is slow: a text-embedding model of the app's width and a
// tiny SigLIP 2 image encoder, both with random weights.
inline const QString& relatedScreenshotsModelFolder() {
    static const QTemporaryDir dir;
    static const QString path = [] {
        const QString textFolder = QDir(dir.path()).filePath(TextEmbeddingProcessor::ModelContract::folderName());
        QDir().mkpath(textFolder);
        inference::writeQwen3EmbeddingModel(QDir(textFolder).filePath(QStringLiteral("model.gguf")).toStdString(),
                                            inference::Qwen3EmbeddingShape::fullWidth(), 7);
        inference::writeSigLIP2VisionModel(QDir(dir.path()).filePath(QStringLiteral("siglip-image.gguf")).toStdString(),
                                           inference::SigLIP2VisionShape::tiny(), 3);
        return dir.path();
    }();
    return path;
}

// The real related-screenshots service and everything it reads, over a cache database and a vector
// store in one folder: recognised text in the cache, the image cache, semantic search over the
// generated text model and SigLIP 2 over the generated image encoder. A fixture builds it in SetUp
// and tears it down before its temporary root goes.
class RelatedScreenshotsStack {
protected:
    // `engine` none: the store's own live vector database.
    void buildStack(const QString& folder, const AppPaths& paths, std::shared_ptr<EmbeddingVectorEngine> engine = {}) {
        const QDir root(folder);
        cache = std::make_unique<library::SQLiteCacheService>(root.filePath(QStringLiteral("screenshot_cache.sqlite")));
        blockingWait(cache->ensureInitialized());
        texts = std::make_shared<SQLiteOCRTextCache>(*cache);
        ocr = std::make_unique<OCRService>(texts, OCRProcessor::defaultRecognizer(), imageLoading());
        images = std::make_unique<ImageCacheService>(Clock::system(), imageLoading());

        ChromaEmbeddingStore::Dependencies storeDeps;
        storeDeps.persistentPath = root.filePath(QStringLiteral("chroma_data"));
        storeDeps.bookkeeping = std::make_shared<CacheEmbeddingBookkeeping>(*cache);
        storeDeps.prepareFolder = [](const QString& path) { QDir().mkpath(path); };
        storeDeps.engine = std::move(engine);
        store = std::make_unique<ChromaEmbeddingStore>(std::move(storeDeps));

        SemanticSearchService::Dependencies semanticDeps;
        semanticDeps.inferenceCoordinator = &coordinator;
        semanticDeps.store = store.get();
        semanticDeps.processor = std::make_shared<TextEmbeddingProcessor>(TextEmbeddingProcessor::Configuration{},
                                                                          paths, relatedScreenshotsModelFolder());
        semanticDeps.settings = std::make_shared<Settings>(root.filePath(QStringLiteral("settings.ini")));
        semanticDeps.cachedText = [texts = texts](QString assetId) { return texts->readText(std::move(assetId)); };
        semantic = std::make_unique<SemanticSearchService>(std::move(semanticDeps));

        SigLIP2EmbeddingService::Dependencies siglipDeps;
        siglipDeps.processorFactory = [] {
            SigLIP2EmbeddingProcessor::Configuration config;
            config.imageModelURL = QDir(relatedScreenshotsModelFolder()).filePath(QStringLiteral("siglip-image.gguf"));
            config.threads = 2;
            return std::make_shared<SigLIP2EmbeddingProcessor>(config);
        };
        siglipDeps.hasResolvableModelsCheck = [this] { return siglipUsable; };
        siglipDeps.inferenceCoordinator = &coordinator;
        siglipDeps.clock = std::make_shared<VirtualClock>();
        siglip = std::make_unique<SigLIP2EmbeddingService>(std::move(siglipDeps));

        service = std::make_shared<search::RelatedScreenshotsService>(search::RelatedScreenshotsService::Dependencies{
            store.get(), semantic.get(), ocr.get(), images.get(), siglip.get()});
    }

    // Whoever shares the service lets go of it first.
    void tearDownStack() {
        service.reset();
        siglip.reset();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(); // its cancelled idle unload ends
        semantic.reset();
        store.reset();
        images.reset();
        ocr.reset();
        texts.reset();
        cache.reset();
    }

    library::ImageLoadingContext imageLoading() { return {nullptr, nullptr, &decodeLimiter}; }

    // The image vectors of `id`'s tiles, as indexing stores them.
    void storeTiles(const QString& id, const std::vector<std::vector<float>>& vectors) {
        std::vector<TileVector> tiles;
        for (std::size_t i = 0; i < vectors.size(); ++i) tiles.push_back({QStringLiteral("t%1").arg(i), vectors[i]});
        const auto generation = blockingWait(store->currentVisualWriteGeneration(id));
        ASSERT_TRUE(blockingWait(store->addVisualEmbeddingVariants(id, std::move(tiles), generation)));
    }
    void recognize(const QString& id, const QString& text) { blockingWait(texts->writeText(text, id)); }
    // Stores the text and embeds it through semantic search, as indexing does.
    void indexText(const QString& id, const QString& text) {
        recognize(id, text);
        const auto generation = blockingWait(store->currentTextWriteGeneration(id));
        ASSERT_EQ(blockingWait(semantic->addScreenshotEmbedding(*library::ScreenshotSource::fromAssetId(id), false,
                                                                generation)),
                  TextEmbeddingWriteResult::stored);
    }

    AsyncSemaphore decodeLimiter{library::ImageLoadingContext::decodePermits};
    ModelInferenceCoordinator coordinator;
    bool siglipUsable = true;
    std::unique_ptr<library::SQLiteCacheService> cache;
    std::shared_ptr<SQLiteOCRTextCache> texts;
    std::unique_ptr<OCRService> ocr;
    std::unique_ptr<ImageCacheService> images;
    std::unique_ptr<ChromaEmbeddingStore> store;
    std::unique_ptr<SemanticSearchService> semantic;
    std::unique_ptr<SigLIP2EmbeddingService> siglip;
    std::shared_ptr<search::RelatedScreenshotsService> service;
};

} // namespace glimmerdeck::test
