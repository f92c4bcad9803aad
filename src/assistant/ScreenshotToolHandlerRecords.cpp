#include "assistant/ScreenshotToolHandlerRecords.h"

namespace glimmerdeck::assistant {

QString rawValue(ScreenshotBatchFetchStatus status) {
    return status == ScreenshotBatchFetchStatus::success ? QStringLiteral("success") : QStringLiteral("not_found");
}

std::optional<ScreenshotBatchFetchStatus> screenshotBatchFetchStatusFromRawValue(const QString& raw) {
    if (raw == QLatin1String("success")) return ScreenshotBatchFetchStatus::success;
    if (raw == QLatin1String("not_found")) return ScreenshotBatchFetchStatus::notFound;
    return std::nullopt;
}

} // namespace glimmerdeck::assistant
