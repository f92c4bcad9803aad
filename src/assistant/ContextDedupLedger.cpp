/*
 * Remembers when each asset id was last returned, in one mutex-guarded hash that is pruned before
 * every read or record.
 */
#include "assistant/ContextDedupLedger.h"

namespace glimmerdeck::assistant {

ContextDedupLedger& ContextDedupLedger::shared() {
    static ContextDedupLedger ledger;
    return ledger;
}

QSet<QString> ContextDedupLedger::recentlyReturnedAssetIds(const QDateTime& now) {
    std::lock_guard lock(m_mutex);
    prune(now);
    QSet<QString> ids;
    ids.reserve(m_returnedAt.size());
    for (auto it = m_returnedAt.cbegin(); it != m_returnedAt.cend(); ++it) ids.insert(it.key());
    return ids;
}

void ContextDedupLedger::recordReturned(const QStringList& assetIds, const QDateTime& now) {
    std::lock_guard lock(m_mutex);
    prune(now);
    for (const QString& id : assetIds) m_returnedAt.insert(id, now);
}

// The caller must already hold m_mutex, which is not recursive. At 12:00:00 the cutoff is
// 11:30:00: an entry stamped then goes, one from 11:30:01 stays.
void ContextDedupLedger::prune(const QDateTime& now) {
    const QDateTime cutoff = now.addSecs(-retention.count());
    m_returnedAt.removeIf([&](const auto& entry) { return entry.value() <= cutoff; });
}

} // namespace glimmerdeck::assistant
