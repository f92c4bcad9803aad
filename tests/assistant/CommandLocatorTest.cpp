/*
 * Tests the search for a command-line tool: which folders are searched and in what order, which
 * entries count as a command, and how a lookup off the main thread is limited in time. Each test
 * passes its own environment, with HOME below a temporary root, and uses a tool name that no
 * system folder holds. searchFolders is checked as a list, locate by adding candidates of rising
 * priority. The time-out tests run on a VirtualClock, so time moves only when a test advances it.
 */
#include "assistant/CommandLocator.h"

#include "core/AsyncKit.h"
#include "core/VirtualClock.h"

#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <future>

namespace glimmerdeck::assistant {
namespace {

// A name no system folder holds, so only the test's own folders can answer it.
const QString commandLocatorTool = QStringLiteral("glimmerdeck-command-locator-test-tool");

class CommandLocatorTest : public glimmerdeck::test::TempRootTest {
protected:
    // Not created here, so a test that writes a file directly into it has to make the folder
    // first.
    QString home() const { return path(QStringLiteral("user")); }

    // Built from an empty environment, so variables such as NVM_DIR are absent unless a test
    // inserts them.
    QProcessEnvironment environmentWith(const QString& pathValue) const {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("PATH"), pathValue);
        return environment;
    }

    // A file at `filePath` with `mode`, its folders made as needed.
    static void placeFile(const QString& filePath, mode_t mode) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(filePath).path()));
        QFile file(filePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // chmod sets the mode exactly, whereas the mode of a newly created file passes through the
        // umask. The mode can also be 0644, which makes a file that must not be found.
        ASSERT_EQ(::chmod(QFile::encodeName(filePath).constData(), mode), 0);
    }
};

TEST_F(CommandLocatorTest, SearchesTheKnownFoldersFirstThenThePathEntriesNotYetNamed) {
    // Made before v18.2.0, yet listed after it below, so the order doesn't follow creation. Node
    // version folders are listed only if their bin is a real folder, while fixed ones such as
    // .volta/bin appear without existing.
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/.nvm/versions/node/v20.1.0/bin")));
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/.nvm/versions/node/v18.2.0/bin")));
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/.nvm/versions/node/v16.0.0"))); // no bin folder
    placeFile(home() + QStringLiteral("/.nvm/versions/node/v14.0.0/bin"), 0755);        // a file, not a folder
    // Of these entries, /usr/bin and the .local/bin one are already among the known folders and
    // are not repeated. The empty and the relative entry are dropped. That leaves /bin and
    // /opt/tools/bin, which end the list in their PATH order.
    const QProcessEnvironment environment =
        environmentWith(QStringLiteral("/usr/bin:/bin::relative/bin:/opt/tools/bin:") + home() + QStringLiteral("/.local/bin"));

    EXPECT_EQ(CommandLocator::searchFolders(environment),
              QStringList({home() + QStringLiteral("/.local/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                           home() + QStringLiteral("/.npm-global/bin"),
                           home() + QStringLiteral("/.nvm/versions/node/v18.2.0/bin"),
                           home() + QStringLiteral("/.nvm/versions/node/v20.1.0/bin"), home() + QStringLiteral("/.volta/bin"),
                           QStringLiteral("/bin"), QStringLiteral("/opt/tools/bin")}));
}

TEST_F(CommandLocatorTest, TakesTheNpmPrefixAndTheManagersFoldersFromTheEnvironmentAndNpmrc) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("nvm/versions/node/v22.0.0/bin"))));
    ASSERT_TRUE(QDir().mkpath(home()));
    QFile npmrc(home() + QStringLiteral("/.npmrc"));
    ASSERT_TRUE(npmrc.open(QIODevice::WriteOnly));
    // The prefix has quotes and a tilde, and another key stands before it. The expected folder is
    // home()/.npm-packages/bin, so the quotes must be removed and the tilde expanded.
    npmrc.write("registry=https://registry.example\nprefix = \"~/.npm-packages\"\n");
    npmrc.close();
    QProcessEnvironment environment = environmentWith(QStringLiteral("/bin"));
    // The lower-case spelling must work too. This prefix comes before the one from .npmrc, and
    // both come before the default .npm-global folder, which stays in the list.
    environment.insert(QStringLiteral("npm_config_prefix"), QStringLiteral("/opt/npm"));
    environment.insert(QStringLiteral("NVM_DIR"), path(QStringLiteral("nvm")));
    // Replaces the default: the expected list has /opt/volta/bin and no .volta folder below HOME.
    environment.insert(QStringLiteral("VOLTA_HOME"), QStringLiteral("/opt/volta"));

    EXPECT_EQ(CommandLocator::searchFolders(environment),
              QStringList({home() + QStringLiteral("/.local/bin"), QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/bin"),
                           QStringLiteral("/opt/npm/bin"), home() + QStringLiteral("/.npm-packages/bin"),
                           home() + QStringLiteral("/.npm-global/bin"), path(QStringLiteral("nvm/versions/node/v22.0.0/bin")),
                           QStringLiteral("/opt/volta/bin"), QStringLiteral("/bin")}));
}

