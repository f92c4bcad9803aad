#pragma once

#include <exception>

namespace glimmerdeck::assistant {

// A tool argument that a handler cannot read. It names neither the argument nor the tool: the
// assistant sees the registry's generic failure text.
class MCPToolArgumentDecodingError : public std::exception {
public:
    enum class Case { missingRequiredValue, invalidValueType };

    static MCPToolArgumentDecodingError missingRequiredValue() {
        return MCPToolArgumentDecodingError(Case::missingRequiredValue);
    }
    static MCPToolArgumentDecodingError invalidValueType() {
        return MCPToolArgumentDecodingError(Case::invalidValueType);
    }

    Case errorCase() const noexcept { return m_case; }
    const char* what() const noexcept override {
        return m_case == Case::missingRequiredValue ? "missingRequiredValue" : "invalidValueType";
    }

    friend bool operator==(const MCPToolArgumentDecodingError& left,
                           const MCPToolArgumentDecodingError& right) noexcept {
        return left.m_case == right.m_case;
    }

private:
    explicit MCPToolArgumentDecodingError(Case errorCase) : m_case(errorCase) {}

    Case m_case;
};

} // namespace glimmerdeck::assistant
