#pragma once

#include "assistant/CaptureDateMap.h"
#include "assistant/OverlapCandidate.h"
#include "assistant/RetrievalCandidate.h"
#include "library/ScreenshotInfo.h"
#include "sources/ScreenshotContext.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace glimmerdeck::assistant {

// The cached facts about screenshots. Never fails: a failed read gives nothing (an empty map).
class ScreenshotMetadataProviding {
public:
    virtual ~ScreenshotMetadataProviding() = default;
    // The cached recognised text; an empty text gives nothing.
    virtual QCoro::Task<std::optional<QString>> ocrText(QString assetId) = 0;
    virtual QCoro::Task<std::optional<library::ScreenshotInfo>> cachedInfo(QString assetId) = 0;
    virtual QCoro::Task<std::optional<sources::ScreenshotContext>> captureContext(QString assetId) = 0;
    // The cache's asset-dates table, read afresh.
    virtual QCoro::Task<CaptureDateMap> captureDates() = 0;
    // The topic tokens each candidate holds as whole words, one entry per candidate in its order.
    virtual QCoro::Task<QList<OverlapCandidate>> overlapCandidates(QList<RetrievalCandidate> candidates,
                                                                   QStringList tokens) = 0;
};

} // namespace glimmerdeck::assistant
