/*
 * Drives RecursiveFolderWatcher against real folders and compares what it reports with what the
 * kernel says it watches. A Recorder collects the callbacks while qWaitFor runs the event loop,
 * and the helpers read /proc/self to find inotify descriptors and watched inodes. Where a test
 * changes the tree, it first waits for the signal that follows a successful start, so that later
 * signals can be tied to the change. The Recorder is declared before its watcher and so outlives
 * it, which the callbacks need because they hold a pointer to it.
 */
#include "core/Clock.h"
#include "platform/folderwatch/RecursiveFolderWatcher.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>

using namespace glimmerdeck;
using platform::RecursiveFolderWatcher;
using StartError = RecursiveFolderWatcher::StartError;

namespace {

constexpr int kWait = 10'000; // ms; only a failing test waits this long

// What a watcher reported, with the uptime of each signal and whether the test had already made
// its change when the signal arrived.
struct Recorder {
    struct Signal {
        Nanoseconds at;
        bool afterChange;
    };
    std::vector<Signal> signals;
    std::vector<StartError> failures;
    // Set by a test just before it touches the tree; a signal copies the value it finds on
    // arrival, so setting it after the change could mislabel a quick signal.
    bool changed = false;

    RecursiveFolderWatcher::Callbacks callbacks() {
        return {[this] { signals.push_back({Clock::system()->uptimeNow(), changed}); },
                [this](StartError error) { failures.push_back(error); }, {}};
    }
    // Succeeds once at least this many signals have come in all, counted from the start of the
    // recorder and not from this call. More may have arrived by then.
    bool waitForSignals(std::size_t count) {
        return QTest::qWaitFor([&] { return signals.size() >= count; }, kWait);
    }
};

// What each open descriptor of this process points to, used to spot an inotify instance left open.
// QDir::System is needed to list links whose target is not an existing file, as with inotify
// descriptors.
QStringList descriptorTargets() {
    QStringList targets;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        targets << fd.symLinkTarget();
    }
    return targets;
}

// The inodes the process's inotify instances watch, as the kernel lists them.
std::set<ino_t> watchedInodes() {
    std::set<ino_t> inodes;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        // The link target is compared by its ending because Qt may put a folder path in front of
        // the kernel's name for it.
        if (!QFileInfo(fds.filePath(fd)).symLinkTarget().endsWith(QLatin1String("inotify"))) continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        // A descriptor may have closed since the folder was listed; it is passed over.
        if (!info.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            const qsizetype at = line.indexOf(" ino:");
            if (!line.startsWith("inotify") || at < 0) continue;
            // The number is hexadecimal and ends at the next space. In "inotify wd:1 ino:2a
            // sdev:1" the match is at 12, the digits start at 17 and the space is at 19, so 19 -
            // 12 - 5 = 2 characters, "2a", give inode 42.
            const QByteArray hex = line.mid(at + 5, line.indexOf(' ', at + 5) - at - 5);
            inodes.insert(ino_t(hex.toULongLong(nullptr, 16)));
        }
    }
    return inodes;
}

// lstat does not follow a link at the end of the path, so a link gives its own inode and not that
// of its target. A path that can't be read gives 0.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Returns void because ASSERT_TRUE needs it; a failed assertion leaves this helper but not the
// test that called it. The file is closed on return.
void writeFile(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("change");
}

} // namespace

using RecursiveFolderWatcherTest = test::TempRootTest;

