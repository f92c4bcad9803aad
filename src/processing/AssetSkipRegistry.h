#pragma once

#include <QSet>
#include <QString>

#include <mutex>

namespace glimmerdeck::processing {

// The asset ids that must not be processed because their screenshots were deleted or their folder
// removed. The state machine changes it on the main thread while the processing service asks it from
// its own context, so every operation takes the lock for exactly one set operation: a reader sees the
// set before or after a concurrent change, never half of one.
class AssetSkipRegistry {
public:
    bool contains(const QString& assetId) const;
    // The size after the union (it does not grow for ids already present).
    qsizetype unite(const QSet<QString>& assetIds);
    QSet<QString> snapshot() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QSet<QString> m_assetIDs;
};

} // namespace glimmerdeck::processing
