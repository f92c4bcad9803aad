// The startup reconciliation over a real cache database and the real removal services: rows of files
// a saved folder no longer holds go, everything else stays.
#include "ScreenshotLibraryRig.h"

#include "analysis/OCRTextRecognitionCache.h"
#include "core/AsyncKit.h"
#include "library/LibraryMaintenanceService.h"
#include "support/LiveProcessingStack.h"
#include "support/TestImages.h"
#include "support/processing/TestScreenshots.h"
#include "vectors/VectorStoreDeletion.h"

#include <QDir>

#include <gtest/gtest.h>

namespace glimmerdeck::sources {
namespace {

using processing::test::pumpUntil;

// Puts a screenshot library on top of a live processing stack. Tests write files and cache rows
// separately, so a row can exist without its file, which is what makes it an orphan.
class ScreenshotHandOffReconciliationTest : public rigs::ScreenshotLibraryTest {
protected:
    void SetUp() override {
        ScreenshotLibraryTest::SetUp();
        stack = std::make_unique<fixtures::LiveProcessingStack>(path(QStringLiteral("stack")));
        // The query service is passed through a `shared_ptr` with an empty owner, which points
        // into `stack` without keeping it alive. The stack must therefore outlive the maintenance
        // service.
        maintenance = std::make_shared<library::LibraryMaintenanceService>(
            stack->cache, library::LibraryMaintenanceService::Services{
                              std::make_shared<VectorStoreDeletion>(stack->semanticSearch, stack->store),
                              std::make_shared<OCRTextRecognitionCache>(stack->ocr), stack->captureContext,
                              std::shared_ptr<library::QueryService>(std::shared_ptr<void>(), &stack->query)});
        makeReconcilingLibrary();
        // Row ids are path strings, so the tests build them from one spelling of the root with
        // symbolic links resolved. The trailing slash lets names be appended directly.
        folders = QFileInfo(root()).canonicalFilePath() + QStringLiteral("/folders/");
    }
    // The library and the maintenance service hold pointers into the stack that do not own it, so
    // they are released before it.
    void TearDown() override {
        screenshotLibrary.reset();
        maintenance.reset();
        stack.reset();
        ScreenshotLibraryTest::TearDown();
    }

    // Over the cache and the maintenance service; `listFolder` none: the library's own listing.
    void makeReconcilingLibrary(ScreenshotHandOff::FolderListing listFolder = {}) {
        // The callback captures `listFolder` by reference and moves it out, so it has to run once
        // and before this function returns.
        makeLibrary(nullptr, [&](ScreenshotLibrary::Dependencies& dependencies) {
            dependencies.persistence = std::shared_ptr<library::SQLiteCacheService>(std::shared_ptr<void>(), &stack->cache);
            dependencies.maintenance = maintenance;
            dependencies.reconciliationListing = std::move(listFolder);
        });
    }
    ScreenshotHandOff& handOff() { return screenshotLibrary->handOff(); }
    QUrl folder(const QString& name) const { return QUrl::fromLocalFile(folders + name); }
    void writeShot(const QString& relative) const {
        QDir().mkpath(QFileInfo(folders + relative).path());
        test::writeImage(test::twoToneImage(4, 4), folders + relative);
    }
    // Saves a row whether or not the file exists; the id is the full path.
    void cacheRow(const QString& relative) const {
        library::EmbeddingMetadata metadata;
        metadata.id = folders + relative;
        metadata.dimensions = 4;
        metadata.createdAt = QDateTime::currentDateTimeUtc();
        blockingWait(stack->cache.saveEmbeddingMetadata(metadata));
    }
    // Returns the ids relative to `folders`, sorted so that they can be compared with a fixed list
    // whatever order the cache gives.
    QStringList cachedUnderFolders() const {
        QStringList ids;
        for (const QString& id : blockingWait(stack->cache.readAssetIdsMatching(folders))) ids << id.mid(folders.size());
        ids.sort();
        return ids;
    }
    // Runs the event loop until the hand-off has let go of its task. It is also true if no task
    // was started, so a test that needs a run has to check for the task first.
    bool reconciled() {
        return pumpUntil([this] { return handOff().startupFolderReconciliationTask() == nullptr; });
    }

