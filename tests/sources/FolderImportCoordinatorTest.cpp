/*
 * Exercises the bookkeeping behind folder watching without a real watcher: which files may be
 * named, baseline counts, queued events, launch scans and access to folders. Tests put watcher
 * generations straight into the coordinator, and an event or scan result counts only while its
 * generation is the current one. Time comes from a virtual clock shared with the coordinator, so
 * naming cutoffs are exact. Gates hold an operation or a scan at a known point, so a test can act
 * while it runs; qWaitFor then keeps the event loop turning until the result is there.
 */
#include "core/AsyncKit.h"
#include "logging/LogPrivacyRedactor.h"
#include "core/VirtualClock.h"
#include "library/CanonicalFileURL.h"
#include "platform/folderwatch/SecurityScopedAccess.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/FolderKey.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"
#include "support/TestImages.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace glimmerdeck::sources {
namespace {

using namespace std::chrono_literals;

// Gives every test the folders outer/inner and other, and the link alias to outer, so that
// nesting, an unrelated folder and a second spelling can all be tried.
class FolderImportCoordinatorTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        for (const char* folder : {"outer/inner", "other"}) QDir().mkpath(path(QString::fromLatin1(folder)));
        QFile::link(path(QStringLiteral("outer")), path(QStringLiteral("alias")));
    }
    QUrl url(const char* relative) const { return QUrl::fromLocalFile(path(QString::fromLatin1(relative))); }
    // No file is written here: the naming decision is tested on path and creation date alone.
    library::ScreenshotSource file(const char* relative, std::optional<QDateTime> created) const {
        const QUrl canonical = library::canonicalFileURL(url(relative));
        return library::CustomAsset(canonical.toLocalFile(), canonical, std::move(created), 10, std::nullopt);
    }
    // Registers a generation as if a watcher had been started. A second call for the same folder
    // replaces the first, which makes the earlier generation stale.
    QUuid watch(const char* relative) {
        const QUuid generation = QUuid::createUuid();
        coordinator.watcherGenerations.insert(folderKey(url(relative)), generation);
        return generation;
    }
    // An operation that records its name, waiting at `gate` first when one is given.
    FolderImportCoordinator::Operation operation(QString name, test::TestGate* gate = nullptr) {
        // The coroutine reaches this, name and gate through the closure, so whoever runs the
        // operation must keep it alive until it has finished.
        return [this, name, gate](CancellationToken) -> QCoro::Task<> {
            if (gate) co_await gate->pass();
            ran.push_back(name);
        };
    }

    // Declared before the coordinator, whose initialiser uses it. Both hold the same clock, so
    // advancing it here moves the coordinator's time too.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    FolderImportCoordinator coordinator{clock};
    std::vector<QString> ran;
};

TEST_F(FolderImportCoordinatorTest, NamingDecisionsForNestedSourcesCutoffsAndPhotos) {
    const QDateTime start = clock->wallNow();
    // The clock stands still between these lines, so both sources get exactly `start` as their
    // cutoff.
    coordinator.updateNamingSources({url("outer"), url("outer/inner")});
    const QDateTime after = start.addSecs(5);
    const QDateTime before = start.addSecs(-5);
    const struct {
        const char* asset;
        std::optional<QDateTime> created;
        const char* folder;
        bool named;
    } cases[] = {
        {"outer/inner/x.png", after, "outer/inner", true},   // its most specific source
        {"outer/inner/x.png", after, "outer", false},        // the enclosing folder's event
        {"outer/y.png", after, "outer", true},
        {"outer/y.png", start, "outer", true},               // at the cutoff
        {"outer/y.png", before, "outer", false},             // arrived while the app was not running
        {"outer/y.png", std::nullopt, "outer", false},       // unknown: the distant past
        {"outer/inner/x.png", before, "outer/inner", false},
        {"other/z.png", before, "other", true},              // no naming source at all
        {"alias/y.png", after, "outer", true},               // another spelling of the source
    };
    // A file belongs to its deepest source. x.png, made 5 seconds after the cutoff, is named for
    // outer/inner but not for outer; otherwise two nested watchers would both name it.
    for (const auto& c : cases) {
        EXPECT_EQ(coordinator.shouldNameAsset(file(c.asset, c.created), url(c.folder)), c.named)
            << c.asset << " for " << c.folder;
    }
    // The date is past the cutoff, so only its being a Photos asset can be the reason for the
    // refusal.
    const library::ScreenshotSource photo(library::PhotosAsset(QStringLiteral("ID/L0/001"), after, 10, 10));
    EXPECT_FALSE(coordinator.shouldNameAsset(photo, url("outer")));
}

