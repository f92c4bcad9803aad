/*
 * Joins path and reason into one description, such as "$.limit: is required", and keeps both parts
 * for separate use.
 */
#include "assistant/MCPToolSchemaValidationError.h"

#include <utility>

namespace glimmerdeck::assistant {

// The base is built first, while both strings are still whole; only then are they moved.
MCPToolSchemaValidationError::MCPToolSchemaValidationError(std::string path, std::string reason)
    : GlimmerdeckError(QString::fromStdString(path + ": " + reason)), m_path(std::move(path)),
      m_reason(std::move(reason)) {}

} // namespace glimmerdeck::assistant
