#pragma once

#include <QString>

#include <exception>
#include <source_location>
#include <stdexcept>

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

// "[SemanticSearch] " and the error's description, in the appLifecycle category; not reported to
// crash reporting.
void logSemanticSearchError(const std::exception& error, std::source_location location = std::source_location::current());
bool isCancellation(const std::exception_ptr& error);

// Carries an error of unknown type into the error texts, which take a std::exception.
struct DescribedError : std::runtime_error {
    explicit DescribedError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

} // namespace glimmerdeck::VectorsLog
