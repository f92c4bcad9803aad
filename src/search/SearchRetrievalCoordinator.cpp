#include "search/SearchRetrievalCoordinator.h"

namespace glimmerdeck::search {

// Placeholder bodies, replaced by the retrieval coordinator's implementation.
SearchRetrievalCoordinator::SearchRetrievalCoordinator(SearchCorpusIndex& corpusIndex, SearchMetadataCache& metadataCache,
                                                       SearchMetadataProviding& metadata,
                                                       SemanticSearchProviding& semantic, VisualSearchProviding& visual)
    : m_corpusIndex(corpusIndex), m_metadataCache(metadataCache), m_metadata(metadata), m_semantic(semantic),
      m_visual(visual) {}
SearchRetrievalCoordinator::~SearchRetrievalCoordinator() = default;
QCoro::Task<library::ScreenshotSourceSet>
SearchRetrievalCoordinator::semanticSearchWithLexicalGate(QString, int, std::optional<QList<library::ScreenshotSource>>,
                                                          CancellationToken) {
    co_return library::ScreenshotSourceSet();
}
QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
SearchRetrievalCoordinator::semanticCandidates(QString, int, std::optional<QList<library::ScreenshotSource>>,
                                               CancellationToken) {
    co_return QList<std::pair<library::ScreenshotSource, std::optional<float>>>();
}
void SearchRetrievalCoordinator::queueSemanticRegistration(const QList<library::ScreenshotSource>&) {}
void SearchRetrievalCoordinator::performFullSemanticRegistration(const library::ScreenshotSourceSet&) {}
void SearchRetrievalCoordinator::requestSigLIP2WarmupIfNeeded() {}
void SearchRetrievalCoordinator::reset() {}

} // namespace glimmerdeck::search
