/*
 * Tests how the screenshot library scans a granted Desktop: which date a scan stores, on which
 * thread the folder is listed, and what a listing that comes back late may still change. A test
 * stores a folder bookmark in the settings, writes small images, builds a library over those
 * settings and a virtual clock, then compares the stored date, the bookmark and the asset list.
 * Two tools open up the middle of a scan: a clock that runs a hook at its first wall reading, and
 * a gate that blocks a listing on its pool thread. The gate has to be armed before the operation
 * starts, and released before its task is waited for.
 */
#include "ScreenshotLibraryRig.h"

#include "core/AsyncKit.h"
#include "sources/BookmarkHelper.h"
#include "platform/folderwatch/RecursiveFolderWatcher.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/FolderKey.h"
#include "support/TestImages.h"

#include <QDir>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::sources;
using namespace glimmerdeck::sources::rigs;

namespace {

using namespace std::chrono_literals;

// The virtual clock, running `onFirstWallReading` right after the wall time is first read: the test's
// way into the middle of a scan that reads the time once.
class FirstReadingClock final : public Clock {
public:
    explicit FirstReadingClock(std::shared_ptr<VirtualClock> inner) : m_inner(std::move(inner)) {}

    Nanoseconds continuousNow() const override { return m_inner->continuousNow(); }
    Nanoseconds uptimeNow() const override { return m_inner->uptimeNow(); }
    // The time is taken before the hook runs, so a hook that advances the clock does not alter the
    // value the caller gets. The exchange empties the hook before calling it: it runs once, and a
    // wall reading made from inside it does not start it again.
    QDateTime wallNow() const override {
        const QDateTime now = m_inner->wallNow();
        if (onFirstWallReading) std::exchange(onFirstWallReading, {})();
        return now;
    }
    QCoro::Task<> sleep(Nanoseconds duration, CancellationToken token) override { return m_inner->sleep(duration, token); }
    QCoro::Task<> sleepUntil(Nanoseconds deadline, CancellationToken token) override {
        return m_inner->sleepUntil(deadline, token);
    }

    // Mutable because wallNow is const and has to use the hook up. An empty function means no
    // hook.
    mutable std::function<void()> onFirstWallReading;

private:
    std::shared_ptr<VirtualClock> m_inner;
};

// Watches every folder listing: notes the thread it runs on, and holds the first one that begins after
// `arm` until `release`. A held listing keeps its pool thread, so the pool gets one more meanwhile
// (on a single core it has one only).
class ListingGate {
public:
    // The pool size is saved in the initialiser, before the body raises it, so the destructor can
    // put back the size it found.
    ListingGate() : m_poolThreads(glimmerdeck::Executor::sharedPool()->maxThreadCount()) {
        glimmerdeck::Executor::sharedPool()->setMaxThreadCount(m_poolThreads + 1);
        DesktopScreenshotScanner::setListingObserver([this](const QUrl&) {
            bool hold = false;
            {
                // The lock ends before the listing blocks below. Held any longer, it would stop
                // other listings, arm and threads until the release, and the test would hang on
                // its own gate.
                const QMutexLocker lock(&m_mutex);
                m_threads.push_back(QThread::currentThread());
                // Taking the flag and clearing it in one step under the lock holds a single
                // listing for each arm; those that begin meanwhile pass straight through.
                hold = std::exchange(m_armed, false);
            }
            if (!hold) return;
            // Signals the test first and then waits, so waitUntilHeld returns once the listing has
            // truly begun.
            m_held.release();
            m_proceed.acquire();
        });
    }
    ~ListingGate() {
        // A listing still held must not outlive the observer.
        m_proceed.release();
        glimmerdeck::test::drainBackgroundWork();
        DesktopScreenshotScanner::setListingObserver({});
        glimmerdeck::Executor::sharedPool()->setMaxThreadCount(m_poolThreads);
    }
    ListingGate(const ListingGate&) = delete;
    ListingGate& operator=(const ListingGate&) = delete;