TEST_F(FolderImportCoordinatorTest, NamingSourcesKeepTheirCutoffAndDropItWhenRemoved) {
    coordinator.updateNamingSources({url("outer")});
    clock->advance(60s);
    const QDateTime between = clock->wallNow();
    clock->advance(60s);
    // Again, once through the link: no new cutoff.
    coordinator.updateNamingSources({url("alias")});
    // The cutoff was set at 0 s, the file dates from 60 s and the second update came at 120 s. Had
    // that update renewed the cutoff, the file would now be too old.
    EXPECT_TRUE(coordinator.shouldNameAsset(file("outer/y.png", between), url("outer")));

    // Removed and added again: the cutoff is the moment it came back.
    coordinator.updateNamingSources({});
    // With no naming source left there is no cutoff, so even a file from an hour earlier is
    // admitted.
    EXPECT_TRUE(coordinator.shouldNameAsset(file("outer/y.png", between.addSecs(-3600)), url("outer")));
    coordinator.updateNamingSources({url("outer")});
    // The same file as before, at 60 s, is now older than the new cutoff at 120 s.
    EXPECT_FALSE(coordinator.shouldNameAsset(file("outer/y.png", between), url("outer")));
}

TEST_F(FolderImportCoordinatorTest, BaselineIsStoredOnceAndThenReported) {
    EXPECT_EQ(coordinator.baselineScreenshotCount(url("outer"), 3), std::nullopt);
    // The first call stored 3 and had nothing earlier to report. This one, through another
    // spelling of the folder, gets that 3 back, and its own 5 is not stored.
    EXPECT_EQ(coordinator.baselineScreenshotCount(url("alias/"), 5), 3);
    EXPECT_EQ(coordinator.screenshotCounts.value(folderKey(url("outer"))), 3);
}

TEST_F(FolderImportCoordinatorTest, ThreeEventsDuringOneOperationLeaveOnlyTheLastPending) {
    const QUuid generation = watch("outer");
    test::TestGate gate;
    coordinator.enqueueFolderEvent(url("outer"), generation, operation(QStringLiteral("first"), &gate));
    // The first operation must be running and held at the gate before more events come; only then
    // do they have something to wait behind.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waiterCount() == 1; }));
    for (const char* name : {"second", "third", "fourth"}) {
        coordinator.enqueueFolderEvent(url("alias"), generation, operation(QString::fromLatin1(name)));
    }
    EXPECT_TRUE(ran.empty());
    gate.open();
    // The task lasts until the pending operation has run as well, so its end means that nothing is
    // left in the queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.hasEventTask(url("outer")); }));
    // One folder has one pending place. The second event takes it, the third replaces the second
    // and the fourth the third, so two of the four operations are never run.
    EXPECT_EQ(ran, (std::vector<QString>{QStringLiteral("first"), QStringLiteral("fourth")}));

    // Idle again: the next event starts a new task.
    coordinator.enqueueFolderEvent(url("outer"), generation, operation(QStringLiteral("fifth")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.hasEventTask(url("outer")); }));
    EXPECT_EQ(ran.back(), QStringLiteral("fifth"));
}

TEST_F(FolderImportCoordinatorTest, EventOfAReplacedGenerationIsDroppedEvenWhenPending) {
    const QUuid old = watch("outer");
    test::TestGate gate;
    coordinator.enqueueFolderEvent(url("outer"), old, operation(QStringLiteral("running"), &gate));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.waiterCount() == 1; }));
    // Its generation is still current when it is queued, so it can be refused only by a second
    // check when its turn comes.
    coordinator.enqueueFolderEvent(url("outer"), old, operation(QStringLiteral("pending")));

    // Removed and added again meanwhile.
    const QUuid fresh = watch("outer");
    // This one is stale on arrival already.
    coordinator.enqueueFolderEvent(url("outer"), old, operation(QStringLiteral("late")));
    gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.hasEventTask(url("outer")); }));
    // The operation that had begun under the old generation is allowed to finish; the two waiting
    // or arriving after the change are not run.
    EXPECT_EQ(ran, std::vector<QString>{QStringLiteral("running")});

    coordinator.enqueueFolderEvent(url("outer"), fresh, operation(QStringLiteral("current")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }));
    EXPECT_EQ(ran.back(), QStringLiteral("current"));
}

