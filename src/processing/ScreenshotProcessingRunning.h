#pragma once

#include "core/CancellationToken.h"
#include "library/ScreenshotSource.h"
#include "processing/ProcessingPreflightResult.h"
#include "processing/ProcessingPreflightSnapshot.h"
#include "processing/ScreenshotProcessingService.h"

#include <QCoroTask>
#include <QList>

namespace glimmerdeck::processing {

// What the state machine's processing runs need of the pipeline: the filter that runs before a
// batch and the batch itself. Both are awaited on the main thread and never throw.
class ScreenshotProcessingRunning {
public:
    virtual ~ScreenshotProcessingRunning() = default;
    virtual QCoro::Task<ProcessingPreflightResult> preflight(QList<library::ScreenshotSource> assets,
                                                             ProcessingPreflightSnapshot snapshot,
                                                             CancellationToken token) = 0;
    virtual QCoro::Task<ScreenshotProcessingService::ProcessingResult> process(
        QList<library::ScreenshotSource> assets, ScreenshotProcessingService::Options options, CancellationToken token) = 0;
};

} // namespace glimmerdeck::processing
