/*
 * Checks the small shell script that leads an MCP client to the bundled bridge program: its bytes,
 * its mode, when it is rewritten and which errors stop an install. Most install tests pass
 * explicit paths below a temporary root to installAt and then read the result back from disk. What
 * depends on the user or on the password database runs in child tests, which a parent test starts
 * and which skip themselves unless the parent has set their environment variable. Such a parent
 * and child share folder names as well as the variable, so both must change together.
 */
#include "assistant/ErrorTypeAndCode.h"
#include "assistant/GlimmerdeckMCPLauncher.h"

#include "support/NobodyTestChild.h"
#include "support/PasswdHome.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <system_error>

namespace glimmerdeck::assistant {
namespace {

// The home folder the child run of the live operations finds in its password database.
constexpr const char* launcherPasswdHomeVariable = "GLIMMERDECK_TEST_LAUNCHER_PASSWD_HOME";
// The folder, shared with user 65534, of the child run that meets a launcher it cannot read.
constexpr const char* launcherUnreadableRootVariable = "GLIMMERDECK_TEST_LAUNCHER_UNREADABLE_ROOT";

// Uses lstat, so a symbolic link at the path would show up as a link and not as the file it points
// to. On failure the test is marked failed but goes on with a zeroed struct.
struct stat launcherStatOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status;
}

// The marker keeps a file that cannot be opened apart from an empty one. A folder at the path
// gives the marker too, because QFile does not open folders.
QByteArray launcherBytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

// Turns a thrown LauncherError into a value; nullopt means the install finished. Any other
// exception passes through and fails the calling test.
std::optional<LauncherError> launcherErrorOf(const QString& launcherPath, const QString& bridgeFolder) {
    try {
        GlimmerdeckMCPLauncher::installAt(launcherPath, bridgeFolder);
    } catch (const LauncherError& error) {
        return error;
    }
    return std::nullopt;
}

class GlimmerdeckMCPLauncherTest : public glimmerdeck::test::TempRootTest {
protected:
    // Not the temporary root's HOME, which holds the XDG folders already.
    QString home() const { return path(QStringLiteral("user")); }
    // Builds the path and creates nothing, so tests may call it before an install and still check
    // that the home does not exist.
    QString launcher() const { return GlimmerdeckMCPLauncher::launcherPathUnderHome(home()); }

