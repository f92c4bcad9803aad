#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

namespace glimmerdeck::assistant {

// Capture dates by asset id. A verified map (ScreenshotService::verifyCaptureDates) holds a date for
// every id that was asked for.
using CaptureDateMap = QHash<QString, QDateTime>;

} // namespace glimmerdeck::assistant
