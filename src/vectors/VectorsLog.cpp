#include "vectors/VectorsLog.h"

#include "core/GlimmerdeckError.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"

#include <exception>

namespace glimmerdeck::VectorsLog {

using Category = LoggingConfig::Category;

void logDebug(const QString& message, std::source_location location) {
    AppLogger::debug(message, Category::searchIndexing, location);
}

void logWarning(const QString& message, std::source_location location) {
    AppLogger::warning(message, Category::searchIndexing, location);
}

void logError(const QString& message, std::source_location location) {
    AppLogger::log(LoggingConfig::LogLevel::error, message, Category::searchIndexing, true, std::nullopt, location);
}

QString assetToken(const QString& assetId) { return LogPrivacyRedactor::stableToken(assetId, QStringLiteral("asset")); }

QString describeCurrent() { return describe(std::current_exception()); }

} // namespace glimmerdeck::VectorsLog
