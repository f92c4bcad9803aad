/*
 * Tests how the install service detects Claude Desktop, works out a state from the configuration
 * and the launcher, and publishes and changes that state. The fixture confines the lookup paths to
 * a test root and builds dependencies whose callbacks count their calls, so a test can check both
 * a result and which work was done to reach it. The early tests call the static detection and
 * state functions directly, while the later ones construct a service in live or simulated mode.
 * Live services also work in the background, so those tests wait or drain before reading counters,
 * signals or files.
 */
#include "assistant/ClaudeDesktopInstallService.h"
#include "core/AsyncKit.h"

#include "ClientConfigurationTestRoot.h"
#include "support/assistant/ScriptedConfigurationPrompts.h"
#include "support/EventLoopWait.h"

#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace glimmerdeck::assistant {
namespace {

using State = ClaudeDesktopInstallState;
using test::ScriptedConfigurationPrompts;

// Tests set up files and flags first, then call dependencies() and hand the result to the code
// under test. The callbacks capture the fixture, so a service built from them must not outlive the
// test body.
class ClaudeDesktopInstallServiceTest : public test::ClaudeDesktopTestRoot {
protected:
    // The environment changes while no other thread of the test runs: before the logger's thread
    // starts and after it ended.
    void SetUp() override {
        // An optional keeps an unset variable apart from one set to an empty string. TearDown
        // needs the difference, because it unsets the former and writes the latter back.
        for (const char* name : {"PATH", "XDG_DATA_DIRS"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        // Detection looks only inside the root.
        ::setenv("PATH", QFile::encodeName(path(QStringLiteral("bin"))).constData(), 1);
        ::setenv("XDG_DATA_DIRS",
                 QFile::encodeName(path(QStringLiteral("share-a")) + QLatin1Char(':') + path(QStringLiteral("share-b")))
                     .constData(),
                 1);
        ClaudeDesktopTestRoot::SetUp();
    }
    void TearDown() override {
        // Background work can still be running a callback that uses the fixture's members, so it
        // has to finish before the base class tears down and before the environment is restored.
        glimmerdeck::test::drainBackgroundWork();
        ClaudeDesktopTestRoot::TearDown();
        for (const auto& [name, value] : m_saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    ClaudeDesktopInstallService::Dependencies dependencies(bool installed = true) {
        ClaudeDesktopInstallService::Dependencies result;
        result.settings = settings;
        result.defaultConfigPath = defaultPath;
        result.launcherPath = launcherPath;
        // The count rises before the launcher is made, so it records attempts: a failing attempt
        // still counts, and seeing the count change does not mean the launcher is ready.
        result.installLauncher = [this] {
            ++launcherInstalls;
            installLauncher();
        };
        result.isClaudeDesktopInstalled = [installed] { return installed; };
        // A request is counted even when there is no window and the answer is null, which lets a
        // test tell "asked and got nothing" from "never asked".
        result.promptsForKeyWindow = [this]() -> std::unique_ptr<ConfigurationPrompts> {
            ++promptRequests;
            return hasWindow ? prompts.handle() : nullptr;
        };
        return result;
    }
    void writeConfig(const nlohmann::json& tree) { writeFile(defaultPath, QByteArray::fromStdString(tree.dump())); }
    // The command is a JSON value rather than a string so that a test can also store a wrong type,
    // such as the number 42.
    nlohmann::json configNaming(const nlohmann::json& command) {
        return {{"mcpServers", {{"Glimmerdeck", {{"command", command}, {"args", nlohmann::json::array()}}}}}};
    }

    // Atomic because the test thread polls it while a refresh may be raising it in the background.
    std::atomic<int> launcherInstalls = 0;
    int promptRequests = 0;
    bool hasWindow = true;
    ScriptedConfigurationPrompts prompts;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(ClaudeDesktopInstallServiceTest, FindsClaudeDesktopByEntryExecutableOrConfigFolder) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool found;
    };
    // The content is written before the permissions are set, since one case leaves the file
    // read-only. A failed assertion in here returns from the lambda only, not from the test.
    const auto executable = [](const QString& file, QFile::Permissions permissions) {
        writeFile(file, "#!/bin/sh\n");
        ASSERT_TRUE(QFile::setPermissions(file, permissions));
    };
    const QFile::Permissions runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const std::vector<Case> cases = {
        {"nothing", [] {}, false},
        {"entry in the data home", [this] { writeFile(path(QStringLiteral("data/applications/claude-desktop.desktop")), "[Desktop Entry]\n"); }, true},
        {"entry in the second data folder", [this] { writeFile(path(QStringLiteral("share-b/applications/claude.desktop")), "[Desktop Entry]\n"); }, true},
        {"another application's entry", [this] { writeFile(path(QStringLiteral("share-a/applications/claudette.desktop")), "[Desktop Entry]\n"); }, false},
        {"executable on PATH", [&, this] { executable(path(QStringLiteral("bin/claude-desktop")), runnable); }, true},
        {"file on PATH that cannot run", [&, this] { executable(path(QStringLiteral("bin/claude-desktop")), QFile::ReadOwner); }, false},
        {"folder on PATH under that name", [this] { ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bin/claude-desktop")))); }, false},
        {"configuration folder", [this] { ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("config/Claude")))); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Anything an earlier case created would satisfy detection by itself, so the places the
        // cases write to are emptied first. Without this, the entry in the data home would make
        // the later negative cases fail.
        for (const char* folder : {"data/applications", "share-a", "share-b", "bin", "config/Claude"}) {
            QDir(path(QString::fromLatin1(folder))).removeRecursively();
        }
        c.arrange();
        EXPECT_EQ(ClaudeDesktopInstallService::isClaudeDesktopInstalled(), c.found);
    }
}

TEST_F(ClaudeDesktopInstallServiceTest, ComputesTheStateFromTheConfiguration) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        State expected;
    };
    const std::vector<Case> cases = {
        {"no configuration", [] {}, State::notConfigured()},
        {"invalid JSON", [this] { writeFile(defaultPath, "{\"mcpServers\":"); }, State::notConfigured()},
        {"no entry", [this] { writeConfig({{"mcpServers", {{"other", {{"command", "/x"}}}}}}); }, State::notConfigured()},
        {"empty command", [this] { writeConfig(configNaming("")); }, State::notConfigured()},
        {"command not a string", [this] { writeConfig(configNaming(42)); }, State::notConfigured()},
        {"entry not an object", [this] { writeConfig({{"mcpServers", {{"Glimmerdeck", "cmd"}}}}); }, State::notConfigured()},
        {"another launcher", [this] { writeConfig(configNaming("/home/other/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp")); },
         State::configured(false)},
        {"the expected launcher", [this] { writeConfig(configNaming(launcherPath.toStdString())); }, State::configured(true)},
        {"the expected launcher through the bookmark",
         [this] {
             // The default file holds an empty object, which alone would give notConfigured.
             // Reaching configured(true) therefore shows that the bookmarked file was read
             // instead.
             const QString file = path(QStringLiteral("elsewhere/c.json"));
             writeFile(file, QByteArray::fromStdString(configNaming(launcherPath.toStdString()).dump()));
             bookmark(file);
             writeFile(defaultPath, "{}");
         },
         State::configured(true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sources of configuration are reset, so a case sees only what its own arrange step
        // writes. The launcher is left in place between cases.
        QFile::remove(defaultPath);
        settings->clear();
        c.arrange();
        EXPECT_EQ(ClaudeDesktopInstallService::computeState(dependencies(), launcherPath), c.expected);
    }
    // One attempt per case, including those that end as notConfigured: with Claude Desktop
    // installed, the launcher is prepared whatever the configuration says.
    EXPECT_EQ(launcherInstalls, int(cases.size()));
    EXPECT_TRUE(QFileInfo(launcherPath).isExecutable());
}

TEST_F(ClaudeDesktopInstallServiceTest, AbsentClaudeDesktopLeavesTheLauncherAlone) {
    // This configuration would match if it were considered, so the result shows that a missing
    // Claude Desktop takes precedence over it.
    writeConfig(configNaming(launcherPath.toStdString()));
    EXPECT_EQ(ClaudeDesktopInstallService::computeState(dependencies(false), launcherPath), State::claudeNotInstalled());
    EXPECT_EQ(launcherInstalls, 0);
    EXPECT_FALSE(QFileInfo::exists(launcherPath));
}

TEST_F(ClaudeDesktopInstallServiceTest, ALauncherThatCannotBeMadeIsLoggedAndDoesNotMatch) {
    // With the bridge gone, preparing the launcher fails. The error is logged rather than passed
    // on to the caller, and the state becomes configured(false) although the configured command
    // equals the expected path.
    removeBridge();
    writeConfig(configNaming(launcherPath.toStdString()));
    EXPECT_EQ(ClaudeDesktopInstallService::computeState(dependencies(), launcherPath), State::configured(false));
    // Stops the test here if nothing was logged, because the next check indexes the first entry.
    // That check ends at "code=" and so does not depend on the number.
    ASSERT_EQ(reportedErrors().size(), 1);
    EXPECT_TRUE(reportedErrors()[0].startsWith(
        QStringLiteral("Failed to prepare Glimmerdeck MCP launcher (type=glimmerdeck::assistant::LauncherError, code=")));

    // A launcher left behind by an earlier install that is no longer executable does not match either.
    writeFile(launcherPath, "#!/bin/sh\n");
    // The file now exists at the expected path but lacks the execute permission, so a matching
    // path and an existing file are not enough for configured(true).
    ASSERT_TRUE(QFile::setPermissions(launcherPath, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(ClaudeDesktopInstallService::computeState(dependencies(), launcherPath), State::configured(false));
}

TEST_F(ClaudeDesktopInstallServiceTest, PublishesOnlyStatesThatDiffer) {
    ClaudeDesktopInstallService service(ClaudeDesktopInstallService::RuntimeMode::live, dependencies());
    QSignalSpy changes(&service, &ClaudeDesktopInstallService::stateChanged);
    EXPECT_EQ(service.state(), State::notConfigured());
    EXPECT_EQ(service.expectedServerCommand(), launcherPath);
    EXPECT_EQ(service.claudeDownloadURL().scheme(), QStringLiteral("https"));
    // The refresh the service starts on its own.
    ASSERT_TRUE(test::waitUntil([&] { return launcherInstalls == 1; }));
    // The counter rises at the start of the launcher step, so the rest of that refresh may still
    // be running. Draining lets it finish before the configuration is written, or it could pick up
    // the new content and publish early.
    test::drainBackgroundWork();
    EXPECT_EQ(changes.count(), 0);

    writeConfig(configNaming(launcherPath.toStdString()));
    blockingWait(service.refreshState());
    EXPECT_EQ(service.state(), State::configured(true));
    // The second refresh finds the same state as the first, so the two together emit a single
    // signal.
    blockingWait(service.refreshState());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<State>(), State::configured(true));

    writeConfig(configNaming("/elsewhere"));
    // The application becoming active again refreshes the state.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(test::waitUntil([&] { return changes.count() == 2; }));
    EXPECT_EQ(service.state(), State::configured(false));
}

TEST_F(ClaudeDesktopInstallServiceTest, InstallRunsTheFlowOnceAndRefreshes) {
    writeConfig({{"mcpServers", nlohmann::json::object()}});
    ClaudeDesktopInstallService service(ClaudeDesktopInstallService::RuntimeMode::live, dependencies());
    test::TestGate answer;
    // The gate holds the first alert unanswered, which keeps the first install in progress while
    // the test makes a second call.
    prompts.alertGate = &answer;

    auto first = service.install();
    ASSERT_TRUE(test::waitUntil([&] { return prompts.alerts.size() == 1; }));
    EXPECT_TRUE(service.isInstalling());
    // The overlapping call completes while the gate is still closed, so it does not wait for the
    // first one; if it did, this line would block. The prompt count staying at 1 shows it was
    // dropped before asking for a window.
    blockingWait(service.install());
    EXPECT_EQ(promptRequests, 1);

    answer.open();
    blockingWait(std::move(first));
    EXPECT_FALSE(service.isInstalling());
    EXPECT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck Server")});
    // No refresh is requested here: the install itself updates the state after writing the entry.
    EXPECT_EQ(service.state(), State::configured(true));
    EXPECT_EQ(nlohmann::json::parse(readFile(defaultPath).toStdString())["mcpServers"]["Glimmerdeck"], expectedEntry());
}

TEST_F(ClaudeDesktopInstallServiceTest, InstallWithoutAVisibleWindowIsDropped) {
    hasWindow = false;
    writeConfig({{"mcpServers", nlohmann::json::object()}});
    ClaudeDesktopInstallService service(ClaudeDesktopInstallService::RuntimeMode::live, dependencies());
    blockingWait(service.install());
    EXPECT_EQ(promptRequests, 1);
    EXPECT_FALSE(service.isInstalling());
    EXPECT_TRUE(prompts.alerts.empty());
    // The comparison is byte for byte. It works because writeConfig dumps compact JSON, so an
    // untouched file reads exactly {"mcpServers":{}}.
    EXPECT_EQ(readFile(defaultPath), QByteArray(R"({"mcpServers":{}})"));
}

TEST_F(ClaudeDesktopInstallServiceTest, SimulatedModeTouchesNoFile) {
    ClaudeDesktopInstallService service(ClaudeDesktopInstallService::RuntimeMode::simulated, dependencies());
    QSignalSpy changes(&service, &ClaudeDesktopInstallService::stateChanged);
    blockingWait(service.refreshState());
    EXPECT_EQ(service.state(), State::notConfigured());
    blockingWait(service.install());
    // The simulated install changes the state in memory only. The refresh before it left the state
    // unchanged, so this change accounts for the one signal.
    EXPECT_EQ(service.state(), State::configured(true));
    EXPECT_EQ(changes.count(), 1);
    // Work started late would otherwise escape the checks below. The dependencies are the same
    // working callbacks as in live mode, so zero counts mean they were not called.
    test::drainBackgroundWork();
    EXPECT_EQ(launcherInstalls, 0);
    EXPECT_EQ(promptRequests, 0);
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
    EXPECT_FALSE(QFileInfo::exists(launcherPath));
}

} // namespace
} // namespace glimmerdeck::assistant
