/*
 * Tests the service that reports whether Codex is set up for Glimmerdeck and runs the
 * installation, and the detection of Codex itself. The first fixture gives the service a temporary
 * configuration path, a real launcher installation and scripted prompts, and counts how often the
 * last two are requested. Tests either compute the state directly from files or build a live
 * service, whose refreshes run in the background and must be awaited or drained before files
 * change. A simulated service must leave the files and both callbacks alone. The second fixture
 * builds an environment of temporary folders and places one codex at a time in them.
 */
#include "assistant/CodexDesktopInstallService.h"
#include "assistant/ConfigurationFile.h"

#include "assistant/GlimmerdeckMCPLauncher.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "support/EventLoopWait.h"
#include "ClientConfigurationTestRoot.h"
#include "support/assistant/ScriptedConfigurationPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace glimmerdeck::test {
namespace {

using assistant::CodexDesktopInstallService;
using assistant::CodexDesktopInstallState;

class CodexDesktopInstallServiceTest : public ClientConfigurationTestRoot {
protected:
    CodexDesktopInstallServiceTest() : ClientConfigurationTestRoot(assistant::CodexDesktop::bookmarkKey) {}

    void SetUp() override {
        ClientConfigurationTestRoot::SetUp();
        // Just a path: no file is made here, so a test that writes none starts without a
        // configuration.
        defaultPath = path(QStringLiteral("home/.codex/config.toml"));
    }
    void TearDown() override {
        // Background work may still call the lambdas from dependencies(), which capture this
        // fixture, so it has to end before the fixture is taken down.
        drainBackgroundWork();
        LoggedTempRootTest::TearDown();
    }

    // The lambdas capture the fixture by pointer, so a test can change `hasWindow` or script
    // `prompts` after the service is built and still affect its next call. The fixture must
    // outlive each service made from this.
    CodexDesktopInstallService::Dependencies dependencies() {
        return {settings, defaultPath, launcherPath,
                [this] {
                    ++launcherInstalls;
                    return assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
                },
                [this]() -> std::unique_ptr<assistant::ConfigurationPrompts> {
                    // Counted before the window check, so a request that gets no prompts is
                    // counted too.
                    ++promptRequests;
                    if (!hasWindow) return nullptr;
                    return prompts.handle();
                }};
    }
    std::unique_ptr<CodexDesktopInstallService> liveService() {
        return std::make_unique<CodexDesktopInstallService>(CodexDesktopInstallService::RuntimeMode::live, dependencies());
    }
    // Computes the state without a service, so no refresh runs and `launcherInstalls` stays as it
    // was.
    CodexDesktopInstallState computed() const {
        return CodexDesktopInstallService::computeState(launcherPath, *settings, defaultPath);
    }