TEST_F(RecursiveFolderWatcherTest, SignalsOnceAfterStartThenForAFileWrittenLater) {
    QDir().mkpath(path(QStringLiteral("tree/sub")));
    Recorder recorder;
    RecursiveFolderWatcher watcher(path(QStringLiteral("tree")), recorder.callbacks());
    ASSERT_TRUE(recorder.waitForSignals(1));

    recorder.changed = true;
    writeFile(path(QStringLiteral("tree/sub/shot.png")));
    ASSERT_TRUE(recorder.waitForSignals(2));
    EXPECT_FALSE(recorder.signals[0].afterChange);
    EXPECT_TRUE(recorder.signals[1].afterChange);
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(RecursiveFolderWatcherTest, WatchesEveryVisibleFolderButNoHiddenOneAndNoLinkedOne) {
    QDir().mkpath(path(QStringLiteral("tree/a/b")));
    QDir().mkpath(path(QStringLiteral("tree/.hidden/inner")));
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    // The link's target lies outside the tree, so its inode can be watched only if the watcher
    // follows the link.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("tree/link"))));
    Recorder recorder;
    RecursiveFolderWatcher watcher(path(QStringLiteral("tree")), recorder.callbacks());
    ASSERT_TRUE(recorder.waitForSignals(1));

    // Read with no further wait: by the first signal, the watches on the existing folders must be
    // in place.
    const std::set<ino_t> watched = watchedInodes();
    for (const char* visible : {"tree", "tree/a", "tree/a/b"}) {
        EXPECT_TRUE(watched.count(inodeOf(path(QString::fromLatin1(visible))))) << visible;
    }
    for (const char* unwatched : {"tree/.hidden", "tree/.hidden/inner", "elsewhere"}) {
        EXPECT_FALSE(watched.count(inodeOf(path(QString::fromLatin1(unwatched))))) << unwatched;
    }
}

TEST_F(RecursiveFolderWatcherTest, FoldersCreatedAfterStartAreWatchedToTheirDepth) {
    QDir().mkpath(path(QStringLiteral("tree")));
    Recorder recorder;
    RecursiveFolderWatcher watcher(path(QStringLiteral("tree")), recorder.callbacks());
    ASSERT_TRUE(recorder.waitForSignals(1));

    // The three folders appear in quick succession, so "b" or "c" may exist before its parent is
    // watched. No event would then announce it, and the watcher has to look inside new folders
    // itself.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("tree/a/b/c"))));
    const ino_t deepest = inodeOf(path(QStringLiteral("tree/a/b/c")));
    // Waits on the kernel's list, as a signal for "a" alone could come before "c" is watched, and
    // the write below would then go unseen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchedInodes().count(deepest) == 1; }, kWait));
    ASSERT_TRUE(recorder.waitForSignals(2));

    const std::size_t before = recorder.signals.size();
    recorder.changed = true;
    writeFile(path(QStringLiteral("tree/a/b/c/shot.png")));
    // Making the folders can give one signal or several, so the test waits for a flagged signal
    // instead of a fixed count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.signals.back().afterChange; }, kWait));
    EXPECT_GT(recorder.signals.size(), before);
}

TEST_F(RecursiveFolderWatcherTest, AFolderTreeMovedInIsWatchedBeforeItsSignal) {
    QDir().mkpath(path(QStringLiteral("tree")));
    QDir().mkpath(path(QStringLiteral("staging/a/b/c")));
    Recorder recorder;
    RecursiveFolderWatcher watcher(path(QStringLiteral("tree")), recorder.callbacks());
    ASSERT_TRUE(recorder.waitForSignals(1));

    // A rename brings in the whole tree with an event for "a" alone, so "b" and "c" must be found
    // by walking it.
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("staging/a")), path(QStringLiteral("tree/a"))));
    ASSERT_TRUE(recorder.waitForSignals(2));
    // Checked straight after the signal, without waiting: whoever reacts to the signal can rely on
    // the new folders being watched already.
    EXPECT_TRUE(watchedInodes().count(inodeOf(path(QStringLiteral("tree/a/b/c")))));

    // Moved out again: its watches go with it, and changes out there are no longer reported.
    ASSERT_TRUE(QDir().rename(path(QStringLiteral("tree/a")), path(QStringLiteral("gone"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watchedInodes().count(inodeOf(path(QStringLiteral("gone/a/b/c")))); },
                                kWait));
}

