#pragma once

#include "assistant/ScreenshotSearchStatusSnapshot.h"

#include <QCoroTask>

namespace glimmerdeck::assistant {

// Search readiness as the status tool and the search mode choice see it. Never fails: a failed read
// counts as false or 0.
class ScreenshotSearchStatusProviding {
public:
    virtual ~ScreenshotSearchStatusProviding() = default;
    virtual QCoro::Task<ScreenshotSearchStatusSnapshot> snapshot() = 0;
    // A stored text vector exists, or the text-embedding model is loaded.
    virtual QCoro::Task<bool> isSearchReady() = 0;
};

} // namespace glimmerdeck::assistant