    // A folder holding a stand-in bridge that prints each argument in brackets and the first line it reads.
    QString bridgeFolder(const QString& name) const {
        const QString folder = path(name);
        // The checks here are EXPECT because the fatal ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile bridge(folder + QStringLiteral("/GlimmerdeckMCPTool"));
        EXPECT_TRUE(bridge.open(QIODevice::WriteOnly));
        // The brackets make the argument borders visible: "a b" passed as one argument prints [a
        // b], while a split one would print [a] and [b], and an empty one still prints [].
        bridge.write("#!/bin/sh\nfor argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done\n"
                     "read -r line; printf 'stdin=%s\\n' \"$line\"\n");
        // Closing writes out the buffered text, so the script is complete before anything runs it.
        bridge.close();
        EXPECT_TRUE(bridge.setPermissions(bridge.permissions() | QFileDevice::ExeOwner));
        return folder;
    }
};

// A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
// quote added and the quoting opened again: It's becomes It'\''s. Two quotes in a row give that
// sequence twice, with no merging.
TEST(GlimmerdeckMCPLauncherContentTest, IsTheShellLineAndAnExecOfTheSingleQuotedBridgeWithNoFinalLineFeed) {
    const struct {
        QString bridge;
        // Compared as bytes, since a path reaches the system as bytes: Ü must come out as C3 9C in
        // UTF-8. The literal for that case is split after \x9C because the following b is a hex
        // digit and would be read as part of the escape.
        QByteArray expected;
    } cases[] = {
        {QStringLiteral("/opt/Glimmerdeck/GlimmerdeckMCPTool"),
         QByteArray("#!/bin/sh\nexec '/opt/Glimmerdeck/GlimmerdeckMCPTool' \"$@\"")},
        {QStringLiteral("/home/a/It's/Glimmerdeck/GlimmerdeckMCPTool"),
         QByteArray("#!/bin/sh\nexec '/home/a/It'\\''s/Glimmerdeck/GlimmerdeckMCPTool' \"$@\"")},
        {QStringLiteral("/a ''b/GlimmerdeckMCPTool"),
         QByteArray("#!/bin/sh\nexec '/a '\\'''\\''b/GlimmerdeckMCPTool' \"$@\"")},
        // Nothing but the single quote needs escaping inside single quotes.
        {QStringLiteral("/my apps/$HOME `x` \"y\" \\z;&|*/GlimmerdeckMCPTool"),
         QByteArray("#!/bin/sh\nexec '/my apps/$HOME `x` \"y\" \\z;&|*/GlimmerdeckMCPTool' \"$@\"")},
        {QStringLiteral("/Übersicht/GlimmerdeckMCPTool"),
         QByteArray("#!/bin/sh\nexec '/\xC3\x9C" "bersicht/GlimmerdeckMCPTool' \"$@\"")},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(GlimmerdeckMCPLauncher::content(testCase.bridge), testCase.expected) << testCase.bridge.toStdString();
}

TEST_F(GlimmerdeckMCPLauncherTest, InstallWritesTheScriptWithMode0755AndReturnsItsFixedPath) {
    // The folder name puts a quote, spaces and a dollar sign into a real path, so the quoting is
    // tested together with the file handling.
    const QString bridge = bridgeFolder(QStringLiteral("It's a $HOME app"));
    EXPECT_EQ(launcher(), home() + QStringLiteral("/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp"));

    EXPECT_EQ(GlimmerdeckMCPLauncher::installAt(launcher(), bridge), launcher());

    // The root goes into the expected script without escaping, which holds as long as the
    // temporary path has no single quote in it.
    const QByteArray quotedRoot = QFile::encodeName(root());
    EXPECT_EQ(launcherBytesOf(launcher()),
              "#!/bin/sh\nexec '" + quotedRoot + "/It'\\''s a $HOME app/GlimmerdeckMCPTool' \"$@\"");
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the comparison
    // also proves that none of those is set.
    EXPECT_EQ(launcherStatOf(launcher()).st_mode & 07777, 0755u);
    EXPECT_TRUE(S_ISREG(launcherStatOf(launcher()).st_mode));
}

TEST_F(GlimmerdeckMCPLauncherTest, TheLauncherHandsTheClientsArgumentsAndInputToTheBridgeUnchanged) {
    GlimmerdeckMCPLauncher::installAt(launcher(), bridgeFolder(QStringLiteral("it's here")));

    QProcess client;
    // QProcess passes the arguments without a shell, so any splitting or expansion seen here would
    // come from the launcher. An unquoted $@ in the script would break "a b" in two, lose the
    // empty argument and expand the star.
    client.start(launcher(), {QStringLiteral("a b"), QStringLiteral("$HOME"), QStringLiteral("it's"), QString(),
                              QStringLiteral("*"), QStringLiteral("--flag=\"x\"")});
    ASSERT_TRUE(client.waitForStarted());
    client.write("hello bridge\n");
    // With the input closed, a bridge that missed the line meets the end of input and does not
    // wait for more. That matters because the wait below has no time limit.
    client.closeWriteChannel();
    ASSERT_TRUE(client.waitForFinished(-1));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_EQ(client.readAllStandardOutput(),
              QByteArray("[a b]\n[$HOME]\n[it's]\n[]\n[*]\n[--flag=\"x\"]\nstdin=hello bridge\n"));
}

// Covers the second install over identical content: the file itself must stay as it is, while the
// mode is still repaired.
TEST_F(GlimmerdeckMCPLauncherTest, ACurrentLauncherIsNotRewrittenButGetsItsModeBack) {
    const QString bridge = bridgeFolder(QStringLiteral("app"));
    GlimmerdeckMCPLauncher::installAt(launcher(), bridge);
    // An old modification time that a rewrite could not keep.
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(launcher()).constData(), times, 0), 0);
    // Takes away the execute bits. A chmod leaves the modification time alone, so the old time set
    // above survives both this call and the repair by the install.
    ASSERT_EQ(::chmod(QFile::encodeName(launcher()).constData(), 0644), 0);
    // The inode and the modification time catch different rewrites: writing a new file and
    // renaming it over the old one changes the inode, and writing in place changes the time.
    const ino_t inode = launcherStatOf(launcher()).st_ino;

    EXPECT_EQ(GlimmerdeckMCPLauncher::installAt(launcher(), bridge), launcher());

