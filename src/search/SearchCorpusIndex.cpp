/*
 * Maintains the asset registry, the id set derived from it and the current asset list. Single
 * registrations and removals touch the id set only when it exists; currentRegistryIDs builds it
 * from the registry's keys on first need, and replaceAssetRegistry installs both at once. Replaced
 * collections go to releaseOnPool, whereas reset clears everything in place.
 */
#include "search/SearchCorpusIndex.h"

#include "core/ReleaseOnPool.h"

#include <utility>

namespace glimmerdeck::search {

void SearchCorpusIndex::registerAsset(const library::ScreenshotSource& asset) {
    const QString id = asset.id();
    m_assetRegistry.insert(id, asset);
    // An absent set stays absent: currentRegistryIDs later reads all the keys, this one included.
    if (m_cachedAssetRegistryIDs) m_cachedAssetRegistryIDs->insert(id);
}

void SearchCorpusIndex::unregisterAsset(const QString& assetID) {
    m_assetRegistry.remove(assetID);
    if (m_cachedAssetRegistryIDs) m_cachedAssetRegistryIDs->remove(assetID);
}

void SearchCorpusIndex::setCurrentAssets(library::ScreenshotSourceSet assets) {
    if (assets.isSharedWith(m_currentAssets)) return;
    releaseOnPool(std::exchange(m_currentAssets, std::move(assets)));
}

void SearchCorpusIndex::replaceAssetRegistry(QHash<QString, library::ScreenshotSource> registry, QSet<QString> ids) {
    // The registry replaced may hold a whole library: the pool frees it.
    releaseOnPool(std::exchange(m_assetRegistry, std::move(registry)), std::exchange(m_cachedAssetRegistryIDs, std::move(ids)));
}

// The reference points into the cached set, so a later registration changes what the caller sees,
// and reset ends its life.
const QSet<QString>& SearchCorpusIndex::currentRegistryIDs() {
    if (!m_cachedAssetRegistryIDs) {
        QSet<QString> ids;
        ids.reserve(m_assetRegistry.size());
        for (auto it = m_assetRegistry.cbegin(); it != m_assetRegistry.cend(); ++it) ids.insert(it.key());
        m_cachedAssetRegistryIDs = std::move(ids);
    }
    return *m_cachedAssetRegistryIDs;
}

library::ScreenshotSourceSet SearchCorpusIndex::assetsForIDs(const QStringList& assetIDs) const {
    library::ScreenshotSourceSet assets;
    for (const QString& id : assetIDs) {
        const auto it = m_assetRegistry.constFind(id);
        // Ids the registry lacks are skipped, so the result can be shorter than the request.
        if (it != m_assetRegistry.cend()) assets.append(*it);
    }
    return assets;
}

void SearchCorpusIndex::reset() {
    if (m_dateCacheTask) m_dateCacheTask->cancel();
    m_dateCacheTask.reset();
    m_assetRegistry.clear();
    m_cachedAssetRegistryIDs.reset();
    m_currentAssets.clear();
    m_dateCache.clear();
    m_textIndex.clear();
    // Emptied rather than set to 0, because 0 is itself a valid generation.
    m_dateCacheBuiltForAssetGeneration.reset();
    m_dateCacheBuiltForAssetCount = 0;
    if (m_duplicateSignatureRefreshTask) m_duplicateSignatureRefreshTask->cancel();
    m_duplicateSignatureRefreshTask.reset();
    m_duplicateSignatureByAssetID.clear();
    m_pendingDuplicateSignatureAssetIDs.clear();
    m_assetGeneration = 0;
}

} // namespace glimmerdeck::search