TEST_F(CommandLocatorTest, WithoutPathTheSystemsDefaultSearchPathEndsTheList) {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home());
    const QStringList folders = CommandLocator::searchFolders(environment);
    // Checks just the start, the end and the duplicates, since the entries in between depend on
    // the system's default path.
    EXPECT_EQ(folders.mid(0, 3), QStringList({home() + QStringLiteral("/.local/bin"), QStringLiteral("/usr/local/bin"),
                                              QStringLiteral("/usr/bin")}));
    EXPECT_EQ(folders.last(), QStringLiteral("/bin"));
    EXPECT_EQ(folders.count(QStringLiteral("/usr/bin")), 1);
}

TEST_F(CommandLocatorTest, FindsTheFirstExecutableFileInSearchOrder) {
    const QString localBin = home() + QStringLiteral("/.local/bin/") + commandLocatorTool;
    const QString nvmBin = home() + QStringLiteral("/.nvm/versions/node/v20.1.0/bin/") + commandLocatorTool;
    const QString pathBin = path(QStringLiteral("tools/")) + commandLocatorTool;
    const QProcessEnvironment environment = environmentWith(QStringLiteral("/bin:") + path(QStringLiteral("tools")));

    // Also confirms that no folder outside the temporary root holds the tool, on which the later
    // expectations rest.
    EXPECT_EQ(CommandLocator::locate(commandLocatorTool, environment), std::nullopt);

    // Candidates are added from the lowest priority to the highest: PATH, then the node folder,
    // then .local/bin. Each new answer therefore shows that the earlier folder wins over one that
    // still holds a match.
    placeFile(pathBin, 0755);
    EXPECT_EQ(CommandLocator::locate(commandLocatorTool, environment), pathBin);

    placeFile(nvmBin, 0644); // not executable: passed over
    EXPECT_EQ(CommandLocator::locate(commandLocatorTool, environment), pathBin);
    ASSERT_EQ(::chmod(QFile::encodeName(nvmBin).constData(), 0755), 0);
    EXPECT_EQ(CommandLocator::locate(commandLocatorTool, environment), nvmBin);

    // A folder of the name is no command; a link to an executable is, under its own path.
    ASSERT_TRUE(QDir().mkpath(localBin));
    EXPECT_EQ(CommandLocator::locate(commandLocatorTool, environment), nvmBin);
    // The folder has to go first, as a link can't be created under a name that is taken.
    ASSERT_TRUE(QDir(localBin).removeRecursively());
    ASSERT_TRUE(QFile::link(nvmBin, localBin));
    EXPECT_EQ(CommandLocator::locate(commandLocatorTool, environment), localBin);
}