TEST_F(RecursiveFolderWatcherTest, BurstOfWritesGivesFarFewerSignalsAndOneAfterTheLastWrite) {
    QDir().mkpath(path(QStringLiteral("tree/nested/deeper")));
    Recorder recorder;
    RecursiveFolderWatcher watcher(path(QStringLiteral("tree")), recorder.callbacks());
    ASSERT_TRUE(recorder.waitForSignals(1));

    std::atomic<bool> done{false};
    Nanoseconds lastWrite{};
    // The writes run on their own thread so that this one can keep handling events and signals
    // arrive during the burst.
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) writeFile(path(QStringLiteral("tree/nested/deeper/%1.png").arg(i)));
        lastWrite = Clock::system()->uptimeNow();
        // Set after lastWrite, and tested before it is read below. This order lets the plain
        // variable pass between the threads without a data race.
        done = true;
    });
    const bool signalledAfterLast = QTest::qWaitFor(
        [&] { return done && !recorder.signals.empty() && recorder.signals.back().at > lastWrite; }, kWait);
    // Joined before any check, even when the wait timed out, because destroying a thread that is
    // still joinable ends the program.
    writer.join();
    EXPECT_TRUE(signalledAfterLast);
    // The count includes the signal from the start, so 200 files must give fewer than one signal
    // for every five.
    EXPECT_LT(recorder.signals.size(), 40u);
}

TEST_F(RecursiveFolderWatcherTest, RootDeletedOrMovedIsAChange) {
    for (const bool deleted : {true, false}) {
        // Each round has a folder name of its own, so nothing left by the first can affect the
        // second.
        const QString tree = path(deleted ? QStringLiteral("deleted") : QStringLiteral("moved"));
        QDir().mkpath(tree + QStringLiteral("/sub"));
        Recorder recorder;
        RecursiveFolderWatcher watcher(tree, recorder.callbacks());
        ASSERT_TRUE(recorder.waitForSignals(1));

        recorder.changed = true;
        ASSERT_TRUE(deleted ? QDir(tree).removeRecursively() : QDir().rename(tree, tree + QStringLiteral("-away")));
        ASSERT_TRUE(recorder.waitForSignals(2)) << deleted;
        EXPECT_TRUE(recorder.signals[1].afterChange);
    }
}

TEST_F(RecursiveFolderWatcherTest, RootThatIsNoAccessibleFolderFailsToStart) {
    writeFile(path(QStringLiteral("file.png")));
    const struct {
        // For "file.png/below" the error is ENOTDIR and not ENOENT, because a part of the path
        // before the last is a file.
        const char* root;
        int errorNumber;
    } cases[] = {{"missing", ENOENT}, {"file.png", ENOTDIR}, {"file.png/below", ENOTDIR}};
    for (const auto& c : cases) {
        Recorder recorder;
        RecursiveFolderWatcher watcher(path(QString::fromLatin1(c.root)), recorder.callbacks());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.failures.empty(); }, kWait)) << c.root;
        EXPECT_EQ(recorder.failures[0].kind, StartError::Kind::inaccessibleRoot) << c.root;
        EXPECT_EQ(recorder.failures[0].errorNumber, c.errorNumber) << c.root;
        // A failed start gives a failure and no signal, so the first signal also tells that
        // watching has begun.
        EXPECT_TRUE(recorder.signals.empty()) << c.root;
    }
    EXPECT_FALSE(descriptorTargets().join(QLatin1Char(' ')).contains(QLatin1String("inotify")));
}

TEST_F(RecursiveFolderWatcherTest, DestroyedAtOnceNeverCallsBackAndLeavesNoDescriptor) {
    QDir().mkpath(path(QStringLiteral("tree/sub")));
    // Taken before any watcher exists, to be compared with the list at the end.
    const QStringList before = descriptorTargets();
    Recorder recorder;
    for (const char* root : {"tree", "missing"}) {
        // Destroyed at the end of each round, before the event loop has run, whether its start
        // would have worked or failed. The recorder lives on, so a late callback would be recorded
        // and seen below.
        RecursiveFolderWatcher watcher(path(QString::fromLatin1(root)), recorder.callbacks());
    }
    // A watcher that started and signalled, destroyed while a change is under way.
    {
        // A recorder of its own keeps this watcher's expected signal out of the one that must stay
        // empty.
        Recorder started;
        RecursiveFolderWatcher watcher(path(QStringLiteral("tree")), started.callbacks());
        ASSERT_TRUE(started.waitForSignals(1));
        writeFile(path(QStringLiteral("tree/sub/late.png")));
    }
    // Gives callbacks still queued by the destroyed watchers their chance to run; without this the
    // checks for emptiness would prove little.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.signals.empty());
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(descriptorTargets(), before);
    EXPECT_FALSE(descriptorTargets().join(QLatin1Char(' ')).contains(QLatin1String("inotify")));
}