TEST_F(FolderImportCoordinatorTest, SupersededLaunchScanAnswersCancelledWithItsOwnFoldersAndSnapshot) {
    test::writeImage(test::twoToneImage(4, 4), path(QStringLiteral("outer/inner/a.png")));
    const QUuid inner = watch("outer/inner");
    watch("other");
    test::TestGate never;
    auto held = [&never](QList<QUrl>, QHash<QUrl, QUuid>, CancellationToken token) -> QCoro::Task<SavedFolderLaunchScan> {
        // The gate is never opened, so only cancelling the token can end this scan.
        co_await never.pass(token);
        co_return SavedFolderLaunchScan{};
    };
    std::optional<SavedFolderLaunchScan> first;
    const QList<QUrl> folders{url("outer")};
    // The closure has a name because the coroutine uses its captures after suspending; a temporary
    // one would be gone by then.
    auto firstCall = [&]() -> QCoro::Task<> {
        auto starting = coordinator.startLaunchScan(folders, held);
        first = co_await std::move(starting);
    };
    auto running = firstCall();
    // The first scan has to be under way, or the second would have nothing to supersede.
    ASSERT_TRUE(QTest::qWaitFor([&] { return never.waiterCount() == 1; }));

    // Uses the real scanner. Starting it cancels the first scan, which is what lets the wait below
    // end.
    const SavedFolderLaunchScan second =
        blockingWait(coordinator.startLaunchScan(QList<QUrl>{url("outer")}, sources::scanSavedFolders));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }));
    EXPECT_TRUE(first->isCancelled);
    // The held scan returns an empty record at best, so the folders and generations found here
    // must have been filled in by the coordinator.
    EXPECT_EQ(first->folders, QList<QUrl>{url("outer")});
    // Only outer/inner is listed: other is watched but lies outside the scanned folder, and outer
    // itself has no watcher.
    EXPECT_EQ(first->watcherGenerations, (QHash<QUrl, QUuid>{{folderKey(url("outer/inner")), inner}}));
    EXPECT_TRUE(first->assets.isEmpty());

    EXPECT_FALSE(second.isCancelled);
    EXPECT_EQ(second.assets.size(), 1u);
    // The image lies in a nested folder with a watcher of its own, so that folder gets its own
    // count although only outer was asked for.
    EXPECT_EQ(second.completeFolderCounts.value(folderKey(url("outer/inner"))), 1);
    EXPECT_TRUE(coordinator.isLaunchScanCurrent(second));
    coordinator.applyLaunchScanCounts(second);
    EXPECT_EQ(coordinator.screenshotCounts.value(folderKey(url("outer/inner"))), 1);
}

TEST_F(FolderImportCoordinatorTest, CallerCancellationCancelsTheScan) {
    test::TestGate never;
    auto held = [&never](QList<QUrl>, QHash<QUrl, QUuid>, CancellationToken token) -> QCoro::Task<SavedFolderLaunchScan> {
        co_await never.pass(token);
        co_return SavedFolderLaunchScan{};
    };
    CancellationSource caller;
    std::optional<SavedFolderLaunchScan> record;
    const QList<QUrl> folders{url("other")};
    auto call = [&]() -> QCoro::Task<> {
        auto starting = coordinator.startLaunchScan(folders, held, caller.token());
        record = co_await std::move(starting);
    };
    auto running = call();
    ASSERT_TRUE(QTest::qWaitFor([&] { return never.waiterCount() == 1; }));
    // No second scan is started here, so the cancelled record can come only from the caller's
    // token reaching the scan.
    caller.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return record.has_value(); }));
    EXPECT_TRUE(record->isCancelled);
}