TEST_F(CommandLocatorTest, NamesThatAreNoPlainCommandNameFindNothing) {
    placeFile(path(QStringLiteral("tools/sub/")) + commandLocatorTool, 0755);
    const QProcessEnvironment environment = environmentWith(path(QStringLiteral("tools")));
    // Shows that the file can be found by its plain name, so the refusals below are due to the
    // names and not to the file.
    ASSERT_EQ(CommandLocator::locate(commandLocatorTool, environmentWith(path(QStringLiteral("tools/sub")))),
              path(QStringLiteral("tools/sub/")) + commandLocatorTool);
    // With the folder tools on PATH, "sub/" plus the tool name would join to the existing
    // executable, and the last name is its full path. Both must still be refused, because a name
    // with a slash is no plain command name.
    for (const QString& name : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("sub/") + commandLocatorTool,
                                path(QStringLiteral("tools/sub/")) + commandLocatorTool})
        EXPECT_EQ(CommandLocator::locate(name, environment), std::nullopt) << name.toStdString();
}

TEST_F(CommandLocatorTest, TheWorkingFolderIsNeverSearchedThroughAnEmptyOrRelativePathEntry) {
    // The tool lies in the folder that becomes the working folder, so a search there would succeed
    // and show up as an answer.
    placeFile(path(QStringLiteral("work/")) + commandLocatorTool, 0755);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(path(QStringLiteral("work"))));
    // The value ":.:/bin:" has an empty entry at each end and a dot. Shells traditionally read an
    // empty entry as the working folder; here neither form may lead there.
    const std::optional<QString> found =
        CommandLocator::locate(commandLocatorTool, environmentWith(QStringLiteral(":.:/bin:")));
    // The working folder belongs to the whole process, so it is restored before the result is
    // checked and later tests start where they expect.
    ASSERT_TRUE(QDir::setCurrent(previous));
    EXPECT_EQ(found, std::nullopt);
}

TEST_F(CommandLocatorTest, TheLookupOnThePoolAnswersAsTheDirectOneWithoutTheClockMoving) {
    const QString tool = path(QStringLiteral("tools/")) + commandLocatorTool;
    placeFile(tool, 0755);
    const auto clock = std::make_shared<VirtualClock>();
    EXPECT_EQ(blockingWait(CommandLocator::locateOnPool(commandLocatorTool, clock, environmentWith(path(QStringLiteral("tools"))))),
              tool);
    EXPECT_EQ(blockingWait(CommandLocator::locateOnPool(commandLocatorTool, clock, environmentWith(QStringLiteral("/bin")))),
              std::nullopt);
    // A time-out would answer none as well, just like the second lookup. As the clock still stands
    // at zero, both answers must come from the search itself.
    EXPECT_EQ(clock->continuousNow(), Nanoseconds(0));
}

TEST_F(CommandLocatorTest, ASearchHeldUpPastTheTimeOutAnswersNone) {
    const auto clock = std::make_shared<VirtualClock>();
    std::promise<void> release;
    // A shared_future can be copied, so the closure stays copyable and holds its own share of the
    // state while it waits on another thread.
    std::shared_future<void> released = release.get_future().share();
    auto answer = CommandLocator::answerWithin(
        [released] {
            released.wait();
            return std::optional<QString>(QStringLiteral("/late/answer"));
        },
        clock, CommandLocator::lookupTimeout);
    // The time-out must be sleeping before the clock moves. If the clock advanced first, the sleep
    // would start from the later time and the steps below would miss its end.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == 1; }));

    // Stops one millisecond short of the limit. Handling events then gives an answer that came too
    // early the chance to show before the check.
    clock->advance(CommandLocator::lookupTimeout - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->sleeperCount(), 1u);
    EXPECT_FALSE(answer.isReady());
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(blockingWait(std::move(answer)), std::nullopt);

    // The worker is still blocked although the answer is already out. It has to be released before
    // waitForDone, which would otherwise wait forever, and the wait keeps the task from running on
    // into later tests.
    release.set_value();
    glimmerdeck::Executor::sharedPool()->waitForDone();
}

} // namespace
} // namespace glimmerdeck::assistant
