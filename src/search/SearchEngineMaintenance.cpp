#include "search/SearchEngine.h"

namespace glimmerdeck::search {

// Placeholder bodies, replaced by the corpus maintenance implementation.
void SearchEngine::syncAssets(const library::ScreenshotSourceSet&) {}
void SearchEngine::applyAssetUpdate(const library::ScreenshotSourceSet&, const AssetChange&) {}
void SearchEngine::registerAssets(const library::ScreenshotSourceSet&) {}
void SearchEngine::removeAssetFromIndex(const QString&) {}
void SearchEngine::handleSearchMetadataChange(const std::optional<QStringList>&) {}
void SearchEngine::handleOCRTextChange(const std::optional<QStringList>&) {}
bool SearchEngine::isDescriptionWriteStale(const QString& assetID, std::uint64_t readEpoch) const {
    return m_metadataCache->isDescriptionWriteStale(assetID, readEpoch);
}
void SearchEngine::scheduleDuplicateSignatureRefresh(const QSet<QString>&) {}
QCoro::Task<> SearchEngine::ensureDateCache(library::ScreenshotSourceSet, std::uint64_t, CancellationToken) { co_return; }

} // namespace glimmerdeck::search
