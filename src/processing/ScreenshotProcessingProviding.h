#pragma once

#include "core/CancellationToken.h"
#include "library/ScreenshotSource.h"
#include "processing/ScreenshotProcessingService.h"

#include <QCoroTask>
#include <QList>

namespace glimmerdeck::processing {

// Runs one batch of screenshots.
class ScreenshotProcessingProviding {
public:
    virtual ~ScreenshotProcessingProviding() = default;
    // The batch's result and, when the batch opened the core-processing window, its token. Never throws.
    virtual QCoro::Task<ScreenshotProcessingService::BatchResult> processScreenshots(
        QList<library::ScreenshotSource> screenshots, CancellationToken token) = 0;
};

} // namespace glimmerdeck::processing
