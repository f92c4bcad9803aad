// The index rebuilt after a store found itself damaged: what the lost store held is admitted again,
// and the status line names the rebuild with its progress until that work has drained.
#include "processing/ScreenshotStateMachine.h"

#include "processing/ProcessingLog.h"

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

void ScreenshotStateMachine::handleStoreDamage(DamagedStore store) {
    beginIndexRebuild(store == DamagedStore::cacheDatabase ? QStringLiteral("the cache database was damaged")
                                                           : QStringLiteral("the vector store was damaged"));
    // Before the startup pass, that pass reads the new store and admits what it lacks.
    if (!m_isStartupReconciled) return;
    if (store == DamagedStore::vectorStore) {
        m_vectorBackfilled = {};
        startVectorBackfillIfReady();
        return;
    }
    // Every processed marker went with the database, so everything done is done again.
    QSet<QString> done = m_ledger->processedAssetIDs;
    done.unite(m_ledger->knownEmbeddingIDs);
    QStringList ids(done.cbegin(), done.cend());
    ids.sort();
    ScreenshotAssetSet again;
    for (const QString& id : std::as_const(ids)) {
        if (const std::optional<library::ScreenshotSource> source = library::ScreenshotSource::fromAssetId(id)) again.append(*source);
    }
    m_vectorBackfilled = {};
    const qsizetype added = readmitProcessedAssets(again);
    Log::debug(QStringLiteral("StateMachine: Re-queued %1 asset(s) after the cache database was rebuilt").arg(added));
    if (m_currentState.kind == State::Case::ready || m_currentState.kind == State::Case::idle) processAnyPendingAssets();
}

void ScreenshotStateMachine::beginIndexRebuild(const QString& why) {
    if (!m_isRebuildingIndex) {
        m_isRebuildingIndex = true;
        m_hasRebuildRun = m_currentState.isProcessing(); // a run under way ends what it took
        m_indexRebuildStatus = QStringLiteral("Rebuilding the index…");
        Log::warning(QStringLiteral("StateMachine: Rebuilding the index: ") + why, AppLogger::Category::appLifecycle);
    }
    setStatus(m_indexRebuildStatus, QStringLiteral("Rebuilding the index: ") + why);
}

void ScreenshotStateMachine::finishIndexRebuildIfDrained() {
    // Before the first run the screenshots to rebuild may still be on their way to the queue.
    if (!m_isRebuildingIndex || !m_hasRebuildRun || hasActiveWork()) return;
    m_isRebuildingIndex = false;
    m_indexRebuildStatus.clear();
    Log::info(QStringLiteral("StateMachine: The index is rebuilt"), AppLogger::Category::appLifecycle);
}

std::optional<QString> ScreenshotStateMachine::indexRebuildStatus() const {
    if (!m_isRebuildingIndex) return std::nullopt;
    return m_indexRebuildStatus;
}

} // namespace glimmerdeck::processing
