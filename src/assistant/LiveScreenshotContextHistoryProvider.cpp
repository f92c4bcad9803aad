/*
 * Offers the ledger's plain calls as coroutines; neither body awaits anything, so the ledger is
 * used on whichever thread runs the coroutine.
 */
#include "assistant/LiveScreenshotContextHistoryProvider.h"

namespace glimmerdeck::assistant {

QCoro::Task<QSet<QString>> LiveScreenshotContextHistoryProvider::recentlyReturnedAssetIds(QDateTime now) {
    QSet<QString> ids = m_ledger.recentlyReturnedAssetIds(now);
    co_return ids;
}

QCoro::Task<> LiveScreenshotContextHistoryProvider::recordReturned(QStringList assetIds, QDateTime now) {
    m_ledger.recordReturned(assetIds, now);
    co_return;
}

} // namespace glimmerdeck::assistant
