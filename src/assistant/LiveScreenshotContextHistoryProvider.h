#pragma once

#include "assistant/ContextDedupLedger.h"
#include "assistant/ScreenshotContextHistoryProviding.h"

namespace glimmerdeck::assistant {

// The memory of screenshots returned by relevance-ranked context: the process-wide ledger, or the
// one given (which must outlive the provider).
class LiveScreenshotContextHistoryProvider final : public ScreenshotContextHistoryProviding {
public:
    explicit LiveScreenshotContextHistoryProvider(ContextDedupLedger& ledger = ContextDedupLedger::shared())
        : m_ledger(ledger) {}

    QCoro::Task<QSet<QString>> recentlyReturnedAssetIds(QDateTime now) override;
    QCoro::Task<> recordReturned(QStringList assetIds, QDateTime now) override;

private:
    ContextDedupLedger& m_ledger;
};

} // namespace glimmerdeck::assistant
