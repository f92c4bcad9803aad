/*
 * Keeps one set of ids behind a mutex held through each call.
 */
#include "processing/AssetSkipRegistry.h"

namespace glimmerdeck::processing {

bool AssetSkipRegistry::contains(const QString& assetId) const {
    std::lock_guard lock(m_mutex);
    return m_assetIDs.contains(assetId);
}

qsizetype AssetSkipRegistry::unite(const QSet<QString>& assetIds) {
    std::lock_guard lock(m_mutex);
    m_assetIDs.unite(assetIds);
    return m_assetIDs.size();
}

// The copy is made under the lock, and a later unite or clear does not change it.
QSet<QString> AssetSkipRegistry::snapshot() const {
    std::lock_guard lock(m_mutex);
    return m_assetIDs;
}

void AssetSkipRegistry::clear() {
    std::lock_guard lock(m_mutex);
    m_assetIDs.clear();
}

} // namespace glimmerdeck::processing
