#pragma once

#include "assistant/ScreenshotRelatedProviding.h"

namespace glimmerdeck {
class ChromaEmbeddingStore;
}
namespace glimmerdeck::search {
class RelatedScreenshotsService;
}

namespace glimmerdeck::assistant {

// Related screenshots from the related-screenshots service; in "auto" mode the vector store tells
// whether the screenshot has an image vector to match by. The two must outlive the provider.
class LiveScreenshotRelatedProvider final : public ScreenshotRelatedProviding {
public:
    enum class Matching { visual, semantic, combined };

    LiveScreenshotRelatedProvider(search::RelatedScreenshotsService& related, ChromaEmbeddingStore& store)
        : m_related(related), m_store(store) {}

    QCoro::Task<Matches> relatedScreenshots(QString assetId, library::ScreenshotSource source, QString mode,
                                            int limit) override;

    // The matching a lower-case mode asks for: "auto" combines visual and semantic matching when an
    // image vector is stored and matches semantically otherwise; "visual" and "semantic" are
    // themselves; anything else is combined.
    static Matching matchingFor(const QString& mode, bool hasStoredImageVector);
    static QString nameOf(Matching matching);

private:
    search::RelatedScreenshotsService& m_related;
    ChromaEmbeddingStore& m_store;
};

} // namespace glimmerdeck::assistant
