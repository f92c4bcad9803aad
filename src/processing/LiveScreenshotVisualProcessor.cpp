/*
 * Carries the steps of making an image's tile vectors to the two services that do them: the SigLIP
 * 2 service loads the encoder and embeds the tiles, and the vector store answers what exists,
 * gives the write generation and stores the result. Only the tile step does work of its own,
 * turning the encoder's pairs into the form the store takes.
 */
#include "processing/LiveScreenshotVisualProcessor.h"

namespace glimmerdeck::processing {

bool LiveScreenshotVisualProcessor::hasUsableArtifacts() { return m_hasUsableArtifacts(); }

QCoro::Task<bool> LiveScreenshotVisualProcessor::hasVisualEmbedding(QString assetId) {
    return m_embeddingStore.hasVisualEmbedding(std::move(assetId));
}

QCoro::Task<bool> LiveScreenshotVisualProcessor::ensureImageEncoderLoaded(CancellationToken token) {
    // Indexing never jumps the queue of the inference permit: searches come first.
    return m_service.ensureImageEncoderLoaded(false, std::move(token));
}

QCoro::Task<std::uint64_t> LiveScreenshotVisualProcessor::currentVisualWriteGeneration(QString assetId) {
    return m_embeddingStore.currentVisualWriteGeneration(std::move(assetId));
}

QCoro::Task<std::vector<TileVector>> LiveScreenshotVisualProcessor::tileEmbeddings(QImage image,
                                                                                    CancellationToken token) {
    TileVectors tiles = co_await m_service.embedImageTiles(std::move(image), std::move(token));
    // The pairs are repacked in the order the encoder gave them, so three tiles give three
    // variants and an empty result gives an empty list. An exception from the encoder leaves
    // before this point, and no partial list is returned.
    std::vector<TileVector> variants;
    variants.reserve(tiles.size());
    for (auto& [suffix, embedding] : tiles) variants.push_back(TileVector{std::move(suffix), std::move(embedding)});
    co_return variants;
}

QCoro::Task<bool> LiveScreenshotVisualProcessor::addVisualEmbeddingVariants(QString assetId, std::vector<TileVector> tiles,
                                                                            std::uint64_t expectedGeneration) {
    return m_embeddingStore.addVisualEmbeddingVariants(std::move(assetId), std::move(tiles), expectedGeneration);
}

} // namespace glimmerdeck::processing
