/*
 * Runs ClientConfigurationFlow for Claude Desktop on files in a test root, with scripted answers
 * in place of dialogs, and checks alerts, files, bookmark and log. A full run through configure()
 * installs the launcher, looks for a configuration through the bookmark and then at the default
 * place, asks the user, and writes the merged entry. Other tests enter midway, through
 * loadConfiguration() or requestAccess(). The settings hold the bookmark and last for a whole
 * test, so a case that must start without one clears them.
 */
#include "assistant/ClientConfigurationFlow.h"
#include "assistant/ConfigurationFileBookmark.h"
#include "core/AsyncKit.h"

#include "ClientConfigurationTestRoot.h"
#include "support/assistant/ScriptedConfigurationPrompts.h"
#include "support/NobodyTestChild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace glimmerdeck::assistant {
namespace {

using test::ScriptedConfigurationPrompts;

class ClaudeDesktopConfigurationFlowTest : public test::ClaudeDesktopTestRoot {
protected:
    // Reads defaultPath when called, so a test that changes the path has to do so first. The
    // launcher is installed only when the flow calls the function it is given.
    ClientConfigurationFlow flow() const {
        return ClientConfigurationFlow(ClaudeDesktop::configurationFormat(),
                                       {settings, defaultPath, [this] { return installLauncher(); }});
    }
    void configure(ScriptedConfigurationPrompts& prompts) const {
        // A named object, so the flow outlives the coroutine that blockingWait() runs to its end.
        ClientConfigurationFlow running = flow();
        blockingWait(running.configure(prompts));
    }
    // A file outside the Claude folder, made the bookmarked configuration.
    QString bookmarkedFile(const QByteArray& content) const {
        // The file is written before it is bookmarked, so the bookmark is made for a file that
        // exists.
        const QString file = path(QStringLiteral("elsewhere/config.json"));
        writeFile(file, content);
        bookmark(file);
        return file;
    }
    // Searches the messages of the whole test so far, not just those of the last run. It matches
    // parts of a message, so a caller can stop before text that varies, such as the type of an
    // error.
    bool logged(const QString& text) const {
        for (const QString& message : logMessages()) {
            if (message.contains(text)) return true;
        }
        return false;
    }
};

TEST_F(ClaudeDesktopConfigurationFlowTest, MergesTheEntryAndKeepsEverythingElseInItsOrderAndIndentation) {
    // `file` with "@" where the launcher's path goes; the file afterwards, byte for byte.
    struct Case {
        const char* name;
        const char* file;
        const char* expected;
    };
    // The two big numbers are 2^64 - 1 and -(2^53 + 1). A double holds neither exactly, so a
    // parser that went through double would change them. The one-line file stays on one line but
    // gains a final line feed. In the last case "extra" keeps its first place, while "args" goes
    // from ["-v"] to [] and "env" loses DEBUG.
    const std::vector<Case> cases = {
        {"four spaces, the person's order, another server",
         "{\n    \"zeta\": 1,\n    \"mcpServers\": {\n        \"other\": {\n            \"command\": \"/opt/other/server\",\n"
         "            \"args\": [\n                \"--port\",\n                \"1\"\n            ]\n        }\n    },\n"
         "    \"alpha\": {\n        \"b\": 2,\n        \"a\": 1.5\n    }\n}\n",
         "{\n    \"zeta\": 1,\n    \"mcpServers\": {\n        \"other\": {\n            \"command\": \"/opt/other/server\",\n"
         "            \"args\": [\n                \"--port\",\n                \"1\"\n            ]\n        },\n"
         "        \"Glimmerdeck\": {\n            \"command\": \"@\",\n            \"args\": [],\n            \"env\": {}\n        }\n"
         "    },\n    \"alpha\": {\n        \"b\": 2,\n        \"a\": 1.5\n    }\n}\n"},
        {"tabs, no mcpServers yet: added last",
         "{\n\t\"theme\": \"dark\",\n\t\"big\": 18446744073709551615,\n\t\"neg\": -9007199254740993\n}\n",
         "{\n\t\"theme\": \"dark\",\n\t\"big\": 18446744073709551615,\n\t\"neg\": -9007199254740993,\n\t\"mcpServers\": {\n"
         "\t\t\"Glimmerdeck\": {\n\t\t\t\"command\": \"@\",\n\t\t\t\"args\": [],\n\t\t\t\"env\": {}\n\t\t}\n\t}\n}\n"},
        {"one line stays one line", R"({"x":null,"mcpServers":{}})",
         "{\"x\":null,\"mcpServers\":{\"Glimmerdeck\":{\"command\":\"@\",\"args\":[],\"env\":{}}}}\n"},
        {"a previous entry's keys updated, the person's own kept in place",
         R"({"mcpServers":{"Glimmerdeck":{"extra":1,"command":"/old/launcher","args":["-v"],"env":{"DEBUG":"1"}}}})",
         "{\"mcpServers\":{\"Glimmerdeck\":{\"extra\":1,\"command\":\"@\",\"args\":[],\"env\":{}}}}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before left a bookmark to this file; without clearing it, the next run would
        // load through the bookmark instead of from the default place.
        settings->clear();
        writeFile(defaultPath, c.file);
        ScriptedConfigurationPrompts prompts;
        configure(prompts);
        EXPECT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck Server")});
        EXPECT_TRUE(prompts.savePanels.empty());
        // The launcher's path is known only at run time, so it replaces "@" here. Comparing as
        // std::string makes a failure print readable text.
        EXPECT_EQ(readFile(defaultPath).toStdString(), QByteArray(c.expected).replace("@", launcherPath.toUtf8()).toStdString());
        // A run that succeeds leaves a bookmark to the file it wrote, which the next run tries
        // first.
        EXPECT_EQ(bookmarkedPath(), defaultPath);
    }
}

TEST_F(ClaudeDesktopConfigurationFlowTest, AFreshFileIsPrettyPrintedWithPlainSlashes) {
    ScriptedConfigurationPrompts prompts;
    configure(prompts);
    // With no file to copy the style from, the indentation is two spaces, and the path's slashes
    // are written as "/", not as "\/".
    EXPECT_EQ(readFile(defaultPath).toStdString(), "{\n  \"mcpServers\": {\n    \"Glimmerdeck\": {\n      \"command\": \"" +
                                                       launcherPath.toStdString() +
                                                       "\",\n      \"args\": [],\n      \"env\": {}\n    }\n  }\n}\n");
}

TEST_F(ClaudeDesktopConfigurationFlowTest, AServersValueThatIsNoObjectIsToldAndNeverReplaced) {
    // Both files are valid JSON objects, so they load and the user is asked. Only the merge finds
    // that "mcpServers" is a string or an array, which is why the error comes after the question.
    for (const QByteArray& content : {QByteArray(R"({"mcpServers":"none","x":null})"), QByteArray(R"({"mcpServers":[{"command":"/a"}]})")}) {
        SCOPED_TRACE(content.toStdString());
        writeFile(defaultPath, content);
        ScriptedConfigurationPrompts prompts;
        configure(prompts);
        EXPECT_EQ(prompts.alertMessages(), (QStringList{QStringLiteral("Set Up Glimmerdeck Server"), QStringLiteral("Configuration Error")}));
        EXPECT_TRUE(prompts.alerts.back().informativeText.contains(QStringLiteral("\"mcpServers\" is not a JSON object")))
            << prompts.alerts.back().informativeText.toStdString();
        // Compares bytes, so even a rewrite with the same meaning would be noticed.
        EXPECT_EQ(readFile(defaultPath), content);
        EXPECT_TRUE(prompts.savePanels.empty());
    }
}

TEST_F(ClaudeDesktopConfigurationFlowTest, InvalidDefaultFileIsNeverOverwritten) {
    // The first is cut off in the middle; the other two are valid JSON but no object. All three
    // must count as a file that failed to load, never as a missing one that may be created.
    for (const QByteArray& content : {QByteArray("{\"mcpServers\": {"), QByteArray("[1, 2]"), QByteArray("\"text\"")}) {
        SCOPED_TRACE(content.toStdString());
        writeFile(defaultPath, content);
        ScriptedConfigurationPrompts prompts;
        configure(prompts);
        // The run stops while loading, so the set-up question is never put.
        EXPECT_EQ(prompts.alertMessages(),
                  (QStringList{QStringLiteral("Configuration Loading Error"), QStringLiteral("Configuration Error")}));
        EXPECT_TRUE(prompts.alerts[0].informativeText.contains(QStringLiteral("Check file permissions on: ") + defaultPath));
        EXPECT_EQ(prompts.alerts[1].style, ConfigurationPrompts::AlertStyle::critical);
        EXPECT_EQ(readFile(defaultPath), content);
        EXPECT_TRUE(prompts.savePanels.empty());
        // A file that did not load is not remembered, so the next content is again read from the
        // default place.
        EXPECT_FALSE(settings->contains(ClaudeDesktop::bookmarkKey));
    }
    // The text stops at "type=", so the check does not depend on which error was thrown.
    EXPECT_TRUE(logged(QStringLiteral("Failed to load the default configuration (type=")));
    EXPECT_TRUE(logged(QStringLiteral("Error configuring Claude Desktop (type=")));
}

TEST_F(ClaudeDesktopConfigurationFlowTest, UnloadableBookmarkedFileWithoutDefaultFileStopsTheFlow) {
    for (const QByteArray& content : {QByteArray("{broken"), QByteArray("[]")}) {
        SCOPED_TRACE(content.toStdString());
        const QString bookmarked = bookmarkedFile(R"({"mcpServers":{}})");
        // The bookmark was made while the file was good, so it still leads to the file and only
        // its content fails.
        writeFile(bookmarked, content);
        ScriptedConfigurationPrompts prompts;
        configure(prompts);
        EXPECT_EQ(prompts.alertMessages(),
                  (QStringList{QStringLiteral("Configuration Loading Error"), QStringLiteral("Configuration Error")}));
        // The alert must name the bookmarked file, since that is the one the user has to repair.
        EXPECT_TRUE(prompts.alerts[0].informativeText.contains(QStringLiteral("Check file permissions on: ") + bookmarked));
        EXPECT_EQ(readFile(bookmarked), content);
        // A broken bookmarked file must not lead to a new configuration at the default place,
        // which would leave the user with two.
        EXPECT_FALSE(QFileInfo::exists(defaultPath));
        EXPECT_TRUE(prompts.savePanels.empty());
    }
    EXPECT_TRUE(logged(QStringLiteral("Failed to load the security-scoped configuration (type=")));
}

TEST_F(ClaudeDesktopConfigurationFlowTest, FailedWriteToBookmarkedFileLeavesTheDefaultFileAlone) {
    const QString bookmarked = bookmarkedFile(R"({"mcpServers":{"mine":{"command":"/m","args":[],"env":{}}}})");
    // A valid configuration with another server, so a fallback to this file would succeed and show
    // up as a change.
    const QByteArray defaultContent = R"({"mcpServers":{"theirs":{"command":"/t","args":[],"env":{}}}})";
    writeFile(defaultPath, defaultContent);
    ScriptedConfigurationPrompts prompts;
    // While the user is asked, the bookmarked file becomes a folder, which can be neither read nor replaced.
    prompts.onAlert = [&](const ConfigurationPrompts::Alert& alert) {
        // Later alerts of the same run call this too, and by then the path is a folder that
        // QFile::remove() cannot remove. Only the set-up question may make the swap, which puts it
        // after loading and before writing.
        if (alert.message != QStringLiteral("Set Up Glimmerdeck Server")) return;
        ASSERT_TRUE(QFile::remove(bookmarked));
        ASSERT_TRUE(QDir().mkpath(bookmarked));
    };
    configure(prompts);
    // Loading went well, so the question came first; the write then fails and gives two alerts of
    // its own.
    EXPECT_EQ(prompts.alertMessages(),
              (QStringList{QStringLiteral("Set Up Glimmerdeck Server"), QStringLiteral("Configuration Loading Error"),
                           QStringLiteral("Configuration Error")}));
    EXPECT_EQ(readFile(defaultPath), defaultContent);
    EXPECT_TRUE(QFileInfo(bookmarked).isDir());
    EXPECT_TRUE(prompts.savePanels.empty());
    EXPECT_TRUE(logged(QStringLiteral("Failed to write the security-scoped configuration (type=")));
}

TEST_F(ClaudeDesktopConfigurationFlowTest, AWriteKeepsALinkedFileLinkedAndItsPermissions) {
    // A configuration kept elsewhere (a dotfiles folder) and linked into place.
    const QString target = path(QStringLiteral("dotfiles/claude.json"));
    writeFile(target, "{\"mcpServers\": {}}");
    // Narrower than the usual mode of a new file, so a write that made a new file without copying
    // the mode would be noticed.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    // QFile::link() does not make folders, so the folder that will hold the link has to exist
    // first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(defaultPath).absolutePath()));
    ASSERT_TRUE(QFile::link(target, defaultPath));
    ScriptedConfigurationPrompts prompts;
    configure(prompts);
    EXPECT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck Server")});
    // A save that renamed a new file onto the link's own path would replace the link with a plain
    // file and leave the real configuration unchanged.
    EXPECT_EQ(QFileInfo(defaultPath).symLinkTarget(), target);
    EXPECT_EQ(nlohmann::json::parse(readFile(target).toStdString())["mcpServers"]["Glimmerdeck"], expectedEntry());
    // Qt reports the current user's rights beside the owner's. The test owns the file, so the User
    // flags appear although only the Owner flags were set.
    EXPECT_EQ(QFile::permissions(target), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

TEST_F(ClaudeDesktopConfigurationFlowTest, ConfirmationNamesTheFileThatWillChange) {
    const QString bookmarked = bookmarkedFile(R"({"mcpServers":{}})");
    // Both files are usable here, so the test shows which one the flow prefers: the bookmarked
    // file is changed and named in the question, the default file is neither.
    const QByteArray defaultContent = R"({"mcpServers":{}, "untouched": true})";
    writeFile(defaultPath, defaultContent);
    ScriptedConfigurationPrompts prompts;
    configure(prompts);
    ASSERT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck Server")});
    const QString text = prompts.alerts[0].informativeText;
    // The words depend on whether a configuration was found: "This will update" for an existing
    // file, "This will create" for a new one.
    EXPECT_TRUE(text.startsWith(QStringLiteral("This will update the Glimmerdeck server settings in Claude Desktop.")));
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nLocation: ") + bookmarked + QStringLiteral("\nCommand: ") + launcherPath));
    EXPECT_FALSE(text.contains(defaultPath));
    // The order matters to the scripted answers, which pick a button by its position: 0 is "Set
    // Up" and 1 is "Cancel".
    EXPECT_EQ(prompts.alerts[0].buttons, (QStringList{QStringLiteral("Set Up"), QStringLiteral("Cancel")}));
    EXPECT_EQ(prompts.frontRequests, 1);
    EXPECT_EQ(nlohmann::json::parse(readFile(bookmarked).toStdString()),
              (nlohmann::json{{"mcpServers", {{"Glimmerdeck", expectedEntry()}}}}));
    EXPECT_EQ(readFile(defaultPath), defaultContent);
}

TEST_F(ClaudeDesktopConfigurationFlowTest, WithoutAnyFileTheDefaultPlaceIsWrittenAfterOneQuestion) {
    ScriptedConfigurationPrompts prompts;
    configure(prompts);
    ASSERT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck Server")});
    EXPECT_TRUE(prompts.alerts[0].informativeText.startsWith(QStringLiteral("This will create ")));
    EXPECT_TRUE(prompts.alerts[0].informativeText.contains(QStringLiteral("Location: ") + defaultPath));
    // The default place can be made, so the user is not also asked where to save.
    EXPECT_TRUE(prompts.savePanels.empty());
    EXPECT_EQ(nlohmann::json::parse(readFile(defaultPath).toStdString()),
              (nlohmann::json{{"mcpServers", {{"Glimmerdeck", expectedEntry()}}}}));
    // The new file is bookmarked as well, so the next run finds it through the bookmark.
    EXPECT_EQ(bookmarkedPath(), defaultPath);
}

TEST_F(ClaudeDesktopConfigurationFlowTest, WhereTheDefaultPlaceCannotBeMadeTheSavePanelChoosesWhere) {
    // A file where the client's folder belongs: nothing can be made below it.
    writeFile(QFileInfo(defaultPath).absolutePath(), "not a folder");
    // Nothing here makes "picked/sub", so the flow has to create the folders of the chosen path
    // itself.
    const QString chosen = path(QStringLiteral("picked/sub/claude_desktop_config.json"));
    ScriptedConfigurationPrompts prompts;
    prompts.saveAnswer = chosen;
    configure(prompts);
    // The question is put before the save panel and still names the default place, although
    // nothing can be written there.
    ASSERT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck Server")});
    EXPECT_TRUE(prompts.alerts[0].informativeText.startsWith(QStringLiteral("This will create ")));
    EXPECT_TRUE(prompts.alerts[0].informativeText.contains(QStringLiteral("Location: ") + defaultPath));
    ASSERT_EQ(prompts.savePanels.size(), 1u);
    const ConfigurationPrompts::FilePanel& panel = prompts.savePanels[0];
    EXPECT_EQ(panel.message, QStringLiteral("Choose where to save the Glimmerdeck server settings."));
    EXPECT_EQ(panel.prompt, QStringLiteral("Set Up"));
    EXPECT_EQ(panel.nameFilter, QStringLiteral("JSON (*.json)"));
    EXPECT_EQ(panel.startFolder, QFileInfo(defaultPath).absolutePath());
    EXPECT_EQ(panel.fileName, QStringLiteral("claude_desktop_config.json"));
    EXPECT_TRUE(panel.canCreateFolders);
    EXPECT_FALSE(panel.showsHiddenFiles);
    EXPECT_EQ(nlohmann::json::parse(readFile(chosen).toStdString()),
              (nlohmann::json{{"mcpServers", {{"Glimmerdeck", expectedEntry()}}}}));
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
    // The bookmark is what leads later runs to the chosen file, since they would not find it at
    // the default place.
    EXPECT_EQ(bookmarkedPath(), chosen);
    EXPECT_TRUE(QFileInfo(launcherPath).isExecutable());
}

TEST_F(ClaudeDesktopConfigurationFlowTest, AFreshConfigurationGoesToTheBookmarkedPathWhenItsFileIsGone) {
    const QString bookmarked = bookmarkedFile("{}");
    // The bookmark stays in the settings while its file is gone. Its path then decides where the
    // new file goes, ahead of the default place.
    ASSERT_TRUE(QFile::remove(bookmarked));
    ScriptedConfigurationPrompts prompts;
    configure(prompts);
    ASSERT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck Server")});
    EXPECT_TRUE(prompts.alerts[0].informativeText.contains(QStringLiteral("create the Glimmerdeck server settings")));
    EXPECT_TRUE(prompts.alerts[0].informativeText.contains(QStringLiteral("Location: ") + bookmarked));
    EXPECT_EQ(nlohmann::json::parse(readFile(bookmarked).toStdString()),
              (nlohmann::json{{"mcpServers", {{"Glimmerdeck", expectedEntry()}}}}));
    EXPECT_TRUE(prompts.savePanels.empty());
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
}

// Each run logs its steps in the words of Claude Desktop's flow, in order: one that makes the file at
// the default place, one that loads it through its bookmark, one that loads the default file, and one
// that writes where the save panel chose.
TEST_F(ClaudeDesktopConfigurationFlowTest, ARunLogsItsStepsInTheClientsOwnWords) {
    const QString chosen = path(QStringLiteral("elsewhere/claude.json"));
    // Steps that several runs share are named once here; a text that belongs to a single run
    // stands in that run's list.
    const QString loading = QStringLiteral("Loading existing Claude Desktop configuration");
    const QString launcher = QStringLiteral("Creating default Glimmerdeck server configuration");
    const QString resolving = QStringLiteral("Attempting to get security-scoped config URL");
    const QString noBookmark = QStringLiteral("No bookmark data found in UserDefaults");
    const QString noBookmarkedFile = QStringLiteral("No security-scoped URL obtained or an error occurred retrieving it.");
    const QString loadingDefault = QStringLiteral("Attempting to load the default configuration");
    const QString nothingFound =
        QStringLiteral("No existing config found or accessible after all attempts. Creating a new default configuration.");
    const QString confirmed = QStringLiteral("User clicked Save, updating configuration");
    const QString folder = QStringLiteral("Creating the configuration directory if needed");
    const QString writing = QStringLiteral("Encoding and writing configuration");
    const QString saved = QStringLiteral("Successfully saved the Claude Desktop configuration");
    const QString bookmarking = QStringLiteral("Creating security-scoped configuration bookmark");
    const QString bookmarked = QStringLiteral("Successfully saved security-scoped bookmark");
    const QString updated = QStringLiteral("Configuration updated successfully");
    struct Run {
        const char* name;
        std::function<void(ScriptedConfigurationPrompts&)> arrange;
        QStringList expected;
    };
    // The order of the runs matters. The first leaves a file and a bookmark, and the second loads
    // through that bookmark with nothing arranged. The third clears the settings but keeps the
    // file, so it is found at the default place. The fourth removes the file too and blocks its
    // folder, which leads to the save panel.
    const std::vector<Run> runs = {
        {"makes the file", [](ScriptedConfigurationPrompts&) {},
         {loading, launcher, resolving, noBookmark, noBookmarkedFile, loadingDefault,
          QStringLiteral("The default configuration does not exist"), nothingFound, confirmed, folder, writing, saved,
          bookmarking, bookmarked, updated}},
        {"through its bookmark", [](ScriptedConfigurationPrompts&) {},
         {loading, launcher, resolving, QStringLiteral("Successfully retrieved security-scoped configuration"),
          QStringLiteral("Attempting to load the security-scoped configuration"),
          QStringLiteral("Loading the existing security-scoped configuration"),
          QStringLiteral("Successfully loaded from security-scoped URL using raw JSON"),
          QStringLiteral("Successfully loaded from security-scoped URL. Attempting to refresh bookmark."), bookmarking,
          bookmarked, confirmed, folder, writing, saved, updated}},
        {"the default file", [&](ScriptedConfigurationPrompts&) { settings->clear(); },
         {loading, launcher, resolving, noBookmark, noBookmarkedFile, loadingDefault,
          QStringLiteral("Successfully loaded from default path using raw JSON"),
          QStringLiteral("Successfully loaded from default path. Attempting to save security bookmark for it."), bookmarking,
          bookmarked, confirmed, saved, updated}},
        {"where the save panel chose",
         [&](ScriptedConfigurationPrompts& prompts) {
             settings->clear();
             // The folder has to go before a plain file can take the name of the client's folder,
             // and that file then keeps the default place from being made.
             QDir(path(QStringLiteral("config"))).removeRecursively();
             writeFile(QFileInfo(defaultPath).absolutePath(), "not a folder");
             prompts.saveAnswer = chosen;
         },
         {loading, nothingFound, confirmed, QStringLiteral("Showing save panel for new configuration location"),
          QStringLiteral("Creating the configuration at the selected location"), folder, writing, saved,
          QStringLiteral("Creating security-scoped access for selected URL"), bookmarking, bookmarked, updated}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        ScriptedConfigurationPrompts prompts;
        run.arrange(prompts);
        // Counted after the arranging and before the run, so the same lines logged by earlier runs
        // cannot satisfy this one.
        const qsizetype first = logMessages().size();
        configure(prompts);
        EXPECT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Set Up Glimmerdeck Server")});
        EXPECT_TRUE(loggedInOrder(first, run.expected));
    }
    // Only the last run writes here, so this shows that its save reached the disk as well as the
    // log.
    EXPECT_TRUE(QFileInfo::exists(chosen));
}

TEST_F(ClaudeDesktopConfigurationFlowTest, CancellingChangesNothing) {
    struct Case {
        const char* name;
        // Chooses what is cancelled: with a file the set-up question, without one the save panel
        // that follows it.
        bool withDefaultFile;
        QStringList alerts;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        {"set-up alert cancelled", true, {QStringLiteral("Set Up Glimmerdeck Server")}, "User cancelled configuration update"},
        {"save panel cancelled", false,
         {QStringLiteral("Set Up Glimmerdeck Server"), QStringLiteral("Configuration Error")},
         "No location selected to save configuration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case needs a plain file where the first case had a folder, and no bookmark
        // left from before.
        QDir(path(QStringLiteral("config"))).removeRecursively();
        settings->clear();
        // Without a file, the save panel comes only where the default place cannot be made.
        if (c.withDefaultFile) writeFile(defaultPath, "{\"keep\": 1}");
        else writeFile(QFileInfo(defaultPath).absolutePath(), "not a folder");
        ScriptedConfigurationPrompts prompts;
        // Button 1 is "Cancel" and button 0 is "Set Up". The second case agrees to the question
        // and cancels later, as no answer is set for its save panel.
        prompts.answers[QStringLiteral("Set Up Glimmerdeck Server")] = c.withDefaultFile ? 1 : 0;
        configure(prompts);
        EXPECT_EQ(prompts.alertMessages(), c.alerts);
        // "<missing>" is what readFile() gives for a file that is not there, so the second case
        // also proves that nothing was created.
        EXPECT_EQ(readFile(defaultPath), c.withDefaultFile ? QByteArray("{\"keep\": 1}") : QByteArray("<missing>"));
        EXPECT_TRUE(logged(QString::fromLatin1(c.logLine)));
    }
}

TEST_F(ClaudeDesktopConfigurationFlowTest, ALauncherThatCannotBeInstalledStopsBeforeTheFile) {
    // Makes installing the launcher fail, which the flow does before it touches the configuration.
    removeBridge();
    writeFile(defaultPath, "{}");
    ScriptedConfigurationPrompts prompts;
    configure(prompts);
    // The set-up question is absent: the user is not asked to confirm a change that could not work
    // without its launcher.
    EXPECT_EQ(prompts.alertMessages(), QStringList{QStringLiteral("Configuration Error")});
    EXPECT_EQ(readFile(defaultPath), QByteArray("{}"));
    EXPECT_FALSE(QFileInfo::exists(launcherPath));
    EXPECT_TRUE(logged(QStringLiteral("Error configuring Claude Desktop (type=glimmerdeck::assistant::LauncherError")));
    EXPECT_EQ(reportedErrors().size(), 1);
}

TEST_F(ClaudeDesktopConfigurationFlowTest, AStaleBookmarkStillLoadsAndIsRenewed) {
    const QString bookmarked = bookmarkedFile("{\"old\": 1}");
    // Replaced by another file under the same name, as an atomic save does.
    const QString replacement = bookmarked + QStringLiteral(".new");
    writeFile(replacement, "{\"new\": 1}");
    // Renaming onto the path swaps the file in one step: the name stays the same, but the file
    // behind it is no longer the one that was bookmarked.
    ASSERT_EQ(std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(bookmarked).constData()), 0);
    // Makes sure the bookmark really is stale; if it were not, the rest of the test would prove
    // nothing.
    ASSERT_TRUE(ConfigurationFileBookmark::resolve(*settings->dataValue(ClaudeDesktop::bookmarkKey)).isStale);

    ScriptedConfigurationPrompts prompts;
    ClientConfigurationFlow loading = flow();
    // Calls only the loading step, so no question is put and the file is not written.
    const ClientConfigurationFlow::Loaded loaded = blockingWait(loading.loadConfiguration(prompts));
    EXPECT_EQ(loaded.source, ClientConfigurationFlow::Source::bookmarkedFile);
    // The new file's content shows that a stale bookmark is followed by its path and not dropped.
    EXPECT_EQ(loaded.bytes, QByteArray("{\"new\": 1}"));
    EXPECT_EQ(loaded.launcherPath, launcherPath);
    // Loading saved a new bookmark, so the next run does not meet the stale one again.
    EXPECT_FALSE(ConfigurationFileBookmark::resolve(*settings->dataValue(ClaudeDesktop::bookmarkKey)).isStale);
    EXPECT_TRUE(prompts.alerts.empty());
}

TEST_F(ClaudeDesktopConfigurationFlowTest, GrantedAccessBookmarksTheChosenFileAndRunsAgain) {
    const QString chosen = path(QStringLiteral("granted/claude_desktop_config.json"));
    // Holds a server of its own, so the test can tell a merge from a file written anew.
    writeFile(chosen, R"({"mcpServers":{"kept":{"command":"/k","args":[],"env":{}}}})");
    ScriptedConfigurationPrompts prompts;
    prompts.openAnswer = chosen;
    ClientConfigurationFlow granting = flow();
    // Starts at the request for access, as if the default file could not be read, so the test
    // needs no file with special permissions.
    blockingWait(granting.requestAccess(prompts, defaultPath));

    // The second alert is the set-up question of a complete new run, which starts once the chosen
    // file is bookmarked.
    ASSERT_EQ(prompts.alertMessages(),
              (QStringList{QStringLiteral("Permission Required"), QStringLiteral("Set Up Glimmerdeck Server")}));
    EXPECT_TRUE(prompts.alerts[0].informativeText.endsWith(QStringLiteral("\n\nLocation: ") + defaultPath));
    EXPECT_EQ(prompts.alerts[0].buttons, (QStringList{QStringLiteral("Grant Access"), QStringLiteral("Cancel")}));
    ASSERT_EQ(prompts.openPanels.size(), 1u);
    EXPECT_EQ(prompts.openPanels[0].prompt, QStringLiteral("Grant Access"));
    // Hidden files are shown because the configuration may lie in a hidden folder, and no folders
    // can be made because an existing file has to be picked.
    EXPECT_TRUE(prompts.openPanels[0].showsHiddenFiles);
    EXPECT_FALSE(prompts.openPanels[0].canCreateFolders);
    EXPECT_EQ(prompts.openPanels[0].nameFilter, QStringLiteral("JSON (*.json)"));
    const nlohmann::json written = nlohmann::json::parse(readFile(chosen).toStdString());
    EXPECT_TRUE(written["mcpServers"].contains("kept"));
    EXPECT_EQ(written["mcpServers"]["Glimmerdeck"], expectedEntry());
    // The request named the default path, but the run that follows uses the chosen file and
    // creates nothing at the default one.
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
}

// The unreadable file the run as another user meets.
constexpr const char* claudeUnreadableConfigVariable = "GLIMMERDECK_TEST_UNREADABLE_CLAUDE_CONFIG";

// Started as root, this test prepares the file, runs itself again as another user and returns;
// started as an ordinary user, it runs the flow directly. The variable carries the file's path to
// the second run and also tells it to skip the preparation.
TEST_F(ClaudeDesktopConfigurationFlowTest, AFileThatMayNotBeReadAsksForAccess) {
    QString unreadable = qEnvironmentVariable(claudeUnreadableConfigVariable);
    QTemporaryDir outside(QDir::tempPath() + QStringLiteral("/glimmerdeck-claude-XXXXXX"));
    if (unreadable.isEmpty()) {
        // As root every file is readable: the file is root's own, and the flow runs as user 65534.
        const QString folder = ::geteuid() == 0 ? test::folderReadOnlyForNobody(outside, QStringLiteral("Claude"))
                                                : path(QStringLiteral("unreadable"));
        unreadable = folder + QStringLiteral("/claude_desktop_config.json");
        writeFile(unreadable, "{\"mcpServers\": {}}");
        // Takes the right to read from the owner as well, which is enough to stop an ordinary user
        // who owns the file.
        ASSERT_TRUE(QFile::setPermissions(unreadable, QFile::WriteOwner));
        if (::geteuid() == 0) {
            test::expectTestPassesAsNobody(
                QStringLiteral("ClaudeDesktopConfigurationFlowTest.AFileThatMayNotBeReadAsksForAccess"),
                claudeUnreadableConfigVariable, unreadable);
            // Root can read the file whatever its mode, so the parent checks that the child's run
            // left the content alone.
            EXPECT_EQ(readFile(unreadable), QByteArray("{\"mcpServers\": {}}"));
            // The parent must stop here: as root it could read the file, and the flow would never
            // ask for access.
            return;
        }
    }
    // Set before configure(), which passes this path to the flow it makes.
    defaultPath = unreadable;
    ScriptedConfigurationPrompts prompts;
    configure(prompts);
    // An unreadable file ends with the request for access, where a file with broken content ends
    // with "Configuration Error".
    ASSERT_EQ(prompts.alertMessages(),
              (QStringList{QStringLiteral("Configuration Loading Error"), QStringLiteral("Permission Required")}));
    EXPECT_TRUE(prompts.alerts[1].informativeText.endsWith(QStringLiteral("\n\nLocation: ") + unreadable));
    // The grant's open panel was cancelled: nothing is remembered.
    EXPECT_EQ(prompts.openPanels.size(), 1u);
    EXPECT_FALSE(settings->contains(ClaudeDesktop::bookmarkKey));
    EXPECT_TRUE(logged(QStringLiteral("Permission denied accessing Claude Desktop config")));
}

TEST_F(ClaudeDesktopConfigurationFlowTest, DeclinedAccessOrAnUnsavableChoiceWritesNothing) {
    ScriptedConfigurationPrompts declined;
    // Button 1 of this alert is "Cancel", so the open panel must not appear.
    declined.answers[QStringLiteral("Permission Required")] = 1;
    ClientConfigurationFlow first = flow();
    blockingWait(first.requestAccess(declined, defaultPath));
    EXPECT_EQ(declined.alertMessages(), QStringList{QStringLiteral("Permission Required")});
    EXPECT_TRUE(declined.openPanels.empty());

    ScriptedConfigurationPrompts unsavable;
    // Nothing creates this file, so the choice made in the open panel cannot be read as a
    // configuration and is refused.
    unsavable.openAnswer = path(QStringLiteral("gone/claude_desktop_config.json"));
    ClientConfigurationFlow second = flow();
    blockingWait(second.requestAccess(unsavable, defaultPath));
    EXPECT_EQ(unsavable.alertMessages(),
              (QStringList{QStringLiteral("Permission Required"), QStringLiteral("Not the Claude Desktop Configuration")}));
    // Checked after both requests: neither the declined one nor the refused choice may leave a
    // bookmark that a later run would follow.
    EXPECT_FALSE(settings->contains(ClaudeDesktop::bookmarkKey));
    EXPECT_FALSE(QFileInfo::exists(defaultPath));
}

// Grant Access remembers only Claude Desktop's own file: any other JSON file, or one that is no
// configuration object, is refused, and neither the file nor the bookmark changes.
TEST_F(ClaudeDesktopConfigurationFlowTest, GrantAccessAcceptsOnlyTheClientsConfiguration) {
    // The first file is a valid JSON object under another name, so it is refused for its name. The
    // other two have the right name and fail on their content: one is an array, the other is cut
    // off.
    const RefusedGrant cases[] = {
        {"another JSON file", "granted/package.json", "{\"name\": \"app\"}",
         "Claude Desktop keeps its configuration in a file named claude_desktop_config.json."},
        {"not an object", "list/claude_desktop_config.json", "[1, 2]",
         "The chosen file cannot be read as a Claude Desktop configuration."},
        {"no JSON", "broken/claude_desktop_config.json", "{\"mcpServers\": ",
         "The chosen file cannot be read as a Claude Desktop configuration."},
    };
    for (const RefusedGrant& c : cases) expectGrantRefused(flow(), defaultPath, c, QStringLiteral("Not the Claude Desktop Configuration"));
    EXPECT_TRUE(logged(QStringLiteral("Refused the selected file: it is not the Claude Desktop configuration")));
}

} // namespace
} // namespace glimmerdeck::assistant
