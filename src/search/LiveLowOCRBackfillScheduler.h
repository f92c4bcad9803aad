#pragma once

#include "search/LowOCRBackfillScheduling.h"

namespace glimmerdeck::search {

// Schedules no backfill: this build has no visual-description service to hand screenshots to.
class LiveLowOCRBackfillScheduler final : public LowOCRBackfillScheduling {
public:
    QCoro::Task<> requestBackfill(QList<library::ScreenshotSource> assets) override;
};

} // namespace glimmerdeck::search
