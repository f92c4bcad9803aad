#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace glimmerdeck::mcp {

// Standard Base64 (RFC 4648 alphabet, '=' padding), one line: no line breaks however long.
std::string encodeBase64(std::span<const std::uint8_t> bytes);

} // namespace glimmerdeck::mcp