    std::unique_ptr<fixtures::LiveProcessingStack> stack;
    std::shared_ptr<library::LibraryMaintenanceService> maintenance;
    QString folders;
};

TEST_F(ScreenshotHandOffReconciliationTest, RemovesOnlyTheRowsOfFilesAReadableSavedFolderNoLongerHolds) {
    // "sh_ts" is saved; "shots" would match it as a pattern and "sh_ts2" by its first letters.
    writeShot(QStringLiteral("sh_ts/kept.png"));
    writeShot(QStringLiteral("sh_ts/deep/kept.png"));
    writeShot(QStringLiteral("shots/other.png"));
    // Of these seven rows, the two "gone" ones under sh_ts have no file in a folder that can be
    // read. The others are on disk, outside the saved folders, or under a folder that does not
    // exist here.
    for (const char* row : {"sh_ts/kept.png", "sh_ts/deep/kept.png", "sh_ts/gone.png", "sh_ts/deep/gone.png",
                            "shots/other.png", "sh_ts2/sibling.png", "unmounted/away.png"}) {
        cacheRow(QString::fromLatin1(row));
    }
    // A trailing slash is not doubled; a folder that cannot be read keeps its rows.
    screenshotLibrary->setSavedFolders(
        {QUrl::fromLocalFile(folders + QStringLiteral("sh_ts/")), folder(QStringLiteral("unmounted"))});

    handOff().startStartupFolderReconciliation();
    ASSERT_NE(handOff().startupFolderReconciliationTask(), nullptr);
    ASSERT_TRUE(reconciled());

    EXPECT_EQ(cachedUnderFolders(), (QStringList{"sh_ts/deep/kept.png", "sh_ts/kept.png", "sh_ts2/sibling.png",
                                                 "shots/other.png", "unmounted/away.png"}));
    EXPECT_EQ(logged(QStringLiteral("🧹 Startup reconciliation: 2 orphaned cache entries")), 1);

    // Nothing left to remove: no line at all.
    const qsizetype before = logMessages().size();
    handOff().startStartupFolderReconciliation();
    ASSERT_TRUE(reconciled());
    for (const QString& line : logMessages().mid(before)) EXPECT_FALSE(line.startsWith(QStringLiteral("🧹")));
    EXPECT_EQ(cachedUnderFolders().size(), 5);
}

// Covers a file that arrives between the listing and the comparison with the cache. Its row exists
// but the listing lacks it, and that alone may not count as proof that the file is gone.
TEST_F(ScreenshotHandOffReconciliationTest, AScreenshotProcessedWhileTheFolderIsListedKeepsItsRows) {
    const struct {
        const char* name;
        bool fileBefore, rowBefore; // when the reconciliation starts
        bool processedAfterListing; // arrives and is processed once the folder has been listed
        bool kept;
    } cases[]{
        {"processed before", true, true, false, true},
        {"processed while listed", false, false, true, true},
        {"deleted before", false, true, false, false},
    };
    const auto shot = [](const char* name) { return QStringLiteral("sh_ts/") + QLatin1String(name) + QStringLiteral(".png"); };
    QDir().mkpath(folders + QStringLiteral("sh_ts"));
    for (const auto& c : cases) {
        if (c.fileBefore) writeShot(shot(c.name));
        if (c.rowBefore) cacheRow(shot(c.name));
    }
    int listings = 0;
    // Replaces the library from `SetUp`, so the saved folders are set afterwards. The coroutine
    // takes its parameters by value, which keeps them alive across the suspension, while `cases`,
    // `shot` and `listings` are test locals that must last until the task is done.
    makeReconcilingLibrary([&](QUrl folder, CancellationToken token) -> QCoro::Task<DesktopScreenshotScanner::ScanResult> {
        auto scanning = runOn(Executor::pool(), [folder, token] {
            return DesktopScreenshotScanner().scanFolder(folder, std::nullopt, token);
        });
        const DesktopScreenshotScanner::ScanResult listed = co_await std::move(scanning);
        ++listings;
        // The real scan has finished by now, so the file and row added here come too late for
        // `listed`, which is returned unchanged.
        for (const auto& c : cases) {
            if (!c.processedAfterListing) continue;
            writeShot(shot(c.name));
            library::EmbeddingMetadata metadata;
            metadata.id = folders + shot(c.name);
            metadata.dimensions = 4;
            metadata.createdAt = QDateTime::currentDateTimeUtc();
            co_await stack->cache.saveEmbeddingMetadata(metadata);
        }
        co_return listed;
    });
    screenshotLibrary->setSavedFolders({folder(QStringLiteral("sh_ts"))});

    handOff().startStartupFolderReconciliation();
    ASSERT_TRUE(reconciled());

    // Shows that the injected listing was really used, and once for the one saved folder.
    EXPECT_EQ(listings, 1);
    const QStringList cached = cachedUnderFolders();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cached.contains(shot(c.name)), c.kept);
    }
    // Of the three cases just "deleted before" is an orphan, so the count is 1.
    EXPECT_EQ(logged(QStringLiteral("🧹 Startup reconciliation: 1 orphaned cache entries")), 1);
}

// The row has no file, but without a saved folder there is nothing to compare it with, so it
// stays.
TEST_F(ScreenshotHandOffReconciliationTest, NoSavedFoldersStartNoTask) {
    cacheRow(QStringLiteral("sh_ts/gone.png"));
    handOff().startStartupFolderReconciliation();
    EXPECT_EQ(handOff().startupFolderReconciliationTask(), nullptr);
    EXPECT_EQ(cachedUnderFolders(), QStringList{"sh_ts/gone.png"});
}

// The empty folder can be read and the row has no file in it, so a completed run would remove the
// row. That it is still there at the end shows that the cancellation took effect.
TEST_F(ScreenshotHandOffReconciliationTest, CancellingStopsTheRunningReconciliation) {
    cacheRow(QStringLiteral("sh_ts/gone.png"));
    QDir().mkpath(folders + QStringLiteral("sh_ts"));
    screenshotLibrary->setSavedFolders({folder(QStringLiteral("sh_ts"))});
    handOff().startStartupFolderReconciliation();
    // Keeps its own reference, because cancelling makes the hand-off drop its handle and the test
    // still has to watch the task end.
    const std::shared_ptr<TaskHandle> task = handOff().startupFolderReconciliationTask();
    ASSERT_NE(task, nullptr);
    handOff().cancelStartupFolderReconciliation(); // before the task's first turn

    EXPECT_EQ(handOff().startupFolderReconciliationTask(), nullptr);
    EXPECT_TRUE(task->isCancelled());
    // Waits for the task to end before looking at the cache, so that a late removal could not slip
    // past the last check.
    ASSERT_TRUE(pumpUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(cachedUnderFolders(), QStringList{"sh_ts/gone.png"});
}

} // namespace
} // namespace glimmerdeck::sources
