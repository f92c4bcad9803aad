/*
 * Runs a client's set-up flow on a configuration file that already holds the user's own settings,
 * then proves that the entry it wrote really starts the server. One test body serves both the JSON
 * and the TOML client, because the case table supplies the file content and the functions that
 * hide the format. Each stage uses what the stage before left on disk: the user's file, the flow's
 * entry and launcher, the running app's endpoint file, and last the Node client. A second test
 * hands the copyable Codex command to a real shell and checks that the launcher path survives
 * quoting.
 */
#include "assistant/ClaudeDesktopConfiguration.h"
#include "assistant/ClientConfigurationFlow.h"
#include "assistant/CodexDesktopConfiguration.h"
#include "assistant/CodexDesktopInstallService.h"
#include "assistant/GlimmerdeckMCPLauncher.h"
#include "assistant/ScreenshotToolHandlers.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/BridgeChild.h"
#include "support/TempRoot.h"
#include "support/TimeAllowance.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace glimmerdeck::bridge::test {
namespace {

using namespace std::chrono_literals;
using glimmerdeck::test::AppHome;
using glimmerdeck::test::AppProcess;
using glimmerdeck::test::timeAllowance;
using nlohmann::json;

// The user's answers: "Set Up" (the first button) to the set-up question, OK to anything else; every
// alert and file panel is kept for the checks. The client's file exists, so no panel should come.
class ClientSetUpScriptedPrompts final : public assistant::ConfigurationPrompts {
public:
    void bringToFront() override {}
    // Awaits nothing, so the flow gets its answer at once and no window is needed. The 0 is the
    // index of the chosen button.
    QCoro::Task<int> showAlert(Alert alert) override {
        alerts.push_back(alert);
        co_return 0;
    }
    // Giving no path lets the flow go on without a choice, while the recorded panel still fails
    // the test's check that no panel was shown.
    QCoro::Task<std::optional<QString>> chooseSaveLocation(FilePanel panel) override {
        panels.push_back(panel);
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> chooseExistingFile(FilePanel panel) override {
        panels.push_back(panel);
        co_return std::nullopt;
    }

    std::vector<Alert> alerts;
    std::vector<FilePanel> panels;
};

// A file that cannot be opened reads as empty. For Codex that parses to an empty table, so the
// entry comes back null and fails the comparison; for Claude the JSON parser throws.
QByteArray clientSetUpFileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT macros return from the enclosing function, so this has to be void. A failure here is
// recorded but does not stop the calling test.
void clientSetUpWriteFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// One client's set-up: the file before the flow, the flow to run and how to read the result. The
// test body uses these members alone and so knows nothing of JSON or TOML.
struct ClientSetUpCase {
    const char* client;
    // The client's file, under the home.
    QString configFile;
    // What the user had in it before.
    QByteArray existing;
    QString setUpTitle;
    // The prompts come by reference and must outlive the returned task. The lambdas used here
    // capture nothing, so their coroutine frames do not depend on the lambda objects.
    std::function<QCoro::Task<>(std::shared_ptr<Settings>, QString configPath, std::function<QString()> installLauncher,
                                assistant::ConfigurationPrompts&)>
        configure;
    // The server entry as the client reads it back: {"command", "args"[, "env"]}; the user's own part
    // of the file as it must still be.
    std::function<json(const QByteArray&)> readEntry;
    // Applied to the file both before and after set-up, so it must also accept a file without the
    // new entry.
    std::function<json(const QByteArray&)> readUsersPart;
    // The entry the flow writes for the launcher.
    std::function<json(const QString& launcher)> expectedEntry;
};

// Googletest finds this by argument-dependent lookup and prints the client's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ClientSetUpCase& setUpCase, std::ostream* out) { *out << setUpCase.client; }

json clientSetUpClaudeTree(const QByteArray& bytes) { return json::parse(bytes.toStdString()); }

toml::table clientSetUpCodexTable(const QByteArray& bytes) { return toml::parse(std::string_view(bytes.constData(), bytes.size())); }

// Plain values of a TOML node, enough for the keys these files hold.
json clientSetUpTomlToJson(const toml::node& node) {
    // Tables and arrays recurse, so both formats end as json and can be compared with the same
    // operators.
    if (const auto* table = node.as_table()) {
        json object = json::object();
        for (const auto& [key, value] : *table) object[std::string(key.str())] = clientSetUpTomlToJson(value);
        return object;
    }
    if (const auto* array = node.as_array()) {
        json list = json::array();
        for (const auto& element : *array) list.push_back(clientSetUpTomlToJson(element));
        return list;
    }
    if (const auto text = node.value<std::string>()) return *text;
    // value<bool>() also converts integers, so without is_boolean() a number such as 1 would come
    // out as true.
    if (const auto flag = node.value<bool>(); flag && node.is_boolean()) return *flag;
    if (const auto number = node.value<std::int64_t>()) return *number;
    // Values that end here all become the same text and compare equal, so a case's file should
    // keep to tables, arrays, strings, booleans and integers.
    return "<unsupported TOML value>";
}

// Both existing files hold a setting outside the server table and another server named notes, so a
// flow that replaced the table or the whole file would fail the comparison of the user's part.
const ClientSetUpCase kClientSetUpCases[] = {
    {"Claude Desktop",
     QStringLiteral(".config/Claude/claude_desktop_config.json"),
     R"({"globalShortcut": "Ctrl+Space", "mcpServers": {"notes": {"command": "/usr/bin/notes-server", "args": ["--stdio"], "env": {"NOTES": "1"}}}})",
     QStringLiteral("Set Up Glimmerdeck Server"),
     [](std::shared_ptr<Settings> settings, QString configPath, std::function<QString()> installLauncher,
        assistant::ConfigurationPrompts& prompts) -> QCoro::Task<> {
         // The flow lives in this coroutine's frame and so stays alive across the co_await.
         // Returning its task directly would destroy it while the task may still be running.
         assistant::ClientConfigurationFlow flow(assistant::ClaudeDesktop::configurationFormat(),
                                                 {std::move(settings), std::move(configPath), std::move(installLauncher)});
         co_await flow.configure(prompts);
     },
     [](const QByteArray& bytes) { return clientSetUpClaudeTree(bytes).at("mcpServers").at("Glimmerdeck"); },
     [](const QByteArray& bytes) {
         json tree = clientSetUpClaudeTree(bytes);
         // Erasing an absent key does nothing, so the untouched file passes through unchanged. The
         // mcpServers object must exist, as operator[] would otherwise create a null, on which
         // erase throws.
         tree["mcpServers"].erase("Glimmerdeck");
         return tree;
     },
     [](const QString& launcher) {
         return json{{"command", launcher.toStdString()}, {"args", json::array()}, {"env", json::object()}};
     }},
    {"Codex",
     QStringLiteral(".codex/config.toml"),
     "# my models\nmodel = \"o3\"\n\n[mcp_servers.notes]\ncommand = \"/usr/bin/notes-server\"\nargs = [\"--stdio\"]\n",
     QStringLiteral("Set Up Glimmerdeck for Codex"),
     [](std::shared_ptr<Settings> settings, QString configPath, std::function<QString()> installLauncher,
        assistant::ConfigurationPrompts& prompts) -> QCoro::Task<> {
         assistant::ClientConfigurationFlow flow(assistant::CodexDesktop::configurationFormat(),
                                                 {std::move(settings), std::move(configPath), std::move(installLauncher)});
         co_await flow.configure(prompts);
     },
     [](const QByteArray& bytes) {
         const toml::table table = clientSetUpCodexTable(bytes);
         // The pointer leads into the local table, so the conversion to json has to happen before
         // this function returns.
         const toml::node* entry = table.at_path("mcp_servers.Glimmerdeck").node();
         return entry ? clientSetUpTomlToJson(*entry) : json();
     },
     [](const QByteArray& bytes) {
         // Parsing drops TOML comments and json sorts its keys, so this compares the user's values
         // and not the layout of the file or the "# my models" line.
         json tree = clientSetUpTomlToJson(clientSetUpCodexTable(bytes));
         tree["mcp_servers"].erase("Glimmerdeck");
         return tree;
     },
     [](const QString& launcher) { return json{{"command", launcher.toStdString()}, {"args", json::array()}}; }},
};

// Each client's set-up as the user runs it, then the client's side: the entry read back from the file
// the flow wrote is started as written by the independent SDK client, against the real app running in
// the same home, whose password database entry is that home.
class ClientSetUpEndToEndTest : public glimmerdeck::test::TempRootTest,
                                public ::testing::WithParamInterface<ClientSetUpCase> {
protected:
    // The app's endpoint file is written since the app started: another process's file, so there is
    // nothing to wait on but its appearance.
    static bool endpointPublished(const AppHome& home, const AppProcess& app, std::chrono::milliseconds timeout) {
        // A steady clock keeps the deadline right even if the system time changes during the wait.
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Built anew on each pass, because QFileInfo caches what it has read and could go on
            // reporting the file as missing.
            const QFileInfo endpoint(home.endpointFile());
            if (endpoint.exists() && endpoint.lastModified() >= app.startedAt()) return true;
            // Tested after the file, so an endpoint that appears just at the deadline still
            // counts. An app that has exited ends the wait early.
            if (std::chrono::steady_clock::now() >= end || !app.isRunning()) return false;
            QThread::msleep(20);
        }
    }
};

TEST_P(ClientSetUpEndToEndTest, TheEntryTheFlowWroteStartsTheServerWithTheCataloguesTools) {
    const ClientSetUpCase& client = GetParam();
    const std::filesystem::path sdk = GLIMMERDECK_MCP_CLIENT_SDK_DIR;
    // A missing SDK fails the test instead of skipping it, so the check cannot drop out unnoticed.
    ASSERT_TRUE(std::filesystem::exists(sdk / ".glimmerdeck-complete")) << "no MCP client SDK in " << sdk << ": run tools/install-deps";

    // A home whose path needs quoting in the launcher and escaping in the client's file.
    const AppHome home(path(QStringLiteral("it's a \"home\"")), {.screenshotCount = 2, .installModels = false});
    const QString configPath = home.home() + QLatin1Char('/') + client.configFile;
    // Has to be in place before the flow runs: with the file there, the flow has no reason to ask
    // for a location.
    clientSetUpWriteFile(configPath, client.existing);
    const QString launcher = home.home() + QStringLiteral("/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp");
    // The path is spelled out above, so moving the launcher's place under the home shows up here.
    ASSERT_EQ(assistant::GlimmerdeckMCPLauncher::launcherPathUnderHome(home.home()), launcher);
    const QString bridgeFolder = QFileInfo(QString::fromStdString(bridgeProgramPath())).absolutePath();

    ClientSetUpScriptedPrompts prompts;
    auto settings = std::make_shared<Settings>(path(QStringLiteral("settings.ini")));
    // Blocks until the whole flow has finished, which keeps the prompts and the variables captured
    // by reference alive for as long as they are used.
    blockingWait(client.configure(settings, configPath,
                                  [&] { return assistant::GlimmerdeckMCPLauncher::installAt(launcher, bridgeFolder); }, prompts));

    std::string alertsShown;
    for (const auto& alert : prompts.alerts) alertsShown += (alert.message + QStringLiteral(": ") + alert.informativeText + QLatin1Char('\n')).toStdString();
    // Exactly one alert means that the set-up question was not followed by another message. The
    // collected texts show what else came if the count is wrong.
    ASSERT_EQ(prompts.alerts.size(), 1u) << alertsShown;
    EXPECT_EQ(prompts.alerts[0].message, client.setUpTitle);
    // The line feed after the path makes sure that it is shown whole, with its quotes and
    // apostrophe as they are.
    EXPECT_TRUE(prompts.alerts[0].informativeText.contains(QStringLiteral("Location: ") + configPath + QLatin1Char('\n')))
        << prompts.alerts[0].informativeText.toStdString();
    EXPECT_TRUE(prompts.panels.empty());

    const QByteArray written = clientSetUpFileBytes(configPath);
    const json entry = client.readEntry(written);
    // Fatal, because this very entry is what the SDK client starts further down.
    ASSERT_EQ(entry, client.expectedEntry(launcher)) << written.toStdString();
    EXPECT_EQ(client.readUsersPart(written), client.readUsersPart(client.existing)) << written.toStdString();
    EXPECT_TRUE(QFileInfo(launcher).isExecutable());

    AppProcess app(home);
    ASSERT_TRUE(endpointPublished(home, app, timeAllowance(60s))) << app.output().toStdString();

    // As the home's trusted client, so the app lets the connection in without asking.
    QProcess sdkClient;
    sdkClient.setProcessEnvironment(home.environment());
    sdkClient.setWorkingDirectory(home.folder());
    // QProcess passes the arguments without a shell, so the JSON text arrives with its quotes
    // intact. The entry is the one read back from the file, not the expected one.
    sdkClient.start(QStringLiteral("node"), {QStringLiteral(GLIMMERDECK_MCP_CONFIGURED_SERVER_SCRIPT), QString::fromStdString(sdk.string()),
                                             AppHome::trustedClientName, QString::fromStdString(entry.dump())});
    // Also false when node could not be started at all.
    ASSERT_TRUE(sdkClient.waitForFinished(int(timeAllowance(60s).count()))) << "the SDK client did not finish";
    const std::string printed = sdkClient.readAllStandardOutput().toStdString();
    const std::string errors = sdkClient.readAllStandardError().toStdString();
    // Checked before the exit code, which has a meaning only after a normal exit.
    ASSERT_EQ(sdkClient.exitStatus(), QProcess::NormalExit) << errors;
    ASSERT_EQ(sdkClient.exitCode(), 0) << printed << errors << app.output().toStdString();

    // Parsing without exceptions yields a discarded value on bad output, so the failure can show
    // the printed text.
    const json report = json::parse(printed, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << printed;
    EXPECT_EQ(report.value("server", ""), "Glimmerdeck") << printed;
    std::vector<std::string> listed = report.at("tools").get<std::vector<std::string>>();
    assistant::test::ServiceRig rig;
    std::vector<std::string> catalogue;
    for (const assistant::MCPTool& tool : assistant::ScreenshotToolHandlers::makeToolDefinitions(*rig.service))
        catalogue.push_back(tool.name);
    // Both lists are sorted because the order of the tools is not part of the check.
    std::ranges::sort(listed);
    std::ranges::sort(catalogue);
    // The fixed number catches a tool lost from both lists at once, which the comparison below
    // would let through.
    EXPECT_EQ(listed.size(), 12u) << printed;
    EXPECT_EQ(listed, catalogue) << printed;

    // The bridge the launcher started was the one beside the app, and it ended with the client.
    EXPECT_NE(errors.find("MCP bridge terminating cleanly"), std::string::npos) << errors;
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientSetUpEndToEndTest, ::testing::ValuesIn(kClientSetUpCases),
                         [](const auto& info) {
                             std::string name = info.param.client;
                             // Googletest accepts only letters, digits and underscores in these
                             // names, so "Claude Desktop" becomes "ClaudeDesktop".
                             std::erase(name, ' ');
                             return name;
                         });

// The command the Codex panel offers to copy, run by a shell as the user pastes it: a stub "codex"
// first on the search path prints the arguments it was given, one per line.
class CodexCopiedCommandTest : public glimmerdeck::test::TempRootTest {};

TEST_F(CodexCopiedCommandTest, TheShellHandsCodexTheLauncherPathAsOneArgument) {
    const QString stubFolder = path(QStringLiteral("stub bin"));
    ASSERT_TRUE(QDir().mkpath(stubFolder));
    // The brackets make the argument borders visible: an unquoted /home/Ann Lee/x would print as
    // [/home/Ann] and [Lee/x] on two lines.
    clientSetUpWriteFile(stubFolder + QStringLiteral("/codex"), "#!/bin/sh\nfor argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done\n");
    ASSERT_TRUE(QFile::setPermissions(stubFolder + QStringLiteral("/codex"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // The paths go from plain to a space, an apostrophe and then most shell metacharacters. The
    // \\n in the last one is a backslash and an n, not a line feed.
    for (const QString& launcher :
         {QStringLiteral("/home/me/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp"),
          QStringLiteral("/home/Ann Lee/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp"),
          QStringLiteral("/home/it's me/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp"),
          QStringLiteral("/home/''o'/ $HOME `id` $(id) \"q\" \\n;&|*?~ #/glimmerdeck-mcp")}) {
        SCOPED_TRACE(launcher.toStdString());
        const QString command = assistant::CodexDesktopInstallService::installCommandFor(launcher);
        EXPECT_TRUE(command.startsWith(QStringLiteral("codex mcp add Glimmerdeck -- '"))) << command.toStdString();

        QProcess shell;
        QProcessEnvironment environment;
        // The environment starts empty, and the stub's folder comes first so that an installed
        // codex is not run instead.
        environment.insert(QStringLiteral("PATH"), stubFolder + QStringLiteral(":/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("shell home")));
        shell.setProcessEnvironment(environment);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        ASSERT_TRUE(shell.waitForFinished(int(timeAllowance(10s).count())));
        EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
        // The exact match covers the number of arguments as well: five lines, with the launcher
        // path unsplit and unexpanded on the last.
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()),
                  QStringLiteral("[mcp]\n[add]\n[Glimmerdeck]\n[--]\n[") + launcher + QStringLiteral("]\n"));
    }
}

} // namespace
} // namespace glimmerdeck::bridge::test
