#pragma once

#include <exception>

namespace glimmerdeck::assistant {

// A tool result that must be a JSON object and is not one. The assistant sees the registry's
// generic failure text.
class MCPToolOutputError : public std::exception {
public:
    enum class Case { expectedObject };

    static MCPToolOutputError expectedObject() { return MCPToolOutputError(); }

    Case errorCase() const noexcept { return Case::expectedObject; }
    const char* what() const noexcept override { return "expectedObject"; }

    friend bool operator==(const MCPToolOutputError&, const MCPToolOutputError&) noexcept { return true; }
};

} // namespace glimmerdeck::assistant