    void arm() {
        const QMutexLocker lock(&m_mutex);
        m_armed = true;
    }
    // Gives up after ten seconds and returns false, so a listing that does not begin fails the
    // test and does not hang it.
    bool waitUntilHeld() { return m_held.tryAcquire(1, 10'000); }
    void release() { m_proceed.release(); }
    // Returns a copy made under the lock, as pool threads may append while the caller reads.
    std::vector<QThread*> threads() const {
        const QMutexLocker lock(&m_mutex);
        return m_threads;
    }

private:
    const int m_poolThreads;
    mutable QMutex m_mutex;
    std::vector<QThread*> m_threads;
    bool m_armed = false;
    // Both semaphores start without permits: the test waits until a listing reports itself held,
    // and the listing waits until the test lets it go.
    QSemaphore m_held;
    QSemaphore m_proceed;
};

// Drops the result so that operations with different result types fit one function type in the
// tables below. The task is taken by value, so it lives in this coroutine's frame until it is
// done.
template <typename T> QCoro::Task<> ended(QCoro::Task<T> task) { co_await std::move(task); }
// Stands in for an operation that hands back no task; its end has to be awaited in some other way.
QCoro::Task<> alreadyEnded() { co_return; }

class DesktopScanDateTest : public ScreenshotLibraryTest {
protected:
    // Builds the library over the same settings but with the hooked clock, and puts it in the
    // fixture's slot, replacing the library held there.
    ScreenshotLibrary& makeLibraryOnReadingClock() {
        ScreenshotLibrary::Dependencies dependencies;
        dependencies.settings = settings;
        dependencies.clock = readingClock;
        screenshotLibrary = std::make_unique<ScreenshotLibrary>(nullptr, std::move(dependencies));
        return *screenshotLibrary;
    }
    // Makes the folder before its bookmark, so the bookmark is taken from a folder that is on
    // disk.
    void grantDesktop() {
        QDir().mkpath(path(QStringLiteral("Desktop")));
        settings->setData(ScreenshotLibrary::desktopFolderBookmarkKey,
                          BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(path(QStringLiteral("Desktop")))));
    }
    // Returns the id the file has as a library source, ready to compare with the ids of a scan's
    // result. A name may hold a subfolder, but that has to exist already.
    QString writeOnDesktop(const QString& name) {
        const QString file = path(QStringLiteral("Desktop/") + name);
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8), file, "png");
        return library::ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(file))).id();
    }
    std::optional<QDateTime> stamped() const { return settings->dateValue(ScreenshotLibrary::lastDesktopScanDateKey); }

    // Wraps the fixture's own clock, so advancing that one moves the time seen through this one
    // too.
    std::shared_ptr<FirstReadingClock> readingClock = std::make_shared<FirstReadingClock>(clock);
};

class DesktopListingTest : public DesktopScanDateTest {
protected:
    // The Desktop moved away and replaced by a new folder of the same name: its bookmark is stale.
    void makeDesktopStale() {
        ASSERT_TRUE(QDir().rename(path(QStringLiteral("Desktop")), path(QStringLiteral("Desktop.moved"))));
        QDir().mkpath(path(QStringLiteral("Desktop")));
    }
    std::optional<QByteArray> bookmark() const { return settings->dataValue(ScreenshotLibrary::desktopFolderBookmarkKey); }
    // The Desktop has a watcher already, one that reports nothing: no rescan of the library's own lists
    // the Desktop while a test holds or counts listings.
    ScreenshotLibrary& makeLibraryWatchingQuietly() {
        ScreenshotLibrary& library = makeLibrary();
        const QString desktop = path(QStringLiteral("Desktop"));
        // The entry goes in under the folder's key before the test starts any scan, with callbacks
        // that do nothing.
        library.folderImportCoordinator().watchers.emplace(
            folderKey(QUrl::fromLocalFile(desktop)),
            std::make_unique<platform::RecursiveFolderWatcher>(
                desktop, platform::RecursiveFolderWatcher::Callbacks{[] {}, [](auto) {}, [] {}}));
        return library;
    }
};

} // namespace