TEST_F(FolderImportCoordinatorTest, LaunchScanCountsNeverOverwriteAndNeedTheirGeneration) {
    const QUuid outer = watch("outer");
    const QUuid inner = watch("outer/inner");
    SavedFolderLaunchScan scan;
    // The first two generations match the registered watchers; the third is made up for a folder
    // that has none.
    scan.watcherGenerations = {{folderKey(url("outer")), outer},
                               {folderKey(url("outer/inner")), inner},
                               {folderKey(url("other")), QUuid::createUuid()}};
    scan.completeFolderCounts = {{folderKey(url("outer")), 5}, {folderKey(url("outer/inner")), 3}, {folderKey(url("other")), 9}};
    EXPECT_FALSE(coordinator.isLaunchScanCurrent(scan)); // "other" has no watcher
    coordinator.screenshotCounts.insert(folderKey(url("outer")), 7); // an event stored it meanwhile
    // Counts are judged folder by folder, even though the scan as a whole is not current. outer
    // keeps the 7 from its event instead of taking 5, inner had none and takes 3, and the 9 for
    // other is dropped.
    coordinator.applyLaunchScanCounts(scan);
    EXPECT_EQ(coordinator.screenshotCounts.value(folderKey(url("outer"))), 7);
    EXPECT_EQ(coordinator.screenshotCounts.value(folderKey(url("outer/inner"))), 3);
    EXPECT_FALSE(coordinator.screenshotCounts.contains(folderKey(url("other"))));

    // Two generations still match and the counts are cleared, so only the cancelled mark can keep
    // the results out.
    scan.isCancelled = true;
    coordinator.screenshotCounts.clear();
    coordinator.applyLaunchScanCounts(scan);
    EXPECT_TRUE(coordinator.screenshotCounts.isEmpty());
    EXPECT_FALSE(coordinator.isLaunchScanCurrent(scan));

    SavedFolderLaunchScan empty;
    // A scan that names no generations has none that could be out of date.
    EXPECT_TRUE(coordinator.isLaunchScanCurrent(empty));
    watch("outer/inner"); // a new generation
    scan = SavedFolderLaunchScan{};
    scan.watcherGenerations = {{folderKey(url("outer/inner")), inner}};
    EXPECT_FALSE(coordinator.isLaunchScanCurrent(scan));
}

TEST_F(FolderImportCoordinatorTest, RemovalsForgetTheTreeAndStopAllKeepsNamingAndProcessingMarks) {
    watch("outer");
    watch("outer/inner");
    const QUuid other = watch("other");
    coordinator.screenshotCounts.insert(folderKey(url("outer/inner")), 2);
    // Given through the link, the removal still finds outer, and takes the nested watcher and its
    // count with it.
    coordinator.forgetFolderTree(url("alias"));
    EXPECT_EQ(coordinator.watcherGenerations.keys(), QList<QUrl>{folderKey(url("other"))});
    EXPECT_TRUE(coordinator.screenshotCounts.isEmpty());

    // Discarding asks for the generation so that a late failure of a replaced watcher cannot
    // remove its successor.
    coordinator.discardWatcher(url("other"), QUuid::createUuid()); // not current: nothing
    EXPECT_TRUE(coordinator.isCurrentWatcherGeneration(url("other"), other));
    coordinator.discardWatcher(url("other"), other);
    EXPECT_FALSE(coordinator.isCurrentWatcherGeneration(url("other"), other));

    coordinator.updateNamingSources({url("outer")});
    coordinator.processingFolders.insert(folderKey(url("outer")));
    watch("other");
    const QUuid lifetime = coordinator.lifetimeGeneration();
    coordinator.stopAllWatching();
    // The new value lets work begun before the stop see that it belongs to an earlier lifetime.
    EXPECT_NE(coordinator.lifetimeGeneration(), lifetime);
    EXPECT_TRUE(coordinator.watcherGenerations.isEmpty());
    EXPECT_TRUE(coordinator.processingFolders.contains(folderKey(url("outer"))));
    // A file from one second before the cutoff is still refused. Had the stop dropped the naming
    // source, it would be admitted, as files without a source are.
    EXPECT_FALSE(coordinator.shouldNameAsset(file("outer/y.png", clock->wallNow().addSecs(-1)), url("outer")));
}

TEST_F(FolderImportCoordinatorTest, AccessStartsOncePerURLAndEndsWithATokenInTheLog) {
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    const QString folder = path(QStringLiteral("other"));
    coordinator.beginSecurityScopedAccess(url("other"));
    coordinator.beginSecurityScopedAccess(url("other"));
    // The second begin adds nothing, so the one end below is enough to bring the count to 0.
    EXPECT_EQ(platform::SecurityScopedAccess::activeCount(folder), 1);
    coordinator.endSecurityScopedAccess();
    EXPECT_EQ(platform::SecurityScopedAccess::activeCount(folder), 0);
    // Exactly one line for the folder, carrying its token and not its path.
    EXPECT_EQ(logs.messages(), QStringList{QStringLiteral("Stopping security-scoped access for: ") +
                                           LogPrivacyRedactor::folderToken(url("other"))});
    // Nothing is held any more, so a repeated end does nothing and logs nothing.
    coordinator.endSecurityScopedAccess();
    EXPECT_EQ(logs.messages().size(), 1);
}

} // namespace
} // namespace glimmerdeck::sources
