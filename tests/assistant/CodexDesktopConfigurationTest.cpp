/*
 * Checks how the Glimmerdeck server entry is merged into Codex's TOML configuration text and read
 * back from it. The tested functions take and return text, so the cases are strings and touch no
 * file. A parameterized test runs each merge case: a refused one must throw Error with the
 * expected kind, while an accepted one must match exactly and then pass through requireToml,
 * configuredCommand and a second mergedConfiguration. The remaining tests pin the log text of
 * errors, the escaping in serverTable and the values that configuredCommand accepts.
 */
#include "assistant/CodexDesktopConfiguration.h"

#include "assistant/ConfigurationFile.h"
#include "assistant/ErrorTypeAndCode.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

namespace glimmerdeck::assistant::CodexDesktop {
namespace {

// Holds no quote or backslash, so the same path can stand unescaped in the table text below.
const QString kCodexLauncher = QStringLiteral("/home/u/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp");
// Has no line feed at its end, as serverTable returns it; the merge cases add "\n" themselves,
// which shows what follows the table in each result.
const std::string kCodexTable = "[mcp_servers.Glimmerdeck]\ncommand = \"/home/u/.local/share/Glimmerdeck/MCP/"
                                "glimmerdeck-mcp\"\nargs = []";

struct CodexMergeCase {
    const char* name;
    std::string existing;
    // None: the merge is refused with `refusal`.
    std::optional<std::string> merged;
    // Read only when `merged` is none. Most refusals are about form, so just the text that is no
    // TOML names another kind.
    Error::Kind refusal = Error::Kind::unsupportedForm;
};

// Lets GoogleTest print a failing parameter by its name instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& stream, const CodexMergeCase& testCase) { return stream << testCase.name; }

class CodexMergeTest : public ::testing::TestWithParam<CodexMergeCase> {};

TEST_P(CodexMergeTest, MergesOrRefuses) {
    const CodexMergeCase& testCase = GetParam();
    const QString existing = QString::fromStdString(testCase.existing);
    if (!testCase.merged) {
        try {
            (void)mergedConfiguration(existing, kCodexLauncher);
            // FAIL leaves the test function at once. It throws no Error, so the handler below
            // can't mistake it for a refusal.
            FAIL() << "the merge was not refused";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), testCase.refusal);
        }
        // A refused case has no merged text, so it must not reach the dereference of `merged`
        // below.
        return;
    }
    const QString merged = mergedConfiguration(existing, kCodexLauncher);
    EXPECT_EQ(merged.toStdString(), *testCase.merged);
    // What is written parses, names the launcher, and a second merge finds the same single table.
    EXPECT_NO_THROW(requireToml(merged));
    // Compares the value after TOML parsing, which a match of the raw text alone would not prove
    // readable.
    EXPECT_EQ(configuredCommand(merged), kCodexLauncher);
    EXPECT_EQ(mergedConfiguration(merged, kCodexLauncher), merged);
}

// Must stay below kCodexTable: objects at namespace scope in one source file are initialized in
// the order of their definitions, and this one copies the other.
const std::string T = kCodexTable;

