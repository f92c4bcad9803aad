/*
 * Maps between the client cases and their raw values, display names and aliases. Both lookups walk
 * allCases() and compare against the strings that the per-case methods return, so a case absent
 * from that array is never recognised.
 */
#include "assistant/KnownMCPClient.h"

#include <QHash>

namespace glimmerdeck::assistant {

const std::array<KnownMCPClient, 3>& KnownMCPClient::allCases() {
    // The array is kept by hand: a new case needs an entry here and a larger size in both
    // declarations.
    static constexpr std::array<KnownMCPClient, 3> cases{claudeDesktop, claudeCode, codex};
    return cases;
}

std::optional<KnownMCPClient> KnownMCPClient::fromRawValue(QStringView rawValue) {
    for (const KnownMCPClient client : allCases()) {
        if (client.rawValue() == rawValue) return client;
    }
    return std::nullopt;
}

// Compares without changing case, and the aliases are all lower-case, so the caller must
// lower-case the name first. No alias belongs to two cases, so the order does not affect the
// result at present.
std::optional<KnownMCPClient> KnownMCPClient::matching(QStringView sanitizedLowercasedName) {
    for (const KnownMCPClient client : allCases()) {
        for (const QString& alias : client.aliases()) {
            if (alias == sanitizedLowercasedName) return client;
        }
    }
    return std::nullopt;
}

QString KnownMCPClient::rawValue() const {
    switch (m_case) {
    case claudeDesktop: return QStringLiteral("claude-desktop");
    case claudeCode: return QStringLiteral("claude-code");
    // The last case leaves the switch for the return below it, which gives every path a value. A
    // new case without its own branch would end there too and take this raw value.
    case codex: break;
    }
    return QStringLiteral("codex");
}

QString KnownMCPClient::displayName() const {
    switch (m_case) {
    case claudeDesktop: return QStringLiteral("Claude Desktop");
    case claudeCode: return QStringLiteral("Claude Code");
    case codex: break;
    }
    return QStringLiteral("Codex");
}

// Each list includes the case's own raw value, so matching() accepts raw values as well.
QStringList KnownMCPClient::aliases() const {
    switch (m_case) {
    case claudeDesktop: return {QStringLiteral("claude-ai"), QStringLiteral("claude-desktop"), QStringLiteral("claude desktop")};
    case claudeCode: return {QStringLiteral("claude-code"), QStringLiteral("claude code")};
    case codex: break;
    }
    return {QStringLiteral("codex"),         QStringLiteral("codex-cli"),        QStringLiteral("codex cli"),
            QStringLiteral("codex-desktop"), QStringLiteral("codex desktop"),    QStringLiteral("codex mcp client"),
            QStringLiteral("codex-mcp-client")};
}

} // namespace glimmerdeck::assistant

std::size_t std::hash<glimmerdeck::assistant::KnownMCPClient>::operator()(
    glimmerdeck::assistant::KnownMCPClient client) const {
    return qHash(client.rawValue());
}
