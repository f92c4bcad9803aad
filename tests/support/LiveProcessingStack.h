#pragma once

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "analysis/SigLIP2EmbeddingService.h"
#include "core/AsyncSemaphore.h"
#include "core/ModelInferenceCoordinator.h"
#include "core/Settings.h"
#include "engines/inference/TinyGguf.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "library/SQLiteRepositories.h"
#include "processing/AssetEligibility.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "processing/ScreenshotProcessingDependencies.h"
#include "vectors/ChromaEmbeddingStore.h"
#include "vectors/SemanticSearchService.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace glimmerdeck::fixtures {

// The services the processing pipeline runs on in the app, built for real in one folder: the cache
// database, text recognition, the query service, the vector store, semantic search with a small
// generated text-embedding model, SigLIP 2 with a small generated image encoder, duplicate reuse over
// its live parts and the permanent-failure registry on its own settings file. Only the services of
// later subsystems are stand-ins: the capture context notes whom it was asked about, and the
// core-processing window counts its openings.
//
// Main thread; the folder must outlive the stack. No test framework, so the benchmarks use it too.
class LiveProcessingStack {
public:
    // Remembers whom the query service asked to capture a context for.
    class RecordingCaptureContext final : public library::CaptureContextStore {
    public:
        QStringList captured;
        QCoro::Task<> captureContext(QString assetId, std::optional<QDateTime>) override;
        QCoro::Task<> removeContext(QString) override;
    };

    // Opens windows with increasing tokens; closing one changes nothing.
    class CountingCoreProcessingLifecycle final : public processing::CoreProcessingLifecycle {
    public:
        int opened = 0;
        QCoro::Task<std::int64_t> begin() override;
        QCoro::Task<> end(std::int64_t token, QList<library::ScreenshotSource> screenshots) override;
    };

    struct Options {
        // The recogniser behind the text-recognition service.
        std::shared_ptr<TextRecognizer> recognizer = OCRProcessor::defaultRecognizer();
        // Whether the SigLIP 2 model files count as usable (the encoder is generated either way).
        bool siglipUsable = true;
        // The generated text-embedding model, and the threads it computes on (0: every core, as in the app).
        inference::Qwen3EmbeddingShape textEmbeddingShape = inference::Qwen3EmbeddingShape::fullWidth();
        int textEmbeddingThreads = 0;
    };

    explicit LiveProcessingStack(QString folder);
    LiveProcessingStack(QString folder, Options options);
    ~LiveProcessingStack();
    LiveProcessingStack(const LiveProcessingStack&) = delete;
    LiveProcessingStack& operator=(const LiveProcessingStack&) = delete;

    // Whether the SigLIP 2 model files count as usable from now on.
    void setSiglipUsable(bool usable) { m_siglipUsable = usable; }

    // The app's record over these services: always online, models ready, and processing allowed once
    // onboarding is marked complete in `settings`. The stack must outlive the record.
    processing::ScreenshotProcessingDependencies dependencies(processing::AssetEligibility eligibility);
    // Nothing skip-listed, the Photos library on, files with a recorded permanent failure skipped
    // while they stay unchanged.
    processing::AssetEligibility eligibility();

    library::ImageLoadingContext imageLoading() { return {nullptr, nullptr, &m_decodeLimiter}; }
    // The recognised text stored for the asset.
    std::optional<QString> ocrRow(const QString& assetId);

private:
    QString path(const QString& relative) const;
    SemanticSearchService::Dependencies semanticDependencies(const Options& options);
    SigLIP2EmbeddingService::Dependencies siglipDependencies();

    const QString m_folder;
    bool m_siglipUsable;
    AsyncSemaphore m_decodeLimiter{library::ImageLoadingContext::decodePermits};
    ModelInferenceCoordinator m_coordinator;

public:
    // Built in this order, after the members above.
    const std::shared_ptr<RecordingCaptureContext> captureContext = std::make_shared<RecordingCaptureContext>();
    const std::shared_ptr<CountingCoreProcessingLifecycle> coreProcessing =
        std::make_shared<CountingCoreProcessingLifecycle>();
    const std::shared_ptr<Settings> settings;
    library::SQLiteCacheService cache;
    const std::shared_ptr<SQLiteOCRTextCache> ocrTexts;
    OCRService ocr;
    library::QueryService query;
    ChromaEmbeddingStore store;
    SemanticSearchService semanticSearch;
    std::unique_ptr<SigLIP2EmbeddingService> siglip; // goes first, with a turn for its cancelled idle unload
    library::SQLitePhotosRepository photosRepository;
    const std::shared_ptr<processing::PersistentCustomAssetFailureRegistry> failureRegistry;
};

} // namespace glimmerdeck::fixtures