// A table that is already there is replaced where it stands, extra keys and inner comments
// included; "a = 1", the old table and its env key become "a = 1", an empty line and the new
// table. Comments above the next header and sub-tables stay. Dotted keys or an inline entry are
// taken out and the table goes to the end after one empty line. An inline mcp_servers, an array of
// tables or a number is refused. Earlier "\r\n" endings stay while the new table uses "\n". The
// last argument builds test names, which GoogleTest requires to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Forms, CodexMergeTest,
    ::testing::Values(
        CodexMergeCase{"EmptyText", "", T + "\n"},
        CodexMergeCase{"WhiteSpaceOnly", "  \n\t\n\n", T + "\n"},
        CodexMergeCase{"AppendedAfterOneEmptyLine", "[mcp_servers.other]\ncommand = \"o\"\n\n",
                       "[mcp_servers.other]\ncommand = \"o\"\n\n" + T + "\n"},
        CodexMergeCase{"LeadingBlankLinesAndIndentDropped", "\n\n  model = \"x\"\n", "model = \"x\"\n\n" + T + "\n"},
        CodexMergeCase{"ReplacedBeforeAnotherTable",
                       "[mcp_servers.Glimmerdeck]\ncommand = \"old\"\nargs = [\"a\"]\n\n[mcp_servers.other]\ncommand = \"o\"\n",
                       T + "\n[mcp_servers.other]\ncommand = \"o\"\n"},
        CodexMergeCase{"ReplacedLastTableLosesExtraKeys",
                       "a = 1\n\n[mcp_servers.Glimmerdeck]\ncommand = \"old\"\nenv = { A = \"1\" }\n", "a = 1\n\n" + T + "\n"},
        CodexMergeCase{"HeaderWithTrailingSpaces", "[mcp_servers.Glimmerdeck]   \ncommand = \"old\"\n", T + "\n"},
        CodexMergeCase{"SubTableAloneIsNotTheTable", "[mcp_servers.Glimmerdeck.env]\nA = \"1\"\n",
                       "[mcp_servers.Glimmerdeck.env]\nA = \"1\"\n\n" + T + "\n"},
        CodexMergeCase{"SubTableAfterTheTableStays",
                       "[mcp_servers.Glimmerdeck]\ncommand = \"old\"\n[mcp_servers.Glimmerdeck.env]\nA = \"1\"\n",
                       T + "\n[mcp_servers.Glimmerdeck.env]\nA = \"1\"\n"},
        CodexMergeCase{"QuotedKeyHeaderWithComment",
                       "[mcp_servers.\"Glimmerdeck\"] # mine\ncommand = \"old\"\n\n[x]\ny = 1\n", T + "\n[x]\ny = 1\n"},
        CodexMergeCase{"SpacedLiteralKeyHeader", "[ mcp_servers . 'Glimmerdeck' ]\ncommand = \"old\"\n", T + "\n"},
        CodexMergeCase{"HeaderFollowedByComment", "[mcp_servers.Glimmerdeck]\n# my note\ncommand = \"old\"\n", T + "\n"},
        CodexMergeCase{"CommentsAboveTheNextHeaderStay",
                       "[mcp_servers.Glimmerdeck]\ncommand = \"old\"\n\n# the other server\n[mcp_servers.other]\ncommand = \"o\"\n",
                       T + "\n# the other server\n[mcp_servers.other]\ncommand = \"o\"\n"},
        CodexMergeCase{"AStringEndingInAHashLineIsNoComment",
                       "[mcp_servers.Glimmerdeck]\ns = \"\"\"\n# x\"\"\"\n[y]\nz = 1\n", T + "\n[y]\nz = 1\n"},
        CodexMergeCase{"DottedKeysUnderServers",
                       "[mcp_servers]\nGlimmerdeck.command = \"old\"\nGlimmerdeck.args = []\nother.command = \"o\"\n",
                       "[mcp_servers]\nother.command = \"o\"\n\n" + T + "\n"},
        CodexMergeCase{"DottedKeysAtTheTop", "mcp_servers.Glimmerdeck.command = \"old\"\nmodel = \"m\"\n",
                       "model = \"m\"\n\n" + T + "\n"},
        CodexMergeCase{"InlineTableUnderServers",
                       "[mcp_servers]\nGlimmerdeck = { command = \"old\", args = [] }\nother = { command = \"o\" }\n",
                       "[mcp_servers]\nother = { command = \"o\" }\n\n" + T + "\n"},
        CodexMergeCase{"InsideAnInlineServersTable", "mcp_servers = { Glimmerdeck = { command = \"old\" } }\n",
                       std::nullopt},
        CodexMergeCase{"BesideAnInlineServersTable", "mcp_servers = { other = { command = \"o\" } }\n", std::nullopt},
        CodexMergeCase{"ArrayOfTables", "[[mcp_servers.Glimmerdeck]]\ncommand = \"old\"\n", std::nullopt},
        CodexMergeCase{"ServersIsNoTable", "mcp_servers = 5\n", std::nullopt},
        CodexMergeCase{"NotToml", "a = \n", std::nullopt, Error::Kind::notToml},
        CodexMergeCase{"BracketedLineInAMultiLineString", "notes = \"\"\"\n[mcp_servers.Glimmerdeck]\n\"\"\"\n",
                       "notes = \"\"\"\n[mcp_servers.Glimmerdeck]\n\"\"\"\n\n" + T + "\n"},
        CodexMergeCase{"MultiLineValuesInsideTheTable",
                       "[mcp_servers.Glimmerdeck]\ndescription = '''\n[x]\n'''\nargs = [\n  [1],\n]\n[y]\nz = 1\n",
                       T + "\n[y]\nz = 1\n"},
        CodexMergeCase{"EscapesElsewhereKeptAsWritten",
                       "[mcp_servers.other]\ncommand = \"C:\\\\tools\\\\\\\"o\\\"\" # \u00e9\n",
                       "[mcp_servers.other]\ncommand = \"C:\\\\tools\\\\\\\"o\\\"\" # \u00e9\n\n" + T + "\n"},
        CodexMergeCase{"LineFeedsAfterCarriageReturns", "a = 1\r\n[mcp_servers.Glimmerdeck]\r\ncommand = \"old\"\r\n",
                       "a = 1\r\n" + T + "\n"}),
    [](const ::testing::TestParamInfo<CodexMergeCase>& info) { return std::string(info.param.name); });