// Four ways for the Desktop to be unreadable, each expected to give an empty result and leave the
// stored date alone. If a failed scan moved the date, files saved before it could be passed over
// by the next check.
TEST_F(DesktopScanDateTest, AScanThatCannotReadTheDesktopLeavesTheLastScanDate) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"no Desktop granted", [] {}},
        {"a bookmark that cannot be read",
         [this] { settings->setData(ScreenshotLibrary::desktopFolderBookmarkKey, QByteArrayLiteral("no bookmark")); }},
        {"a stale bookmark",
         [this] {
             grantDesktop();
             ASSERT_TRUE(QDir().rename(path(QStringLiteral("Desktop")), path(QStringLiteral("Desktop.moved"))));
             QDir().mkpath(path(QStringLiteral("Desktop")));
         }},
        {"the Desktop gone from disk",
         [this] {
             grantDesktop();
             ASSERT_TRUE(QDir(path(QStringLiteral("Desktop"))).removeRecursively());
         }},
    };
    // A day before the clock's present, so a date stamped by mistake would differ from it.
    const QDateTime earlier = clock->wallNow().addDays(-1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty settings and no folders. A "Desktop.moved" left behind would
        // also make the rename in the stale case fail.
        settings->clear();
        QDir(path(QStringLiteral("Desktop"))).removeRecursively();
        QDir(path(QStringLiteral("Desktop.moved"))).removeRecursively();
        c.arrange();
        // Set after the settings are cleared and the case is arranged, so it is the value the scan
        // finds.
        settings->setDate(ScreenshotLibrary::lastDesktopScanDateKey, earlier);
        ScreenshotLibrary& library = makeLibrary();

        EXPECT_TRUE(blockingWait(library.fetchDesktopScreenshotSources()).isEmpty());
        EXPECT_EQ(stamped(), earlier);
    }
}

TEST_F(DesktopScanDateTest, AScanStampsTheMomentItStartedSoAFileSavedMeanwhileIsNewToTheNextCheck) {
    grantDesktop();
    const QString before = writeOnDesktop(QStringLiteral("before.png"));
    ScreenshotLibrary& library = makeLibraryOnReadingClock();
    const QDateTime start = clock->wallNow();
    QString during;
    // The scan takes a minute, and a screenshot is saved as it begins.
    readingClock->onFirstWallReading = [&] {
        // Saved after the scan has taken its time but before it lists the folder, so this scan
        // finds the file although its stamp is older. A stamp taken at the end would be a minute
        // later, and the file would then look older than the last scan.
        during = writeOnDesktop(QStringLiteral("during.png"));
        clock->advance(1min);
    };

    const library::ScreenshotSourceSet found = blockingWait(library.fetchDesktopScreenshotSources());

    EXPECT_EQ(idsOf(found).size(), 2);
    EXPECT_TRUE(idsOf(found).contains(before));
    EXPECT_TRUE(idsOf(found).contains(during)) << "the time is read before the Desktop is listed";
    EXPECT_EQ(stamped(), start);
    EXPECT_NE(stamped(), clock->wallNow()) << "not the scan's end";

    // A check that finds something stamps its own start the same way.
    settings->setDate(ScreenshotLibrary::lastDesktopScanDateKey, start.addYears(-100));
    // The first hook moved the clock on, so this differs from the earlier start, and a stamp that
    // repeated the old one would fail. That hook is also used up, so the next line sets another.
    const QDateTime checkStart = clock->wallNow();
    readingClock->onFirstWallReading = [&] { clock->advance(1min); };
    blockingWait(library.checkForNewDesktopScreenshots());
    EXPECT_EQ(idsOf(library.assets()).size(), 2);
    EXPECT_EQ(stamped(), checkStart);
}

