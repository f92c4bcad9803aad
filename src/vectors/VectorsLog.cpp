/*
 * Passes the vector code's messages to the application logger with a fixed category, and turns
 * asset ids and exceptions into loggable text. The location is forwarded explicitly, since
 * otherwise lines would not name the original caller.
 */
#include "vectors/VectorsLog.h"

#include "core/GlimmerdeckError.h"
#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"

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

// Call this only inside a catch handler; elsewhere there is no current exception to describe.
QString describeCurrent() { return describe(std::current_exception()); }

void logSemanticSearchError(const std::exception& error, std::source_location location) {
    AppLogger::log(LoggingConfig::LogLevel::error, QStringLiteral("[SemanticSearch] ") + describe(error),
                   Category::appLifecycle, false, std::nullopt, location);
}

// An exception_ptr can be inspected only by rethrowing it. The pointer must not be null, as
// rethrowing a null one is undefined.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace glimmerdeck::VectorsLog
