#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>

namespace glimmerdeck::assistant {

// The memory of which screenshots relevance-ranked context returned in the last 30 minutes, so that
// repeated calls surface fresh material. Memory only, one per process (shared()), common to every
// assistant connection. Entries at least 1800 s old are dropped whenever the ledger is used; there
// is no count limit. Each operation runs alone under the ledger's lock; a caller's read and its later
// write are two operations, so overlapping calls may both see an asset as fresh. Thread-safe.
class ContextDedupLedger {
public:
    static constexpr std::chrono::seconds retention{1800};

    static ContextDedupLedger& shared();

    // Prunes, then returns the ids that remain.
    QSet<QString> recentlyReturnedAssetIds(const QDateTime& now);
    // Prunes, then stamps every id with `now`, replacing an older time.
    void recordReturned(const QStringList& assetIds, const QDateTime& now);

private:
    void prune(const QDateTime& now);

    std::mutex m_mutex;
    QHash<QString, QDateTime> m_returnedAt;
};

} // namespace glimmerdeck::assistant
