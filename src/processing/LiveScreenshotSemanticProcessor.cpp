#include "processing/LiveScreenshotSemanticProcessor.h"

namespace glimmerdeck::processing {

QCoro::Task<bool> LiveScreenshotSemanticProcessor::isSemanticIndexingAvailable() {
    // The answer is the service's flag turned round: loading disabled gives false. It is asked
    // again on each call, so a later change is seen.
    co_return !(co_await m_service.isLoadingDisabled());
}

QCoro::Task<std::uint64_t> LiveScreenshotSemanticProcessor::currentTextWriteGeneration(QString assetId) {
    return m_embeddingStore.currentTextWriteGeneration(std::move(assetId));
}

QCoro::Task<TextEmbeddingWriteResult> LiveScreenshotSemanticProcessor::addScreenshotEmbedding(
    library::ScreenshotSource source, bool force, std::uint64_t expectedGeneration, CancellationToken token) {
    // `expectedGeneration` goes on unchanged; it is not compared with the store here.
    return m_service.addScreenshotEmbedding(std::move(source), force, expectedGeneration, std::move(token));
}

} // namespace glimmerdeck::processing