    // Returns void because the ASSERT macros leave the function with a plain return.
    static void writeExecutable(const QString& file) {
        writeFile(file, "#!/bin/sh\nexit 0\n");
        ASSERT_TRUE(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Inserts the path without escaping, so it suits only paths free of double quotes, backslashes
    // and control characters.
    static QByteArray tableNaming(const QString& command) {
        return "[mcp_servers.Glimmerdeck]\ncommand = \"" + command.toUtf8() + "\"\nargs = []\n";
    }

    ScriptedConfigurationPrompts prompts;
    QString defaultPath;
    int launcherInstalls = 0;
    int promptRequests = 0;
    bool hasWindow = true;
};

TEST(CodexInstallCommandTest, SingleQuotesTheLauncherPathForAPosixShell) {
    // Nothing can be escaped inside single quotes in a POSIX shell, so the apostrophe in It's
    // becomes '\'': close the quotes, add an escaped apostrophe, open them again.
    EXPECT_EQ(CodexDesktopInstallService::installCommandFor(QStringLiteral("/Users/a/It's/x")),
              QStringLiteral("codex mcp add Glimmerdeck -- '/Users/a/It'\\''s/x'"));
    // Within single quotes the shell neither splits at the blank nor runs $(x), so both stay as
    // written.
    EXPECT_EQ(CodexDesktopInstallService::installCommandFor(QStringLiteral("/a b/$(x)")),
              QStringLiteral("codex mcp add Glimmerdeck -- '/a b/$(x)'"));
}

TEST_F(CodexDesktopInstallServiceTest, TheStateFollowsTheConfiguredCommand) {
    const QString otherExecutable = path(QStringLiteral("other/glimmerdeck-mcp"));
    writeExecutable(otherExecutable);
    (void)assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
    struct Case {
        const char* name;
        std::optional<QByteArray> content;
        CodexDesktopInstallState expected;
    };
    // configured(true) needs a command equal to the launcher's path. Any other command gives
    // configured(false), whether its file exists or is gone. Without a readable command, as with
    // no file, no command key, another server or broken TOML, the state is notConfigured.
    const Case cases[] = {
        {"no file", std::nullopt, CodexDesktopInstallState::notConfigured()},
        {"the current launcher", tableNaming(launcherPath), CodexDesktopInstallState::configured(true)},
        {"another executable", tableNaming(otherExecutable), CodexDesktopInstallState::configured(false)},
        {"a missing file", tableNaming(path(QStringLiteral("gone"))), CodexDesktopInstallState::configured(false)},
        {"a literal string", "[mcp_servers.Glimmerdeck]\ncommand = '" + launcherPath.toUtf8() + "'\n",
         CodexDesktopInstallState::configured(true)},
        {"no command", "[mcp_servers.Glimmerdeck]\nargs = []\n", CodexDesktopInstallState::notConfigured()},
        {"another server only", "[mcp_servers.other]\ncommand = \"/x\"\n", CodexDesktopInstallState::notConfigured()},
        {"no TOML", "[mcp_servers.Glimmerdeck\n", CodexDesktopInstallState::notConfigured()},
    };
    for (const Case& testCase : cases) {
        // Clears what the previous case wrote, so that a case without content really runs without
        // a file. The result is ignored because there may be nothing to remove.
        QFile::remove(defaultPath);
        if (testCase.content) writeFile(defaultPath, *testCase.content);
        EXPECT_EQ(computed(), testCase.expected) << testCase.name;
    }
}

TEST_F(CodexDesktopInstallServiceTest, TheBookmarkedFileIsReadBeforeTheDefaultOne) {
    (void)assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
    // The default file names a missing command, which would give configured(false). The expected
    // configured(true) can therefore come only from the bookmarked file.
    writeFile(defaultPath, tableNaming(path(QStringLiteral("gone"))));
    const QString chosen = path(QStringLiteral("elsewhere/codex.toml"));
    writeFile(chosen, tableNaming(launcherPath));
    bookmark(chosen);
    EXPECT_EQ(computed(), CodexDesktopInstallState::configured(true));
}

TEST_F(CodexDesktopInstallServiceTest, ALiveServiceRefreshesAfterCreationAndRewritesTheLauncher) {
    writeFile(defaultPath, tableNaming(launcherPath));
    const auto service = liveService();
    EXPECT_EQ(service->expectedServerCommand(), launcherPath);
    EXPECT_EQ(service->codexConfigPath(), defaultPath);
    EXPECT_EQ(service->installCommand(), QStringLiteral("codex mcp add Glimmerdeck -- '") + launcherPath + "'");
    // Connected before waitUntil lets the event loop run, so the change published by the first
    // refresh is counted below.
    QSignalSpy changes(service.get(), &CodexDesktopInstallService::stateChanged);
    ASSERT_TRUE(waitUntil([&] { return service->state() == CodexDesktopInstallState::configured(true); }));
    EXPECT_EQ(launcherInstalls, 1);
    EXPECT_EQ(changes.count(), 1);

    // An equal state is not published again; a changed file is at the next refresh.
    blockingWait(service->refreshState());
    EXPECT_EQ(changes.count(), 1);
    // Replaces the whole file with text that has no server table, so the next refresh must go from
    // configured back to notConfigured.
    writeFile(defaultPath, "model = \"o3\"\n");
    blockingWait(service->refreshState());
    EXPECT_EQ(service->state(), CodexDesktopInstallState::notConfigured());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(CodexDesktopInstallServiceTest, AnActivationOfTheApplicationRefreshesTheState) {
    const auto service = liveService();
    ASSERT_TRUE(waitUntil([&] { return launcherInstalls == 1; }));
    // The refresh from the start must finish while there is still no file. Otherwise it could read
    // the table written next, and the state would be configured before any activation.
    drainBackgroundWork();
    writeFile(defaultPath, tableNaming(launcherPath));

    // Emitted by hand, as a test run can't rely on the desktop to activate it. Becoming inactive
    // must start no refresh: the count stays at 1 and the new file goes unnoticed.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    drainBackgroundWork();
    EXPECT_EQ(launcherInstalls, 1);
    EXPECT_EQ(service->state(), CodexDesktopInstallState::notConfigured());

    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return service->state() == CodexDesktopInstallState::configured(true); }));
    // The second launcher installation shows that an activation runs the same refresh as the
    // start, not just another look at the file.
    EXPECT_EQ(launcherInstalls, 2);
}

TEST_F(CodexDesktopInstallServiceTest, InstallRunsTheFlowOnceAndPublishesItsOutcome) {
    writeFile(defaultPath, "model = \"o3\"\n");
    const auto service = liveService();
    // Lets the work from the start get as far as the launcher before the installation begins, so
    // the two are not mixed up.
    ASSERT_TRUE(waitUntil([&] { return launcherInstalls == 1 && !service->isInstalling(); }));
    TestGate answer;
    // Holds the alert open until answer.open(), which keeps the first installation in progress for
    // the checks between. The gate is local, so the flow must end before this function does.
    prompts.alertGate = &answer;

    auto first = service->install();
    // Once the alert is recorded, the first call is known to be waiting for its answer, so the
    // second one surely overlaps it.
    ASSERT_TRUE(waitUntil([&] { return prompts.alerts.size() == 1; }));
    EXPECT_TRUE(service->isInstalling());
    blockingWait(service->install()); // dropped while the first one asks
    EXPECT_EQ(promptRequests, 1);
    answer.open();
    blockingWait(std::move(first));

    EXPECT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck for Codex")});
    EXPECT_FALSE(service->isInstalling());
    // No refresh is requested after the installation, so the new state has to come from install()
    // itself.
    EXPECT_EQ(service->state(), CodexDesktopInstallState::configured(true));
}

TEST_F(CodexDesktopInstallServiceTest, InstallWithoutAVisibleWindowDoesNothing) {
    const auto service = liveService();
    hasWindow = false;
    blockingWait(service->install());
    // The service asked for prompts once and got null. That ends the installation before any alert
    // or file, and isInstalling must fall back to false so that a later try isn't dropped.
    EXPECT_EQ(promptRequests, 1);
    EXPECT_TRUE(prompts.alerts.empty());
    EXPECT_FALSE(service->isInstalling());
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
}

TEST_F(CodexDesktopInstallServiceTest, ASimulatedServiceTouchesNoFileAndOnlyPretendsToInstall) {
    // This file would give a live service a configured state. That the simulated one reports
    // notConfigured after a refresh shows it doesn't read the file.
    writeFile(defaultPath, tableNaming(launcherPath));
    CodexDesktopInstallService service(CodexDesktopInstallService::RuntimeMode::simulated, dependencies());
    blockingWait(service.refreshState());
    EXPECT_EQ(service.state(), CodexDesktopInstallState::notConfigured());
    blockingWait(service.install());
    EXPECT_EQ(service.state(), CodexDesktopInstallState::configured(true));
    // A refresh must keep the pretended result instead of resetting it to the state from before
    // install().
    blockingWait(service.refreshState());
    EXPECT_EQ(service.state(), CodexDesktopInstallState::configured(true));
    EXPECT_EQ(launcherInstalls, 0);
    EXPECT_EQ(promptRequests, 0);
    EXPECT_FALSE(QFileInfo::exists(launcherPath));
}

class CodexDetectionTest : public TempRootTest {
protected:
    QProcessEnvironment environment() const {
        // Starts empty rather than as a copy of the process environment, so the tester's own HOME,
        // PATH and npm settings can't lead to a real codex.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("PATH"), path(QStringLiteral("path-a")) + ":" + path(QStringLiteral("path-b")));
        environment.insert(QStringLiteral("NPM_CONFIG_PREFIX"), path(QStringLiteral("npm-prefix")));
        return environment;
    }
    // The file stays empty: detection goes by place and permissions, and nothing runs it.
    void createFile(const QString& relative, QFile::Permissions permissions) const {
        const QString file = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.close();
        ASSERT_TRUE(QFile::setPermissions(file, permissions));
    }
    bool installed() const { return CodexDesktopInstallService::isCodexInstalled(environment()); }
    // Waits for the background variant, so it can be compared with the direct one under the same
    // environment.
    bool installedOffMainThread() const {
        return blockingWait(CodexDesktopInstallService::isCodexInstalledOffMainThread(Clock::system(), environment()));
    }
};

TEST_F(CodexDetectionTest, FindsCodexByItsConfigurationOrAnExecutableInTheKnownFolders) {
    // Folders outside the temporary root can't be redirected through the environment. An installed
    // codex there would make each positive check pass for the wrong reason, so the test stops
    // here.
    ASSERT_FALSE(installed()) << "a codex in the system's folders would hide every case";
    // Covers one place for each source: the configuration file, fixed folders below HOME, the npm
    // prefix variable, a versioned node folder and the second PATH entry. The last one shows that
    // the search goes on past path-a.
    const char* const places[] = {"home/.codex/config.toml",      "home/.local/bin/codex",
                                  "home/.npm-global/bin/codex",   "npm-prefix/bin/codex",
                                  "home/.nvm/versions/node/v20.11.0/bin/codex", "home/.volta/bin/codex",
                                  "path-b/codex"};
    for (const char* place : places) {
        createFile(QString::fromLatin1(place), QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_TRUE(installed()) << place;
        EXPECT_TRUE(installedOffMainThread()) << place;
        // Removing the file and checking again proves that this place gave the answer and leaves
        // nothing behind to answer for the next one.
        ASSERT_TRUE(QFile::remove(path(QString::fromLatin1(place))));
        EXPECT_FALSE(installed()) << place;
        EXPECT_FALSE(installedOffMainThread()) << place;
    }
}

TEST_F(CodexDetectionTest, WhatIsNoExecutableFileIsNoCodex) {
    // A folder usually carries execute bits as well, so a check of permissions alone would take
    // this one for a command. The file below is the opposite case: a regular file without an
    // execute bit.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("path-a/codex"))));
    createFile(QStringLiteral("home/.local/bin/codex"), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_FALSE(installed());
}

} // namespace
} // namespace glimmerdeck::test
