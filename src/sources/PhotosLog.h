#pragma once

#include <QString>

#include <source_location>

namespace glimmerdeck::sources::PhotosLog {

// The Photos services' lines, in the library category. A screenshot is named "photos://" + its local
// identifier, which is an opaque id, never a file name.
void debug(const QString& message, std::source_location location = std::source_location::current());
void warning(const QString& message, std::source_location location = std::source_location::current());
// Also reported to crash reporting.
void error(const QString& message, std::source_location location = std::source_location::current());

} // namespace glimmerdeck::sources::PhotosLog
