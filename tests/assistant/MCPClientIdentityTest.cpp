/*
 * Checks how the name a client reports becomes an identity: it is cleaned and shortened, compared
 * with the aliases of the known clients, and used as the identity itself when none fits. Other
 * tests cover the trust identity, the lookups by raw value and alias, and the grouping of reported
 * names for display.
 */
#include "assistant/MCPClientDisplayEntry.h"
#include "assistant/MCPClientIdentity.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace glimmerdeck::assistant {
namespace {

const KnownMCPClient desktop = KnownMCPClient::claudeDesktop;
const KnownMCPClient code = KnownMCPClient::claudeCode;
const KnownMCPClient codex = KnownMCPClient::codex;

// An unknown client has its cleaned name as both identity and display name, with no known client
// set.
MCPClientIdentity unknown(const QString& name) { return {name, name, std::nullopt}; }

TEST(MCPClientIdentityTest, RecognisesKnownClientsByAlias) {
    const MCPClientIdentity claudeDesktop{"claude-desktop", "Claude Desktop", desktop};
    // Case and the kind or amount of whitespace do not matter, but the whole name has to match, so
    // a "-beta" suffix makes it unknown. An underscore does not stand for a space: "codex_cli" is
    // unknown although "Codex CLI" is recognised further down.
    const std::pair<QString, MCPClientIdentity> cases[] = {
        {"claude-ai", claudeDesktop},
        {"CLAUDE-Desktop", claudeDesktop},
        {"  Claude \t\n  DESKTOP \r\n", claudeDesktop},
        {QStringLiteral("claude\u2028desktop\u0085"), claudeDesktop},
        {"CODEX-MCP-CLIENT", {"codex", "Codex", codex}},
        {"Codex  MCP\tclient", {"codex", "Codex", codex}},
        {"codex-desktop", {"codex", "Codex", codex}},
        {"claude-code\n", {"claude-code", "Claude Code", code}},
        {"codex_cli", unknown("codex_cli")},
        {"claude-desktop-beta", unknown("claude-desktop-beta")},
    };
    for (const auto& [name, identity] : cases) {
        EXPECT_EQ(MCPClientIdentity::forClientName(name), identity) << name.toStdString();
    }
}

TEST(MCPClientIdentityTest, SanitisesNames) {
    const QString seventy(70, QLatin1Char('x'));
    const QString cut = QString(63, QLatin1Char('x')) + QChar(0x2026);
    // Whitespace, controls, format characters and unassigned code points turn into spaces, runs of
    // which shrink to one and vanish at the ends. The limit is 64 characters including the
    // ellipsis: 64 stay whole, while 65 become 63 plus the ellipsis.
    const std::pair<QString, QString> cases[] = {
        {"", "Unnamed MCP Client"},
        {QStringLiteral(" \t\n\r\u00A0\u0001\u200B\u2029"), "Unnamed MCP Client"},
        {QStringLiteral("My  Client\u0007"), "My Client"},
        {QStringLiteral("My\u200BClient"), "My Client"},                 // a format character (Cf)
        {QStringLiteral("Tool\uFDD0Box"), "Tool Box"},                   // a non-character
        {QStringLiteral("Bot \U0001F600 X"), "Bot X"},                   // assigned after Unicode 3.2
        {QStringLiteral("Bot\u0378X"), "Bot X"},                         // unassigned
        {QStringLiteral("Priv\uE000ate"), QStringLiteral("Priv\uE000ate")}, // private use is assigned
        {QStringLiteral("Caf\u00E9 Client"), QStringLiteral("Caf\u00E9 Client")},
        {seventy, cut},
        {QString(65, QLatin1Char('y')), QString(63, QLatin1Char('y')) + QChar(0x2026)},
        {QString(64, QLatin1Char('z')), QString(64, QLatin1Char('z'))},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(MCPClientIdentity::forClientName(name), unknown(expected)) << name.toStdString();
    }
    // Lengths count user-perceived characters: 64 accented letters stay whole.
    QString accented;
    for (int i = 0; i < 64; ++i) accented += QStringLiteral("e\u0301");
    EXPECT_EQ(MCPClientIdentity::sanitizedClientName(accented), accented);
    // The 65th character forces the cut, and the 63 kept characters take 2 * 63 = 126 UTF-16
    // units.
    EXPECT_EQ(MCPClientIdentity::sanitizedClientName(accented + "e"),
              accented.left(2 * 63) + QChar(0x2026));
}

TEST(MCPClientIdentityTest, RecognitionRunsOnTheCutName) {
    // These 66 characters are cut to the 60 letters, " co" and the ellipsis.
    const QString padded = QString(60, QLatin1Char('a')) + QStringLiteral(" codex");
    EXPECT_FALSE(MCPClientIdentity::forClientName(padded).knownClient);
    // The raw name has 77 characters, but its spaces collapse before the length is measured,
    // leaving 18 and no cut. Cutting first would lose the final x that keeps the name from being
    // an alias.
    const QString longAlias = QStringLiteral("codex mcp client") + QString(60, QLatin1Char(' ')) + QStringLiteral("x");
    EXPECT_EQ(MCPClientIdentity::forClientName(longAlias), unknown("codex mcp client x"));
}

TEST(MCPClientIdentityTest, UnknownNamesKeepTheirCase) {
    EXPECT_EQ(MCPClientIdentity::trustIdentityForName(u"My Agent"), "My Agent");
    EXPECT_NE(MCPClientIdentity::trustIdentityForName(u"My Agent"), MCPClientIdentity::trustIdentityForName(u"my agent"));
    EXPECT_EQ(MCPClientIdentity::trustIdentityForName(u"claude-ai"), "claude-desktop");
    EXPECT_EQ(MCPClientIdentity::trustIdentityForName(u"Codex CLI"), "codex");
    EXPECT_EQ(MCPClientIdentity::forClientName(u"local-agent-mode-glimmerdeck"), unknown("local-agent-mode-glimmerdeck"));
}

TEST(MCPClientIdentityTest, KnownClientCases) {
    ASSERT_EQ(KnownMCPClient::allCases().size(), 3u);
    EXPECT_EQ(KnownMCPClient::allCases()[0], desktop);
    EXPECT_EQ(KnownMCPClient::allCases()[2], codex);
    EXPECT_EQ(KnownMCPClient::fromRawValue(u"claude-code"), code);
    // Raw values have to match exactly, and an alias is not a raw value. The alias lookup below
    // does no case folding of its own, so it needs text that is already in lower case.
    EXPECT_FALSE(KnownMCPClient::fromRawValue(u"Claude-Code"));
    EXPECT_FALSE(KnownMCPClient::fromRawValue(u"claude-ai"));
    EXPECT_EQ(KnownMCPClient::matching(u"codex cli"), codex);
    EXPECT_FALSE(KnownMCPClient::matching(u"Codex"));
    const std::unordered_set<KnownMCPClient> set{desktop, code, codex, desktop};
    EXPECT_EQ(set.size(), 3u);
}

TEST(MCPClientIdentityTest, GroupsConnectedClientsForDisplay) {
    const QStringList names{"claude-ai", "Claude Desktop", "codex", "local-agent-mode-glimmerdeck"};
    // Groups come in the order of their first member and keep the names as reported. The local
    // agent name joins Claude Desktop here, although forClientName leaves it unknown.
    const QList<MCPClientDisplayEntry> expected{
        {"Claude Desktop", {"claude-ai", "Claude Desktop", "local-agent-mode-glimmerdeck"}, 3},
        {"Codex", {"codex"}, 1},
    };
    EXPECT_EQ(MCPClientDisplayEntry::entries(names), expected);
    EXPECT_TRUE(MCPClientDisplayEntry::entries({}).isEmpty());

    // Names are grouped by their cleaned form, so " Agent " joins "Agent" while "agent" stays
    // apart, and the empty name and the tab share the fallback entry.
    const QList<MCPClientDisplayEntry> byCase{{"Agent", {"Agent", " Agent "}, 2}, {"agent", {"agent"}, 1},
                                              {"Unnamed MCP Client", {"", "\t"}, 2},
                                              {"Claude Desktop", {"LOCAL-AGENT-MODE-GLIMMERDECK "}, 1}};
    EXPECT_EQ(MCPClientDisplayEntry::entries({"Agent", "agent", " Agent ", "", "\t", "LOCAL-AGENT-MODE-GLIMMERDECK "}),
              byCase);
}

} // namespace
} // namespace glimmerdeck::assistant