TEST(CodexErrorTest, LogLinesCarryTheKindAsCodeAndFileErrorsTheSystemsNumber) {
    // Pins the number logged for unsupportedForm to 2, so renumbering the kinds changes the log
    // lines and fails here.
    EXPECT_EQ(errorTypeAndCodeDescription(Error(Error::Kind::unsupportedForm)),
              QStringLiteral("type=glimmerdeck::assistant::CodexDesktop::Error, code=2"));
    using assistant::ConfigurationFileError;
    // The expected text is built from EACCES rather than a literal, since the platform defines the
    // number. The path "/x" is missing from it, so a path added to the description would fail the
    // comparison.
    EXPECT_EQ(errorTypeAndCodeDescription(
                  ConfigurationFileError(ConfigurationFileError::Operation::read, EACCES, QStringLiteral("/x"))),
              QStringLiteral("type=glimmerdeck::assistant::ConfigurationFileError, code=%1").arg(EACCES));
    // Both parts count: the operation must be a read and the number must be EACCES. The two lines
    // after this change one part each.
    EXPECT_TRUE(ConfigurationFileError(ConfigurationFileError::Operation::read, EACCES, {}).isReadPermissionDenied());
    EXPECT_FALSE(ConfigurationFileError(ConfigurationFileError::Operation::write, EACCES, {}).isReadPermissionDenied());
    EXPECT_FALSE(ConfigurationFileError(ConfigurationFileError::Operation::read, ENOENT, {}).isReadPermissionDenied());
}

TEST(CodexServerTableTest, EscapesBackslashesAndDoubleQuotesOnly) {
    // The input is /a b/c\d"e'f. The backslash is doubled and the double quote gets a backslash,
    // while the blank and the apostrophe have no special meaning in a TOML basic string and pass
    // unchanged.
    EXPECT_EQ(serverTable(QStringLiteral("/a b/c\\d\"e'f")),
              QStringLiteral("[mcp_servers.Glimmerdeck]\ncommand = \"/a b/c\\\\d\\\"e'f\"\nargs = []"));
}

TEST(CodexServerTableTest, EscapedLauncherPathReadsBackAsItself) {
    // Mixes an apostrophe, double quotes and a backslash in one path. Left unescaped, the first
    // double quote would end the TOML string early, and the command could not read back as this
    // path.
    const QString launcher = QStringLiteral("/home/It's \"odd\"\\x/glimmerdeck-mcp");
    const QString merged = mergedConfiguration(QStringLiteral("model = \"m\"\n"), launcher);
    EXPECT_EQ(configuredCommand(merged), launcher);
}

TEST(CodexConfiguredCommandTest, ReadsTheCommandOfTheServerTable) {
    struct Case {
        const char* text;
        std::optional<QString> command;
    };
    const Case cases[] = {
        {"[mcp_servers.Glimmerdeck]\ncommand = \"/x\"\n", QStringLiteral("/x")},
        {"[mcp_servers.Glimmerdeck]\ncommand=\"/x\"\n", QStringLiteral("/x")},
        {"[mcp_servers.Glimmerdeck]\ncommand = '/lit\\eral'\n", QStringLiteral("/lit\\eral")},
        {"[mcp_servers.Glimmerdeck]\ncommand = \"/a\\\"b\\\\c\\u00e9\"\n", QStringLiteral("/a\"b\\c\u00e9")},
        {"[mcp_servers]\nGlimmerdeck = { command = \"/inline\" }\n", QStringLiteral("/inline")},
        {"[mcp_servers.Glimmerdeck]\ncommander = \"/x\"\n", std::nullopt},
        {"[mcp_servers.Glimmerdeck]\ncommand = 5\n", std::nullopt},
        {"[mcp_servers.other]\ncommand = \"/x\"\n", std::nullopt},
        {"[mcp_servers.Glimmerdeck.env]\ncommand = \"/x\"\n", std::nullopt},
        {"[mcp_servers.Glimmerdeck]\ncommand = \"/x\"\n[mcp_servers.Glimmerdeck]\n", std::nullopt},
        {"[mcp_servers.Glimmerdeck]\ncommand = \"/x\n", std::nullopt},
    };
    for (const Case& testCase : cases) {
        EXPECT_EQ(configuredCommand(QString::fromUtf8(testCase.text)), testCase.command) << testCase.text;
    }
}

} // namespace
} // namespace glimmerdeck::assistant::CodexDesktop
