#pragma once

#include "core/GlimmerdeckError.h"

#include <string>

namespace glimmerdeck::assistant {

// The first place where a JSON value breaks its schema: a path such as $.assetIds[2] and one of the
// validator's reason texts, possibly followed by a bound.
class MCPToolSchemaValidationError : public GlimmerdeckError {
public:
    MCPToolSchemaValidationError(std::string path, std::string reason);

    const std::string& path() const noexcept { return m_path; }
    const std::string& reason() const noexcept { return m_reason; }

    friend bool operator==(const MCPToolSchemaValidationError& left, const MCPToolSchemaValidationError& right) {
        return left.m_path == right.m_path && left.m_reason == right.m_reason;
    }

private:
    std::string m_path;
    std::string m_reason;
};

} // namespace glimmerdeck::assistant
