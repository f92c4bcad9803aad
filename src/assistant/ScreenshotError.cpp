#include "assistant/ScreenshotError.h"

namespace glimmerdeck::assistant {

ScreenshotError ScreenshotError::invalidDateQuery() {
    return ScreenshotError(Code::invalidDateQuery, QStringLiteral("Invalid date query"));
}

ScreenshotError ScreenshotError::notFound() {
    return ScreenshotError(Code::notFound, QStringLiteral("Screenshot not found"));
}

ScreenshotError ScreenshotError::captureDateUnavailable() {
    return ScreenshotError(Code::captureDateUnavailable, QStringLiteral("Screenshot capture date unavailable"));
}

} // namespace glimmerdeck::assistant
