#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>

namespace glimmerdeck::assistant {

// The assistant clients the app knows by name. Equality by case; hashing by raw value.
class KnownMCPClient {
public:
    enum Case { claudeDesktop, claudeCode, codex };

    constexpr KnownMCPClient(Case value) noexcept : m_case(value) {}

    // The cases in their order of iteration and of recognition.
    static const std::array<KnownMCPClient, 3>& allCases();
    // Exact, case-sensitive raw value ("claude-desktop", "claude-code", "codex").
    static std::optional<KnownMCPClient> fromRawValue(QStringView rawValue);
    // The case one of whose aliases equals `sanitizedLowercasedName` exactly.
    static std::optional<KnownMCPClient> matching(QStringView sanitizedLowercasedName);

    Case value() const noexcept { return m_case; }
    QString rawValue() const;
    QString displayName() const;
    QStringList aliases() const;

    friend constexpr bool operator==(KnownMCPClient, KnownMCPClient) = default;

private:
    Case m_case;
};

} // namespace glimmerdeck::assistant

template <>
struct std::hash<glimmerdeck::assistant::KnownMCPClient> {
    std::size_t operator()(glimmerdeck::assistant::KnownMCPClient client) const;
};
