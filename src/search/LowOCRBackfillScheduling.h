#pragma once

#include "library/ScreenshotSource.h"

#include <QList>

#include <QCoroTask>

namespace glimmerdeck::search {

// Asks for visual descriptions of screenshots that hold little text.
class LowOCRBackfillScheduling {
public:
    virtual ~LowOCRBackfillScheduling() = default;
    virtual QCoro::Task<> requestBackfill(QList<library::ScreenshotSource> assets) = 0;
};

} // namespace glimmerdeck::search
