#include "search/SearchEngine.h"

namespace glimmerdeck::search {

// Placeholder bodies, replaced by the engine's implementation.
SearchEngine::SearchEngine(Dependencies dependencies, NotificationCenter& notifications)
    : m_dependencies(std::move(dependencies)),
      m_metadataCache(std::make_unique<SearchMetadataCache>(
          m_corpusIndex, *m_dependencies.metadata, m_dependencies.launchTiming,
          [this] { return m_retrievalCoordinator ? m_retrievalCoordinator->pendingSemanticRegistrationAssets.size() : 0; })),
      m_retrievalCoordinator(std::make_unique<SearchRetrievalCoordinator>(
          m_corpusIndex, *m_metadataCache, *m_dependencies.metadata, *m_dependencies.semantic, *m_dependencies.visual)) {
    installObservers(notifications);
}
SearchEngine::~SearchEngine() = default;
void SearchEngine::installObservers(NotificationCenter&) {}
void SearchEngine::markLaunchPhase(LaunchPhase phase, std::optional<qint64> count) const {
    if (m_dependencies.launchTiming) m_dependencies.launchTiming->mark(phase, count);
}
QCoro::Task<library::SearchResult> SearchEngine::makeSearchResult(library::ScreenshotSource asset) {
    co_return library::SearchResult{std::move(asset), std::nullopt, std::nullopt, std::nullopt, 1.0, 0};
}
void SearchEngine::resetMetadataCache() { m_metadataCache->reset(); }
void SearchEngine::resetRetrievalCoordinator() { m_retrievalCoordinator->reset(); }
void SearchEngine::resetCorpusIndex() { m_corpusIndex.reset(); }
QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
SearchEngine::semanticCandidates(QString query, int limit, std::optional<QList<library::ScreenshotSource>> restrictTo) {
    co_return co_await m_retrievalCoordinator->semanticCandidates(std::move(query), limit, std::move(restrictTo));
}

} // namespace glimmerdeck::search
