/*
 * Runs the Codex configuration flow against real files in a temporary root, with scripted prompts
 * answering for the person. A test arranges files, settings and answers, lets configure() build a
 * flow and block until it ends, then compares alerts, panels, file bytes, bookmark and log lines.
 * The bookmark lives in the shared settings and the answers in the shared prompts, so a test with
 * several runs must reset whatever the next run may not inherit. The two permission tests need a
 * user without root's rights: under root they prepare a file, run themselves again as another user
 * and hand over the path in an environment variable.
 */
#include "assistant/ClientConfigurationFlow.h"
#include "assistant/CodexDesktopConfiguration.h"
#include "assistant/ConfigurationFile.h"

#include "assistant/GlimmerdeckMCPLauncher.h"
#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "support/NobodyTestChild.h"
#include "ClientConfigurationTestRoot.h"
#include "support/assistant/ScriptedConfigurationPrompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>

namespace glimmerdeck::test {
namespace {

using assistant::ClientConfigurationFlow;

class CodexDesktopConfigurationFlowTest : public ClientConfigurationTestRoot {
protected:
    // The base class reads and writes its bookmark under this key, so bookmark(), bookmarkedPath()
    // and expectGrantRefused() all look at Codex's entry in the settings.
    CodexDesktopConfigurationFlowTest() : ClientConfigurationTestRoot(assistant::CodexDesktop::bookmarkKey) {}

    void SetUp() override {
        ClientConfigurationTestRoot::SetUp();
        // The base set-up must come first, since it makes the root and launcherPath. The assertion
        // then ends the set-up, and with it the test, unless the default path lies inside that
        // root, so no test goes on to write to a configuration of the account that runs it.
        defaultPath = assistant::CodexDesktop::defaultConfigPath();
        ASSERT_EQ(defaultPath, path(QStringLiteral("home/.codex/config.toml")));
        // The exact bytes a run is expected to add, built from the same launcherPath the flow
        // installs to. Tests compare whole files against it, so its closing newline counts.
        table = assistant::CodexDesktop::serverTable(launcherPath).toUtf8() + "\n";
    }

    // Builds a new flow from the current settings and defaultPath, so a test that wants another
    // default path sets it before this call. The launcher callback holds `this`: it sees
    // launcherFails as it is when called, and the flow must not outlive the fixture.
    ClientConfigurationFlow flow() {
        return ClientConfigurationFlow(assistant::CodexDesktop::configurationFormat(),
                                       {settings, defaultPath, [this] {
                                            // Counted before the throw, so a failed attempt counts
                                            // too.
                                            ++launcherInstalls;
                                            if (launcherFails) throw std::runtime_error("no bridge");
                                            return assistant::GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
                                        }});
    }
    void configure() {
        // A named local keeps the flow alive until the wait is over. As it is new for each call,
        // two runs in one test share only the settings, the files and the prompts.
        ClientConfigurationFlow configuration = flow();
        blockingWait(configuration.configure(prompts));
    }
    // Returns the text of the first set-up question, or a null string if none was asked; that
    // never equals a confirmationFor() text, so a missing question fails the comparison.
    QString confirmationText() const {
        // The title is spelled out here because kCodexSetUp is declared below the class, where
        // this body cannot see it.
        for (const auto& alert : prompts.alerts)
            if (alert.message == QStringLiteral("Set Up Glimmerdeck for Codex")) return alert.informativeText;
        return {};
    }
    // The verb follows the file the flow is about to write: "create" where nothing is there when
    // the question is asked, "update" where a file was loaded.
    static QString confirmationFor(const QString& verb, const QString& file) {
        return QStringLiteral("This will ") + verb +
               QStringLiteral(" the Glimmerdeck MCP server entry in Codex's shared configuration.\n\nLocation: ") + file +
               QStringLiteral("\n\nYour other Codex MCP servers won't be affected.");
    }