    const struct stat after = launcherStatOf(launcher());
    EXPECT_EQ(after.st_mtim.tv_sec, 978307200);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(after.st_mode & 07777, 0755u);
    EXPECT_EQ(::access(QFile::encodeName(launcher()).constData(), X_OK), 0);
}

TEST_F(GlimmerdeckMCPLauncherTest, AMovedAppOrAForeignFileIsReplacedWholeWithTheCurrentScript) {
    const QString before = bridgeFolder(QStringLiteral("old place"));
    const QString after = bridgeFolder(QStringLiteral("new place"));
    GlimmerdeckMCPLauncher::installAt(launcher(), before);
    const timespec times[2] = {{978307200, 0}, {978307200, 0}};
    // The file is aged so that the later comparison means something. Without this, both installs
    // could fall within the same second and st_mtim.tv_sec would be equal even after a rewrite.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(launcher()).constData(), times, 0), 0);

    GlimmerdeckMCPLauncher::installAt(launcher(), after);
    // The expected bytes come from content() itself, whose exact output is fixed by the content
    // test above.
    EXPECT_EQ(launcherBytesOf(launcher()), GlimmerdeckMCPLauncher::content(after + QStringLiteral("/GlimmerdeckMCPTool")));
    EXPECT_NE(launcherStatOf(launcher()).st_mtim.tv_sec, 978307200);
    EXPECT_EQ(launcherStatOf(launcher()).st_mode & 07777, 0755u);

    // A longer file of someone else's at the path: nothing of it is left behind the new content.
    QFile foreign(launcher());
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    // 4096 bytes are longer than the script, so an install that wrote over the start without
    // truncating would leave a tail of x behind and fail the comparison.
    foreign.write(QByteArray(4096, 'x'));
    foreign.close();
    GlimmerdeckMCPLauncher::installAt(launcher(), after);
    EXPECT_EQ(launcherBytesOf(launcher()), GlimmerdeckMCPLauncher::content(after + QStringLiteral("/GlimmerdeckMCPTool")));
}

TEST_F(GlimmerdeckMCPLauncherTest, WithoutAnExecutableBridgeNothingIsCreated) {
    const QString folder = path(QStringLiteral("app"));
    const QString bridge = folder + QStringLiteral("/GlimmerdeckMCPTool");
    // Three ways for the bridge to be unusable. The folder case matters because folders normally
    // carry execute bits, so a look at the permissions alone would accept one.
    const struct {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"missing", [&] { ASSERT_TRUE(QDir().mkpath(folder)); }},
        {"not executable",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder));
             QFile file(bridge);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("#!/bin/sh\n");
             file.close();
             // The mode is set outright, so the case does not depend on the umask. With no execute
             // bit at all, even root counts the file as not executable.
             ASSERT_EQ(::chmod(QFile::encodeName(bridge).constData(), 0644), 0);
         }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(bridge)); }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case starts from nothing: the file left by "not executable" would otherwise stop "a
        // folder" from making a folder of the same name.
        QDir(folder).removeRecursively();
        testCase.arrange();

        const std::optional<LauncherError> error = launcherErrorOf(launcher(), folder);
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), LauncherError::Kind::bundledToolMissing);
        EXPECT_EQ(error->path(), bridge);
        EXPECT_EQ(error->description(), QStringLiteral("GlimmerdeckMCPTool is missing or not executable at ") + bridge);
        // The bridge is checked before the first folder is made, so a failed install leaves no
        // trace in the home.
        EXPECT_FALSE(QFileInfo::exists(home())) << "not even the folder is made";
        EXPECT_EQ(GlimmerdeckMCPLauncher::launcherPathUnderHome(home()), launcher());
    }
}

