#pragma once

#include <QString>

#include <source_location>

namespace glimmerdeck::VectorsLog {

// The vector side's lines, in the searchIndexing category; each names its caller's location.
void logDebug(const QString& message, std::source_location location = std::source_location::current());
void logWarning(const QString& message, std::source_location location = std::source_location::current());
// Also reported to crash reporting.
void logError(const QString& message, std::source_location location = std::source_location::current());

// Asset ids are often file paths: lines name them by a stable token only.
QString assetToken(const QString& assetId);
// The error being handled, described for a log line.
QString describeCurrent();

} // namespace glimmerdeck::VectorsLog
