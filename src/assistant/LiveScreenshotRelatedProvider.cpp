#include "assistant/LiveScreenshotRelatedProvider.h"

#include "search/RelatedScreenshotsService.h"
#include "vectors/ChromaEmbeddingStore.h"

namespace glimmerdeck::assistant {

QCoro::Task<ScreenshotRelatedProviding::Matches>
LiveScreenshotRelatedProvider::relatedScreenshots(QString assetId, library::ScreenshotSource source, QString mode, int limit) {
    bool hasStoredImageVector = false;
    if (mode == QLatin1StringView("auto")) hasStoredImageVector = !(co_await m_store.getVisualEmbedding(assetId)).empty();
    const Matching matching = matchingFor(mode, hasStoredImageVector);
    Matches matches{nameOf(matching), {}};
    switch (matching) {
    case Matching::visual: matches.assetIds = co_await m_related.findVisualMatches(assetId, source, limit); break;
    case Matching::semantic: matches.assetIds = co_await m_related.findSemanticMatches(assetId, limit); break;
    case Matching::combined:
        matches.assetIds = co_await m_related.findVisualThenSemanticMatches(assetId, source, limit);
        break;
    }
    co_return matches;
}

LiveScreenshotRelatedProvider::Matching LiveScreenshotRelatedProvider::matchingFor(const QString& mode,
                                                                                   bool hasStoredImageVector) {
    if (mode == QLatin1StringView("auto")) return hasStoredImageVector ? Matching::combined : Matching::semantic;
    if (mode == QLatin1StringView("visual")) return Matching::visual;
    if (mode == QLatin1StringView("semantic")) return Matching::semantic;
    return Matching::combined;
}

QString LiveScreenshotRelatedProvider::nameOf(Matching matching) {
    switch (matching) {
    case Matching::visual: return QStringLiteral("visual");
    case Matching::semantic: return QStringLiteral("semantic");
    case Matching::combined: break;
    }
    return QStringLiteral("combined");
}

} // namespace glimmerdeck::assistant
