/*
 * Maps a batch item's status to its JSON text; every value but `success` becomes "not_found".
 */
#include "assistant/ScreenshotToolHandlerRecords.h"

namespace glimmerdeck::assistant {

QString rawValue(ScreenshotBatchFetchStatus status) {
    return status == ScreenshotBatchFetchStatus::success ? QStringLiteral("success") : QStringLiteral("not_found");
}

} // namespace glimmerdeck::assistant