// Problems with the file system arrive as std::system_error with the system's code, unlike the
// missing bridge, which is a LauncherError.
TEST_F(GlimmerdeckMCPLauncherTest, AFolderOrFileThatCannotBeMadeIsAFileErrorWithItsCode) {
    const QString bridge = bridgeFolder(QStringLiteral("app"));
    const struct {
        const char* name;
        QString blocker; // a file or folder standing where the launcher's folder or file belongs
        bool asFolder;
    } cases[] = {
        {"a file in the folder's place", home() + QStringLiteral("/.local/share/Glimmerdeck"), false},
        {"a folder in the launcher's place", launcher(), true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QDir(home()).removeRecursively();
        // For a folder blocker the blocker itself is made. For a file blocker only its parent is
        // made, here .local/share, so that Glimmerdeck can then be created as a file.
        ASSERT_TRUE(QDir().mkpath(testCase.asFolder ? testCase.blocker : QFileInfo(testCase.blocker).path()));
        if (!testCase.asFolder) {
            QFile file(testCase.blocker);
            // Opening for writing is enough to create the empty file, and the destructor closes it
            // at the end of the block.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }

        // Stays 0 when nothing is thrown, so the check below fails both for a silent success and
        // for an error without a code. The exact code is left open because the two cases fail in
        // different ways.
        int code = 0;
        try {
            GlimmerdeckMCPLauncher::installAt(launcher(), bridge);
        } catch (const std::system_error& error) {
            code = error.code().value();
        }
        EXPECT_NE(code, 0);
        // Holds in both cases: nothing can exist below a regular file, and a folder in the
        // launcher's place cannot be opened as a file.
        EXPECT_EQ(launcherBytesOf(launcher()), QByteArray("<missing>"));
    }
}

// Root reads every file, so the user who cannot read the launcher is 65534, who owns its home.
TEST_F(GlimmerdeckMCPLauncherTest, AnUnreadableLauncherCountsAsAbsentAndIsReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "running the install as another user (setpriv) needs root";
    QTemporaryDir shared(QDir::tempPath() + QStringLiteral("/glimmerdeck-launcher-XXXXXX"));
    ASSERT_TRUE(shared.isValid());
    // QTemporaryDir makes its folder accessible to the owner alone, so without this the other user
    // could not reach anything inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
    const QString bridge = shared.filePath(QStringLiteral("app"));
    ASSERT_TRUE(QDir().mkpath(bridge));
    QFile bridgeProgram(bridge + QStringLiteral("/GlimmerdeckMCPTool"));
    ASSERT_TRUE(bridgeProgram.open(QIODevice::WriteOnly));
    bridgeProgram.write("#!/bin/sh\n");
    bridgeProgram.close();
    ASSERT_EQ(::chmod(QFile::encodeName(bridgeProgram.fileName()).constData(), 0755), 0);

    const QString userHome = shared.filePath(QStringLiteral("user"));
    const QString unreadable = GlimmerdeckMCPLauncher::launcherPathUnderHome(userHome);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(unreadable).path()));
    QFile stale(unreadable);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("#!/bin/sh\nexec /stale/GlimmerdeckMCPTool \"$@\"");
    stale.close();
    // Climbs from the launcher's folder up to the user folder and stops before the shared one.
    // User 65534 needs to own these folders, which root has just made, to be able to replace a
    // file in them. The loop ends by comparing paths, so the launcher must lie below
    // shared.path().
    for (QString folder = QFileInfo(unreadable).path(); folder != shared.path(); folder = QFileInfo(folder).path())
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown(QFile::encodeName(unreadable).constData(), 65534, 65534), 0);
    // Mode 0 denies reading to the owner as well, which is what makes the launcher unreadable for
    // the child.
    ASSERT_EQ(::chmod(QFile::encodeName(unreadable).constData(), 0), 0);

    // The install happens in the child. The parent, still root, can then read the result whatever
    // its mode and compare it with the expected script.
    glimmerdeck::test::expectTestPassesAsNobody(QStringLiteral("GlimmerdeckMCPLauncherChildTest.UnreadableLauncher"),
                                                launcherUnreadableRootVariable, shared.path());
    EXPECT_EQ(launcherBytesOf(unreadable), GlimmerdeckMCPLauncher::content(bridgeProgram.fileName()));
    EXPECT_EQ(launcherStatOf(unreadable).st_mode & 07777, 0755u);
}

// In an ordinary run the variable is unset and the test skips. The names "user" and "app" must
// match the folders prepared by the parent.
TEST(GlimmerdeckMCPLauncherChildTest, UnreadableLauncher) {
    const QString shared = qEnvironmentVariable(launcherUnreadableRootVariable);
    if (shared.isEmpty()) GTEST_SKIP() << "started by AnUnreadableLauncherCountsAsAbsentAndIsReplaced";
    const QString launcher = GlimmerdeckMCPLauncher::launcherPathUnderHome(shared + QStringLiteral("/user"));
    // Guards the setup: if this ran as root, the file would be readable and the install would not
    // meet the case under test.
    ASSERT_EQ(::access(QFile::encodeName(launcher).constData(), R_OK), -1) << "this user must not read it";
    EXPECT_EQ(GlimmerdeckMCPLauncher::installAt(launcher, shared + QStringLiteral("/app")), launcher);
}

