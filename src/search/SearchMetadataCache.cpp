#include "search/SearchMetadataCache.h"

#include "search/SearchCorpusIndex.h"

#include <algorithm>

namespace glimmerdeck::search {

// Placeholder bodies, replaced by the metadata cache's implementation.
SearchMetadataCache::SearchMetadataCache(SearchCorpusIndex& corpusIndex, SearchMetadataProviding& metadata,
                                         std::shared_ptr<LaunchTimingMarking> launchTiming,
                                         std::function<qsizetype()> pendingSemanticRegistrations)
    : m_corpusIndex(corpusIndex), m_metadata(metadata), m_launchTiming(std::move(launchTiming)),
      m_pendingSemanticRegistrations(std::move(pendingSemanticRegistrations)) {}
SearchMetadataCache::~SearchMetadataCache() = default;
qsizetype SearchMetadataCache::cap() const {
    return std::clamp<qsizetype>(static_cast<qsizetype>(m_corpusIndex.currentAssets().size()), 1500, 25000);
}
SearchMetadataCache::PreparedTexts SearchMetadataCache::prepareTextIndexUpdates(const QHash<QString, QString>&) {
    return {};
}
void SearchMetadataCache::ingestOCRTexts(const QHash<QString, QString>&, const QList<TextIndexUpdate>&) {}
qsizetype SearchMetadataCache::indexCachedOCRTexts(const QStringList&) { return 0; }
void SearchMetadataCache::recordAccess(const QStringList&, QStringList&) {}
void SearchMetadataCache::trimCache(QHash<QString, QString>&, QStringList&, qsizetype) {}
void SearchMetadataCache::trimSearchCaches() {}
void SearchMetadataCache::refreshTextIndex(const library::ScreenshotSourceSet&) {}
void SearchMetadataCache::refreshDescriptionCache(const library::ScreenshotSourceSet&) {}
void SearchMetadataCache::reset() {}
void SearchMetadataCache::logMemoryAudit(const QString&) const {}
void SearchMetadataCache::invalidateMetadata(const std::optional<QStringList>&) {}
bool SearchMetadataCache::isDescriptionWriteStale(const QString&, std::uint64_t) const { return false; }
void SearchMetadataCache::invalidateOCRTexts(const std::optional<QStringList>&) {}
bool SearchMetadataCache::isOCRTextWriteStale(const QString&, std::uint64_t) const { return false; }

} // namespace glimmerdeck::search