    // Holds both the scripted answers and the record of what was asked. Assigning {} clears the
    // two together, along with the onAlert handler.
    ScriptedConfigurationPrompts prompts;
    QString defaultPath;
    QByteArray table;
    int launcherInstalls = 0;
    bool launcherFails = false;
};

const QString kCodexSetUp = QStringLiteral("Set Up Glimmerdeck for Codex");
// For a file that cannot be parsed the loading error comes first and the configuration error ends
// the run, so expected lists name them in that order.
const QString kCodexLoadingError = QStringLiteral("Configuration Loading Error");
const QString kCodexConfigurationError = QStringLiteral("Configuration Error");

TEST_F(CodexDesktopConfigurationFlowTest, WithoutAnyFileTheDefaultPlaceGetsTheTableAloneAfterOneQuestion) {
    configure();

    // The whole list is compared, so one alert too many fails as surely as a missing one.
    EXPECT_EQ(prompts.alertMessages(), QStringList{kCodexSetUp});
    EXPECT_EQ(confirmationText(), confirmationFor(QStringLiteral("create"), defaultPath));
    EXPECT_EQ(prompts.frontRequests, 1);
    EXPECT_TRUE(prompts.savePanels.empty());
    EXPECT_EQ(readFile(defaultPath), table);
    // The default place is bookmarked as well, although no panel was shown, so a later run finds
    // the file through the bookmark.
    EXPECT_EQ(bookmarkedPath(), defaultPath);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Codex configuration updated successfully")));
}

TEST_F(CodexDesktopConfigurationFlowTest, WhereTheDefaultPlaceCannotBeMadeTheSavePanelChoosesWhere) {
    // A file where the client's folder belongs: nothing can be made below it.
    writeFile(path(QStringLiteral("home/.codex")), "not a folder");
    const QString chosen = path(QStringLiteral("elsewhere/config.toml"));
    prompts.saveAnswer = chosen;
    configure();

    EXPECT_EQ(prompts.alertMessages(), QStringList{kCodexSetUp});
    // Fatal on purpose: front() below has no defined result on an empty list.
    ASSERT_EQ(prompts.savePanels.size(), 1u);
    const auto& panel = prompts.savePanels.front();
    EXPECT_EQ(panel.message, QStringLiteral("Choose where to save the Glimmerdeck Codex configuration."));
    EXPECT_EQ(panel.prompt, QStringLiteral("Set Up"));
    EXPECT_EQ(panel.startFolder, path(QStringLiteral("home/.codex")));
    EXPECT_EQ(panel.fileName, QStringLiteral("config.toml"));
    EXPECT_EQ(panel.nameFilter, QStringLiteral("TOML (*.toml)"));
    EXPECT_TRUE(panel.canCreateFolders);
    EXPECT_TRUE(panel.showsHiddenFiles);
    EXPECT_EQ(readFile(chosen), table);
    EXPECT_EQ(bookmarkedPath(), chosen);
    // The file that blocked the folder must survive; the flow may not clear it away to make room.
    EXPECT_EQ(readFile(path(QStringLiteral("home/.codex"))), "not a folder");
}

// Whatever chose the place, a file there when the entry is written is merged into, never replaced.
TEST_F(CodexDesktopConfigurationFlowTest, AFileFoundAtTheMomentOfWritingIsMergedNotReplaced) {
    const QByteArray theirs = "# mine\nmodel = \"o3\"\n\n[profiles.work]\nmodel = \"o4\"\n\n"
                              "# the other one\n[mcp_servers.other]\ncommand = \"o\"\n";
    struct Case {
        const char* name;
        bool defaultPlaceBlocked;
        // The file the person ends up writing to: it is written while the question is open.
        QString file;
    };
    const Case cases[] = {
        {"appears at the default place while asked", false, defaultPath},
        {"chosen in the save panel", true, path(QStringLiteral("elsewhere/config.toml"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the alerts recorded for the previous case and its handler, which would otherwise
        // still write that case's file.
        prompts = {};
        // Without this the second case would follow the bookmark saved by the first and never
        // reach the save panel.
        settings->clear();
        // The first case leaves home/.codex as a folder, and writeFile() cannot open a folder's
        // path for writing, so it has to go before the second case puts a file there.
        QDir(path(QStringLiteral("home"))).removeRecursively();
        QDir(path(QStringLiteral("elsewhere"))).removeRecursively();
        if (c.defaultPlaceBlocked) writeFile(path(QStringLiteral("home/.codex")), "not a folder");
        // Runs while the set-up question is open: the flow has already looked and found no file,
        // but has not written yet. In the second case the file is therefore also there before the
        // save panel is answered.
        prompts.onAlert = [&](const assistant::ConfigurationPrompts::Alert& alert) {
            if (alert.message == kCodexSetUp) writeFile(c.file, theirs);
        };
        prompts.saveAnswer = c.file;
        configure();

        EXPECT_EQ(prompts.alertMessages(), QStringList{kCodexSetUp});
        // The person's bytes stay as a prefix, their comments included; one blank line separates
        // them from the table added at the end.
        EXPECT_EQ(readFile(c.file), theirs + "\n" + table);
        EXPECT_EQ(bookmarkedPath(), c.file);
    }
}

TEST_F(CodexDesktopConfigurationFlowTest, AFileThatCannotBeParsedAtTheMomentOfWritingIsReportedAndLeftAlone) {
    const QString chosen = path(QStringLiteral("elsewhere/config.toml"));
    struct Case {
        const char* name;
        bool defaultPlaceBlocked;
        QString file;
    };
    const Case cases[] = {
        {"the default place", false, defaultPath},
        {"chosen in the save panel", true, chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts = {};
        // A bookmark left in the settings would decide the place before the default path or the
        // panel could.
        settings->clear();
        QDir(path(QStringLiteral("home"))).removeRecursively();
        if (c.defaultPlaceBlocked) writeFile(path(QStringLiteral("home/.codex")), "not a folder");
        prompts.onAlert = [&](const assistant::ConfigurationPrompts::Alert& alert) {
            // An array that is opened and never closed is not valid TOML, so reading the file
            // again for the merge must fail.
            if (alert.message == kCodexSetUp) writeFile(c.file, "model = [\n");
        };
        prompts.saveAnswer = c.file;
        configure();

        // The question comes first because no file existed when the flow looked. The loading error
        // belongs to the second look, just before writing.
        EXPECT_EQ(prompts.alertMessages(), (QStringList{kCodexSetUp, kCodexLoadingError, kCodexConfigurationError}));
        EXPECT_TRUE(prompts.alerts[1].informativeText.contains(QStringLiteral("Check file permissions on: ") + c.file));
        EXPECT_EQ(readFile(c.file), "model = [\n");
        // A place whose write failed is not remembered, so the next run starts from the default
        // path again.
        EXPECT_FALSE(bookmarkedPath().has_value());
    }
}

TEST_F(CodexDesktopConfigurationFlowTest, AnExistingDefaultFileIsUpdatedInPlaceKeepingCommentsAndOtherTables) {
    // The old entry sits between the person's own keys and another server, so the test shows both
    // sides surviving. In the expected bytes the table replaces the old header, its command and
    // the blank line after it, and the next line is the comment that belongs to the other server.
    const QByteArray before = "# mine\nmodel = \"o3\"\n\n[mcp_servers.Glimmerdeck]\ncommand = \"/old\"\n\n"
                              "# the other one\n[mcp_servers.other]\ncommand = \"o\"\n";
    writeFile(defaultPath, before);
    configure();

    EXPECT_EQ(confirmationText(), confirmationFor(QStringLiteral("update"), defaultPath));
    EXPECT_TRUE(prompts.savePanels.empty());
    EXPECT_EQ(readFile(defaultPath),
              "# mine\nmodel = \"o3\"\n\n" + table + "# the other one\n[mcp_servers.other]\ncommand = \"o\"\n");
    EXPECT_EQ(bookmarkedPath(), defaultPath);
}

// Each run logs its steps in the words of Codex's flow, in order, and none in Claude Desktop's: one
// that makes the file at the default place, one that loads it through its bookmark, and one that writes
// where the save panel chose.
TEST_F(CodexDesktopConfigurationFlowTest, ARunLogsItsStepsInTheClientsOwnWords) {
    const QString chosen = path(QStringLiteral("elsewhere/config.toml"));
    const QString loading = QStringLiteral("Loading existing Codex configuration");
    const QString resolving = QStringLiteral("Attempting to get security-scoped Codex config URL");
    const QString noBookmark = QStringLiteral("No Codex bookmark data found in UserDefaults");
    const QString loadingDefault = QStringLiteral("Attempting to load the Codex default configuration");
    const QString confirmed = QStringLiteral("User confirmed Codex configuration update");
    const QString saved = QStringLiteral("Successfully saved the Codex configuration");
    const QString bookmarking = QStringLiteral("Creating a Codex security-scoped configuration bookmark");
    const QString updated = QStringLiteral("Codex configuration updated successfully");
    struct Run {
        const char* name;
        std::function<void()> arrange;
        QStringList expected;
    };
    // The order matters. The first run saves the bookmark that the second one needs, and the third
    // clears the settings to be without one again. The bookmarking step moves as well: a file
    // loaded through its bookmark is bookmarked again before the question, while a newly made file
    // is bookmarked after it is saved.
    const std::vector<Run> runs = {
        {"makes the file", [] {}, {loading, resolving, noBookmark, loadingDefault, confirmed, saved, bookmarking, updated}},
        {"through its bookmark", [] {},
         {loading, resolving, QStringLiteral("Attempting to load the Codex security-scoped configuration"), bookmarking,
          confirmed, saved, updated}},
        {"where the save panel chose",
         [&] {
             // Removes the bookmark of the earlier runs, so that the "No Codex bookmark data" line
             // is logged again. The folder they filled must then give way to a plain file, which
             // forces the save panel.
             settings->clear();
             QDir(path(QStringLiteral("home/.codex"))).removeRecursively();
             writeFile(path(QStringLiteral("home/.codex")), "not a folder");
             prompts.saveAnswer = chosen;
         },
         {loading, resolving, noBookmark, loadingDefault, confirmed, saved, bookmarking, updated}},
    };
    // Marks the start of all three runs for the check at the end, whereas `before` marks the start
    // of one run.
    const qsizetype first = logMessages().size();
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        prompts = {};
        // Comes after the reset of prompts, or the saveAnswer set by the third run would be lost,
        // and before the log position is taken, so lines logged while arranging do not count.
        run.arrange();
        const qsizetype before = logMessages().size();
        configure();
        EXPECT_EQ(prompts.alertMessages(), QStringList{kCodexSetUp});
        EXPECT_TRUE(loggedInOrder(before, run.expected));
    }
    EXPECT_EQ(readFile(chosen), table);
    // Claude Desktop's words for the steps both flows share.
    for (const char* claudes :
         {"User clicked Save, updating configuration", "Creating the configuration directory if needed",
          "Encoding and writing configuration", "Creating security-scoped configuration bookmark",
          "Successfully saved security-scoped bookmark", "Attempting to get security-scoped config URL",
          "No bookmark data found in UserDefaults", "Successfully retrieved security-scoped configuration",
          "No security-scoped URL obtained or an error occurred retrieving it."}) {
        // Compares whole log lines, not parts of them, so a Codex line that shares some words with
        // one of these does not match.
        EXPECT_FALSE(logMessages().mid(first).contains(QString::fromLatin1(claudes))) << claudes;
    }
}

TEST_F(CodexDesktopConfigurationFlowTest, CancellingTheConfirmationChangesNothing) {
    writeFile(defaultPath, "model = \"o3\"\n");
    // Answers are button indexes. 1 is the second button, which here cancels.
    prompts.answers[kCodexSetUp] = 1;
    configure();

    EXPECT_EQ(prompts.alertMessages(), QStringList{kCodexSetUp});
    EXPECT_EQ(readFile(defaultPath), "model = \"o3\"\n");
    EXPECT_TRUE(logMessages().contains(QStringLiteral("User cancelled Codex configuration update")));
}

TEST_F(CodexDesktopConfigurationFlowTest, CancellingTheSavePanelEndsInTheConfigurationError) {
    writeFile(path(QStringLiteral("home/.codex")), "not a folder");
    // No saveAnswer is set, so the scripted save panel comes back without a choice.
    configure();

    EXPECT_EQ(prompts.alertMessages(), (QStringList{kCodexSetUp, kCodexConfigurationError}));
    EXPECT_EQ(prompts.savePanels.size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
    EXPECT_TRUE(reportedErrors().contains(QStringLiteral("No location selected to save Codex configuration")));
}

TEST_F(CodexDesktopConfigurationFlowTest, AnUnloadableDefaultFileIsReportedAndNeverWritten) {
    // Three ways to break TOML: a byte that is not valid UTF-8, a key without a value, and a table
    // defined twice.
    const QByteArray unloadable[] = {"model = \"\xff\"\n", "model = \n", "[a]\n[a]\n"};
    for (const QByteArray& content : unloadable) {
        prompts = {};
        writeFile(defaultPath, content);
        configure();

        // The set-up question is missing from the list: a file that is already unloadable when the
        // flow starts ends the run before the person is asked anything.
        EXPECT_EQ(prompts.alertMessages(), (QStringList{kCodexLoadingError, kCodexConfigurationError})) << content.data();
        EXPECT_TRUE(prompts.alerts.front().informativeText.contains(QStringLiteral("Check file permissions on: ") +
                                                                    defaultPath));
        EXPECT_EQ(readFile(defaultPath), content);
        EXPECT_TRUE(prompts.savePanels.empty());
    }
}

TEST_F(CodexDesktopConfigurationFlowTest, AnUnloadableBookmarkedFileWithoutADefaultFileStopsTheFlow) {
    const QString chosen = path(QStringLiteral("elsewhere/codex.toml"));
    writeFile(chosen, "model = [\n");
    bookmark(chosen);
    // An answer that should go unused. If the flow did open the save panel, the default file would
    // appear and the checks below would fail.
    prompts.saveAnswer = defaultPath;
    configure();

    EXPECT_EQ(prompts.alertMessages(), (QStringList{kCodexLoadingError, kCodexConfigurationError}));
    // The alert has to name the bookmarked file, the one that failed, and not the default path.
    EXPECT_TRUE(prompts.alerts.front().informativeText.contains(chosen));
    EXPECT_EQ(readFile(chosen), "model = [\n");
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
    EXPECT_TRUE(prompts.savePanels.empty());
}

TEST_F(CodexDesktopConfigurationFlowTest, TheBookmarkedFileIsTheOneNamedAndWrittenAndTheDefaultStaysAsItWas) {
    const QString chosen = path(QStringLiteral("elsewhere/codex.toml"));
    writeFile(chosen, "model = \"chosen\"\n");
    writeFile(defaultPath, "model = \"default\"\n");
    bookmark(chosen);
    configure();

    EXPECT_EQ(confirmationText(), confirmationFor(QStringLiteral("update"), chosen));
    // The file ends in one newline, so the merge adds a second to leave a blank line: model =
    // "chosen", an empty line, then the table.
    EXPECT_EQ(readFile(chosen), "model = \"chosen\"\n\n" + table);
    EXPECT_EQ(readFile(defaultPath), "model = \"default\"\n");
}

TEST_F(CodexDesktopConfigurationFlowTest, ABookmarkedFileThatIsGoneIsCreatedAgainWhereTheUserPutIt) {
    const QString chosen = path(QStringLiteral("elsewhere/codex.toml"));
    writeFile(chosen, "model = \"chosen\"\n");
    bookmark(chosen);
    // Leaves a bookmark to a path where nothing exists. The flow keeps to that path and asks to
    // "create" there, instead of falling back to the default place or a panel.
    ASSERT_TRUE(QFile::remove(chosen));
    configure();

    EXPECT_EQ(confirmationText(), confirmationFor(QStringLiteral("create"), chosen));
    EXPECT_TRUE(prompts.savePanels.empty());
    EXPECT_EQ(readFile(chosen), table);
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
}

TEST_F(CodexDesktopConfigurationFlowTest, AFailedWriteToTheBookmarkedFileStopsWithAnErrorAndLeavesTheDefaultAlone) {
    const QString chosen = path(QStringLiteral("elsewhere/codex.toml"));
    writeFile(chosen, "model = \"chosen\"\n");
    writeFile(defaultPath, "model = \"default\"\n");
    bookmark(chosen);
    // While the user is asked, the bookmarked file gives way to a folder, which can be neither read nor replaced.
    prompts.onAlert = [&](const assistant::ConfigurationPrompts::Alert& alert) {
        // Acts on the set-up question alone, since the error alerts that follow reach this handler
        // too. A failed assertion in here leaves just the handler; the test itself runs on.
        if (alert.message != kCodexSetUp) return;
        ASSERT_TRUE(QFile::remove(chosen));
        ASSERT_TRUE(QDir().mkpath(chosen));
    };
    // Another answer that should stay unused: panel.toml would exist if the failed write led to
    // the save panel.
    prompts.saveAnswer = path(QStringLiteral("panel.toml"));
    configure();

    EXPECT_EQ(prompts.alertMessages(), (QStringList{kCodexSetUp, kCodexLoadingError, kCodexConfigurationError}));
    EXPECT_EQ(readFile(defaultPath), "model = \"default\"\n");
    EXPECT_TRUE(prompts.savePanels.empty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("panel.toml"))));
    EXPECT_TRUE(QFileInfo(chosen).isDir());
}

TEST_F(CodexDesktopConfigurationFlowTest, AServerTheMergeCannotReplaceSafelyLeavesTheFileUnchanged) {
    // Valid TOML, so it loads and the question is asked. But an inline table is closed: no
    // [mcp_servers.Glimmerdeck] header may add to it later in the file, so the merge fails after
    // the question and without a loading error.
    const QByteArray inlineServers = "mcp_servers = { Glimmerdeck = { command = \"/old\" }, other = { command = \"o\" } }\n";
    writeFile(defaultPath, inlineServers);
    configure();

    EXPECT_EQ(prompts.alertMessages(), (QStringList{kCodexSetUp, kCodexConfigurationError}));
    EXPECT_EQ(readFile(defaultPath), inlineServers);
    EXPECT_TRUE(prompts.savePanels.empty());
}

TEST_F(CodexDesktopConfigurationFlowTest, ALauncherThatCannotBePreparedStopsTheFlowBeforeAnythingIsRead) {
    // A good file is in place, so the launcher is the one thing that can stop this run.
    writeFile(defaultPath, "model = \"o3\"\n");
    launcherFails = true;
    configure();

    EXPECT_EQ(launcherInstalls, 1);
    // Neither a loading error nor the set-up question appears, which puts the launcher step ahead
    // of both.
    EXPECT_EQ(prompts.alertMessages(), QStringList{kCodexConfigurationError});
    EXPECT_EQ(readFile(defaultPath), "model = \"o3\"\n");
    EXPECT_FALSE(bookmarkedPath().has_value());
}

TEST_F(CodexDesktopConfigurationFlowTest, GrantedAccessBookmarksTheChosenFileAndRunsAgainThroughIt) {
    const QString chosen = path(QStringLiteral("granted/config.toml"));
    writeFile(chosen, "[mcp_servers.kept]\ncommand = \"/k\"\n");
    prompts.openAnswer = chosen;
    ClientConfigurationFlow granting = flow();
    // requestAccess() goes on to the configuration by itself once the file is bookmarked, which is
    // why the set-up question shows up below without a call to configure(). The default path is
    // passed as the place access was refused to; the alert names it and nothing is written there.
    blockingWait(granting.requestAccess(prompts, defaultPath));

    // Fatal because the lines below index into the alerts.
    ASSERT_EQ(prompts.alertMessages(), (QStringList{QStringLiteral("Permission Required"), kCodexSetUp}));
    EXPECT_TRUE(prompts.alerts[0].informativeText.endsWith(QStringLiteral("\n\nLocation: ") + defaultPath));
    EXPECT_EQ(prompts.alerts[0].buttons, (QStringList{QStringLiteral("Grant Access"), QStringLiteral("Cancel")}));
    ASSERT_EQ(prompts.openPanels.size(), 1u);
    const auto& panel = prompts.openPanels.front();
    EXPECT_EQ(panel.message, QStringLiteral("Please select your Codex configuration file to grant access:"));
    EXPECT_EQ(panel.prompt, QStringLiteral("Grant Access"));
    EXPECT_EQ(panel.nameFilter, QStringLiteral("TOML (*.toml)"));
    EXPECT_FALSE(panel.canCreateFolders);
    EXPECT_TRUE(panel.showsHiddenFiles);
    EXPECT_EQ(confirmationText(), confirmationFor(QStringLiteral("update"), chosen));
    EXPECT_EQ(readFile(chosen), "[mcp_servers.kept]\ncommand = \"/k\"\n\n" + table);
    EXPECT_EQ(bookmarkedPath(), chosen);
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
}

TEST_F(CodexDesktopConfigurationFlowTest, DeclinedAccessOrAnUnsavableChoiceWritesNothing) {
    // Index 1 is "Cancel" in this alert, whose buttons are "Grant Access" and "Cancel", so the
    // open panel never appears.
    prompts.answers[QStringLiteral("Permission Required")] = 1;
    ClientConfigurationFlow first = flow();
    blockingWait(first.requestAccess(prompts, defaultPath));
    EXPECT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Permission Required")});
    EXPECT_TRUE(prompts.openPanels.empty());

    // A second set of prompts keeps the first half's Cancel answer and its recorded alerts out of
    // this one. The chosen path lies in a folder that does not exist.
    ScriptedConfigurationPrompts unsavable;
    unsavable.openAnswer = path(QStringLiteral("gone/config.toml"));
    ClientConfigurationFlow second = flow();
    blockingWait(second.requestAccess(unsavable, defaultPath));
    EXPECT_EQ(unsavable.alertMessages(),
              (QStringList{QStringLiteral("Permission Required"), QStringLiteral("Not the Codex Configuration")}));
    // Looks for the key itself, so even a bookmark that no longer resolves would be noticed.
    EXPECT_FALSE(settings->contains(assistant::CodexDesktop::bookmarkKey));
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
}

// Grant Access remembers only Codex's own file: another name, text that is no TOML, or a server the
// entry cannot be merged beside are refused, and neither the file nor the bookmark changes.
TEST_F(CodexDesktopConfigurationFlowTest, GrantAccessAcceptsOnlyTheClientsConfiguration) {
    // The third file is valid TOML with the right name, yet it is refused with the same reason as
    // the broken one, because its closed inline table leaves nowhere to put the entry.
    const RefusedGrant cases[] = {
        {"another name", "granted/settings.toml", "model = \"o3\"\n", "Codex keeps its configuration in a file named config.toml."},
        {"no TOML", "broken/config.toml", "model = = \n", "The chosen file cannot be read as a Codex configuration."},
        {"no room for the entry", "inline/config.toml",
         "mcp_servers = { Glimmerdeck = { command = \"/old\" }, other = { command = \"o\" } }\n",
         "The chosen file cannot be read as a Codex configuration."},
    };
    // The flow is passed by value, so each case gets a new one. A refused grant leaves no
    // bookmark, so the settings need no clearing in between.
    for (const RefusedGrant& c : cases) expectGrantRefused(flow(), defaultPath, c, QStringLiteral("Not the Codex Configuration"));
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
}

// The unreadable file the run as another user meets.
constexpr const char* codexUnreadableConfigVariable = "GLIMMERDECK_TEST_UNREADABLE_CODEX_CONFIG";

TEST_F(CodexDesktopConfigurationFlowTest, AFileThatMayNotBeReadAsksForAccess) {
    // Set only in the run started as the other user. That run finds the file already prepared,
    // skips the block below and goes straight to the flow.
    QString unreadable = qEnvironmentVariable(codexUnreadableConfigVariable);
    QTemporaryDir outside(QDir::tempPath() + QStringLiteral("/glimmerdeck-codex-XXXXXX"));
    if (unreadable.isEmpty()) {
        // As root every file is readable: the file is root's own, and the flow runs as user 65534.
        const QString folder = ::geteuid() == 0 ? folderReadOnlyForNobody(outside, QStringLiteral("codex"))
                                                : path(QStringLiteral("unreadable"));
        unreadable = folder + QStringLiteral("/config.toml");
        writeFile(unreadable, "model = \"o3\"\n");
        // Write permission alone: without root's rights even the owner cannot read the file.
        ASSERT_TRUE(QFile::setPermissions(unreadable, QFile::WriteOwner));
        if (::geteuid() == 0) {
            expectTestPassesAsNobody(QStringLiteral("CodexDesktopConfigurationFlowTest.AFileThatMayNotBeReadAsksForAccess"),
                                     codexUnreadableConfigVariable, unreadable);
            // Root can still read the file, so the check that the other run left it unchanged is
            // made here. Root then returns, because the flow below would meet no refusal.
            EXPECT_EQ(readFile(unreadable), "model = \"o3\"\n");
            return;
        }
    }
    // Must be set before configure(), which hands the path to the new flow.
    defaultPath = unreadable;
    configure();

    // A file that may not be read differs from one that cannot be parsed: the access request takes
    // the place of the configuration error after the loading error.
    ASSERT_EQ(prompts.alertMessages(), (QStringList{kCodexLoadingError, QStringLiteral("Permission Required")}));
    EXPECT_TRUE(prompts.alerts[1].informativeText.endsWith(QStringLiteral("\n\nLocation: ") + unreadable));
    // The grant's open panel was cancelled: nothing is remembered.
    EXPECT_EQ(prompts.openPanels.size(), 1u);
    EXPECT_FALSE(settings->contains(assistant::CodexDesktop::bookmarkKey));
    EXPECT_TRUE(reportedErrors().contains(QStringLiteral("Permission denied accessing Codex config")));
}

// The read-only file the run as another user meets.
constexpr const char* codexReadOnlyConfigVariable = "GLIMMERDECK_TEST_READ_ONLY_CODEX_CONFIG";

// A file that may be read but not written is left as it is; the save panel offers another place, and the
// file there, holding the person's own keys, is merged into.
TEST_F(CodexDesktopConfigurationFlowTest, AReadOnlyFileIsLeftAsItIsAndTheAlertSaysSo) {
    QString readOnly = qEnvironmentVariable(codexReadOnlyConfigVariable);
    QTemporaryDir outside(QDir::tempPath() + QStringLiteral("/glimmerdeck-codex-XXXXXX"));
    const QByteArray theirs = "model = \"o3\"\n";
    if (readOnly.isEmpty()) {
        // As root every file is writable: the file is root's own, and the flow runs as user 65534.
        const QString folder = ::geteuid() == 0 ? folderReadOnlyForNobody(outside, QStringLiteral("codex"))
                                                : path(QStringLiteral("read-only"));
        readOnly = folder + QStringLiteral("/config.toml");
        writeFile(readOnly, theirs);
        // Everybody may read, so the run as the other user can load the file and reach the
        // question; nobody has write permission.
        ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        if (::geteuid() == 0) {
            expectTestPassesAsNobody(
                QStringLiteral("CodexDesktopConfigurationFlowTest.AReadOnlyFileIsLeftAsItIsAndTheAlertSaysSo"),
                codexReadOnlyConfigVariable, readOnly);
            EXPECT_EQ(readFile(readOnly), theirs);
            return;
        }
    }
    defaultPath = readOnly;
    configure();

    // The question is asked because reading works, and the write is what fails. No save panel
    // follows, unlike the case where the default folder cannot be made.
    EXPECT_EQ(prompts.alertMessages(), (QStringList{kCodexSetUp, QStringLiteral("Configuration Error")}));
    EXPECT_TRUE(prompts.alerts.back().informativeText.contains(readOnly + QStringLiteral(" is read-only")))
        << prompts.alerts.back().informativeText.toStdString();
    EXPECT_TRUE(prompts.savePanels.empty());
    EXPECT_EQ(readFile(readOnly), theirs);
}

TEST_F(CodexDesktopConfigurationFlowTest, AnEmptyFileGetsTheTableAlone) {
    writeFile(defaultPath, "");
    configure();

    EXPECT_EQ(prompts.alertMessages(), QStringList{kCodexSetUp});
    EXPECT_TRUE(prompts.savePanels.empty());
    // An empty file counts as loaded, but the table starts at its first byte, without the blank
    // line that separates it from existing content.
    EXPECT_EQ(readFile(defaultPath), table);
}

} // namespace
} // namespace glimmerdeck::test