// Runs four entry points over one library and looks at the thread of every listing the gate saw.
// The image in the subfolder makes the expected count two, so a listing that stayed at the top
// level would show.
TEST_F(DesktopListingTest, EveryListingOfTheDesktopRunsOffTheMainThread) {
    grantDesktop();
    writeOnDesktop(QStringLiteral("shot.png"));
    QDir().mkpath(path(QStringLiteral("Desktop/Screenshots")));
    writeOnDesktop(QStringLiteral("Screenshots/inner.png"));
    ScreenshotLibrary& library = makeLibraryWatchingQuietly();
    ListingGate listings;
    const QUrl desktop = QUrl::fromLocalFile(path(QStringLiteral("Desktop")));
    const struct {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"the access check", [&] { EXPECT_TRUE(blockingWait(library.accessStoredDesktopFolder()).has_value()); }},
        {"the Desktop part of a refresh", [&] { EXPECT_EQ(blockingWait(library.fetchDesktopScreenshotSources()).size(), 2u); }},
        {"the check for new screenshots",
         [&] {
             blockingWait(library.checkForNewDesktopScreenshots());
             EXPECT_EQ(library.assets().size(), 2u);
         }},
        {"the launch fetch",
         [&] {
             library.fetchDesktopScreenshots();
             // This call returns no task to wait for, so its log line marks the end. The count of
             // one relies on none of the cases before it writing that line.
             EXPECT_TRUE(glimmerdeck::test::waitUntil(
                 [&] { return logMessages().filter(QStringLiteral("refreshScreenshots: Preserved")).size() == 1; }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int listedBefore = DesktopScreenshotScanner::listingCount(desktop);
        const std::size_t seenBefore = listings.threads().size();
        c.run();
        // Compared with the count before the case, not with a fixed number, so a case may list the
        // folder more than once.
        EXPECT_GT(DesktopScreenshotScanner::listingCount(desktop), listedBefore);
        const std::vector<QThread*> threads = listings.threads();
        ASSERT_GT(threads.size(), seenBefore);
        for (QThread* thread : threads) EXPECT_NE(thread, QThread::currentThread());
    }
}

// Destroys the library while its listing is blocked on a pool thread, then lets the listing
// finish. The stored date and bookmark have to stay as they were, since the settings outlive the
// library and a late write would still reach them.
TEST_F(DesktopListingTest, AListingThatComesBackAfterItsLibraryIsGoneChangesNothing) {
    const struct {
        const char* name;
        bool staleDesktop; // the access check renews a stale bookmark once its listing is back
        std::function<QCoro::Task<>(ScreenshotLibrary&)> start;
    } cases[] = {
        {"the access check", true, [](ScreenshotLibrary& library) { return ended(library.accessStoredDesktopFolder()); }},
        {"a refresh of the Desktop", false,
         [](ScreenshotLibrary& library) {
             return ended(library.refreshScreenshots(ScreenshotLibrary::RefreshScreenshotsMode::desktop, true));
         }},
        {"the check for new screenshots", false,
         [](ScreenshotLibrary& library) { return ended(library.checkForNewDesktopScreenshots()); }},
        {"the launch fetch", false,
         [](ScreenshotLibrary& library) {
             library.fetchDesktopScreenshots();
             return alreadyEnded();
         }},
    };
    const QDateTime earlier = clock->wallNow().addDays(-1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->clear();
        QDir(path(QStringLiteral("Desktop"))).removeRecursively();
        QDir(path(QStringLiteral("Desktop.moved"))).removeRecursively();
        grantDesktop();
        writeOnDesktop(QStringLiteral("shot.png"));
        if (c.staleDesktop) makeDesktopStale();
        settings->setDate(ScreenshotLibrary::lastDesktopScanDateKey, earlier);
        // Read after the Desktop has been made stale, so it is the old bookmark. A renewal after
        // the library's end would replace it and fail the comparison below.
        const std::optional<QByteArray> granted = bookmark();
        ListingGate listings;
        listings.arm();
        // A QCoro task runs at once up to its first suspension, so the gate is armed before this
        // line and the listing begins without anyone awaiting the task.
        auto running = c.start(makeLibraryWatchingQuietly());
        ASSERT_TRUE(listings.waitUntilHeld());

        screenshotLibrary.reset();
        listings.release();
        blockingWait(std::move(running));
        // The launch fetch gave back a task that had already ended, so this drain is what waits
        // for its listing.
        glimmerdeck::test::drainBackgroundWork();

        EXPECT_EQ(stamped(), earlier);
        EXPECT_EQ(bookmark(), granted);
    }
}

// Two overlaps are played out, each with the older operation held and the newer one run to its
// end. First a refresh is overtaken by a check, then a check by a full scan.
TEST_F(DesktopListingTest, AScanOvertakenByANewerOneNeitherMovesTheDateBackNorAddsWhatItFound) {
    grantDesktop();
    const QString first = writeOnDesktop(QStringLiteral("first.png"));
    ScreenshotLibrary& library = makeLibraryWatchingQuietly();
    settings->setDate(ScreenshotLibrary::lastDesktopScanDateKey, clock->wallNow().addDays(-1));
    ListingGate listings;

    // The Desktop part of a refresh is held while a check begun later finds the file and stamps its start.
    listings.arm();
    auto older = library.fetchDesktopScreenshotSources();
    ASSERT_TRUE(listings.waitUntilHeld());
    clock->advance(1min);
    const QDateTime checkStart = clock->wallNow();
    // The armed hold is used up by the older scan, so this listing passes, on the extra thread the
    // gate gave the pool.
    blockingWait(library.checkForNewDesktopScreenshots());
    EXPECT_EQ(idsOf(library.assets()), QStringList{first});
    EXPECT_EQ(stamped(), checkStart);
    listings.release();
    // What the older scan found is still its refresh's to judge; its start is not the date.
    EXPECT_EQ(idsOf(blockingWait(std::move(older))), QStringList{first});
    // The older scan began a minute before the check. Had it stamped on its return, the date would
    // have gone back by that minute.
    EXPECT_EQ(stamped(), checkStart);

    // A check held while a full scan begins and ends adds nothing: the scan listed the Desktop later.
    writeOnDesktop(QStringLiteral("second.png"));
    listings.arm();
    auto check = library.checkForNewDesktopScreenshots();
    ASSERT_TRUE(listings.waitUntilHeld());
    clock->advance(1min);
    const QDateTime scanStart = clock->wallNow();
    EXPECT_EQ(blockingWait(library.fetchDesktopScreenshotSources()).size(), 2u);
    EXPECT_EQ(stamped(), scanStart);
    listings.release();
    blockingWait(std::move(check));
    // The full scan returned both files to its caller without adding them to the list, and the
    // overtaken check dropped what it found, so "second.png" is not there yet.
    EXPECT_EQ(idsOf(library.assets()), QStringList{first});
    EXPECT_EQ(stamped(), scanStart);
    EXPECT_EQ(logged(QStringLiteral("New desktop screenshots dropped: the desktop folder changed or a newer scan began "
                                    "while they were listed")),
              1);
}

// Crosses three changes with three operations, nine rounds in all. In each, the change is made
// while the listing is held, and the operation then has to report nothing and leave the date and
// bookmark alone.
TEST_F(DesktopListingTest, AListingOfADesktopThatChangedMeanwhileAppliesNothing) {
    const struct {
        const char* name;
        std::function<void(ScreenshotLibrary&)> change;
    } changes[] = {
        {"the Desktop removed",
         [this](ScreenshotLibrary&) { settings->remove(ScreenshotLibrary::desktopFolderBookmarkKey); }},
        {"another Desktop granted",
         [this](ScreenshotLibrary&) {
             QDir().mkpath(path(QStringLiteral("Other")));
             settings->setData(ScreenshotLibrary::desktopFolderBookmarkKey,
                               BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(path(QStringLiteral("Other")))));
         }},
        {"all watching stopped (a reset)",
         [](ScreenshotLibrary& library) { library.folderImportCoordinator().stopAllWatching(); }},
    };
    const struct {
        const char* name;
        bool staleDesktop;
        // Whether the operation, let go after the change, found or applied anything.
        std::function<QCoro::Task<bool>(ScreenshotLibrary&)> run;
    } operations[] = {
        {"the access check", true,
         [](ScreenshotLibrary& library) -> QCoro::Task<bool> {
             auto accessing = library.accessStoredDesktopFolder();
             const std::optional<QUrl> desktop = co_await std::move(accessing);
             co_return desktop.has_value();
         }},
        {"the Desktop part of a refresh", false,
         [](ScreenshotLibrary& library) -> QCoro::Task<bool> {
             auto fetching = library.fetchDesktopScreenshotSources();
             const library::ScreenshotSourceSet found = co_await std::move(fetching);
             co_return !found.isEmpty();
         }},
        {"the check for new screenshots", false,
         [](ScreenshotLibrary& library) -> QCoro::Task<bool> {
             auto checking = library.checkForNewDesktopScreenshots();
             co_await std::move(checking);
             co_return !library.assets().isEmpty();
         }},
    };
    const QDateTime earlier = clock->wallNow().addDays(-1);
    for (const auto& change : changes) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(change.name) + ", " + operation.name);
            settings->clear();
            QDir(path(QStringLiteral("Desktop"))).removeRecursively();
            QDir(path(QStringLiteral("Desktop.moved"))).removeRecursively();
            grantDesktop();
            writeOnDesktop(QStringLiteral("shot.png"));
            if (operation.staleDesktop) makeDesktopStale();
            settings->setDate(ScreenshotLibrary::lastDesktopScanDateKey, earlier);
            ScreenshotLibrary& library = makeLibraryWatchingQuietly();
            ListingGate listings;
            listings.arm();
            auto running = operation.run(library);
            ASSERT_TRUE(listings.waitUntilHeld());

            change.change(library);
            // Read after the change and before the release, so it is the state the change left: no
            // value after a removal, the other folder's bookmark after a new grant. An access
            // check that still renewed the stale bookmark would overwrite it.
            const std::optional<QByteArray> changed = bookmark();
            listings.release();

            EXPECT_FALSE(blockingWait(std::move(running)));
            EXPECT_EQ(stamped(), earlier);
            EXPECT_EQ(bookmark(), changed);
        }
    }
}