// Fixes the texts and the numeric codes, 0 for the missing tool and 1 for the launcher that is not
// executable. The description carries the path, while the type and code text does not.
TEST(GlimmerdeckMCPLauncherErrorTest, DescriptionsAndLogCodesNameTheCaseAndThePath) {
    const LauncherError missing = LauncherError::bundledToolMissing(QStringLiteral("/opt/g/GlimmerdeckMCPTool"));
    const LauncherError notExecutable = LauncherError::launcherNotExecutable(QStringLiteral("/h/glimmerdeck-mcp"));
    EXPECT_EQ(missing.description(), QStringLiteral("GlimmerdeckMCPTool is missing or not executable at /opt/g/GlimmerdeckMCPTool"));
    EXPECT_EQ(notExecutable.description(), QStringLiteral("Glimmerdeck MCP launcher is not executable at /h/glimmerdeck-mcp"));
    EXPECT_EQ(errorTypeAndCodeDescription(missing), QStringLiteral("type=glimmerdeck::assistant::LauncherError, code=0"));
    EXPECT_EQ(errorTypeAndCodeDescription(notExecutable), QStringLiteral("type=glimmerdeck::assistant::LauncherError, code=1"));
}

// The running app's operations take the home folder from the password database, whatever HOME says,
// and the bridge from the app's own folder: run in a child whose database names another home.
TEST_F(GlimmerdeckMCPLauncherTest, TheAppsLauncherLivesUnderThePasswordDatabasesHomeNotTheEnvironments) {
    const QString passwdHome = path(QStringLiteral("passwd home"));
    ASSERT_TRUE(QDir().mkpath(passwdHome));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("passwd"))));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] :
         glimmerdeck::test::passwdHomeVariables(passwdHome.toStdString(), path(QStringLiteral("passwd")).toStdString()))
        environment.insert(QString::fromStdString(name), QString::fromStdString(value));
    // Set after the password database variables, so this value wins even if they contain a HOME.
    // It names a different folder from passwdHome, which lets the child tell the two sources
    // apart.
    environment.insert(QStringLiteral("HOME"), home());
    // Does two jobs: it switches the child test on and tells it which home to expect.
    environment.insert(QString::fromLatin1(launcherPasswdHomeVariable), passwdHome);

    QProcess child;
    child.setProcessEnvironment(environment);
    // Starts this same test program again with a filter that selects the one child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=GlimmerdeckMCPLauncherChildTest.LiveOperations")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(-1));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    // The exit code alone is not enough, since a skipped test also ends with 0. A skipped test is
    // not counted as passed, so this line proves that the child really ran its checks.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test."))) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.local/share/Glimmerdeck")));
}

TEST(GlimmerdeckMCPLauncherChildTest, LiveOperations) {
    const QString passwdHome = qEnvironmentVariable(launcherPasswdHomeVariable);
    if (passwdHome.isEmpty()) GTEST_SKIP() << "started by TheAppsLauncherLivesUnderThePasswordDatabasesHomeNotTheEnvironments";
    // If both homes were equal, the checks below would pass whichever source the path came from.
    EXPECT_NE(qEnvironmentVariable("HOME"), passwdHome);
    EXPECT_EQ(GlimmerdeckMCPLauncher::launcherPath(), passwdHome + QStringLiteral("/.local/share/Glimmerdeck/MCP/glimmerdeck-mcp"));

    // No bridge sits beside this test program, so the app's install stops before making anything.
    const QString bridge = QCoreApplication::applicationDirPath() + QStringLiteral("/GlimmerdeckMCPTool");
    // A precondition of the test: with a bridge beside the test program, install() would get past
    // its first check and might write into the home.
    ASSERT_FALSE(QFileInfo::exists(bridge));
    std::optional<LauncherError> error;
    try {
        GlimmerdeckMCPLauncher::install();
    } catch (const LauncherError& thrown) {
        error = thrown;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), LauncherError::Kind::bundledToolMissing);
    EXPECT_EQ(error->path(), bridge);
    // The parent has made passwdHome itself, so the check looks for .local, the first folder an
    // install would add.
    EXPECT_FALSE(QFileInfo::exists(passwdHome + QStringLiteral("/.local")));
}

} // namespace
} // namespace glimmerdeck::assistant
