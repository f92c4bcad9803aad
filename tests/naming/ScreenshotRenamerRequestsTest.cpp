/*
 * Exercises renames that are asked for directly, on real temporary files with scripted titles.
 * files() writes the files, registers their titles and builds the scope; run() hands that scope to
 * the renamer together with a library that records what it is told. A latch holds one file's title
 * back, which gives a test a fixed point in the middle of a run to delete or change files, stop,
 * cancel or send a second request. It has to be set before that title is asked for. Results are
 * read from the returned count, the folder's entries, the library's record, the notice and the
 * renamer's attempted files.
 */
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "logging/LogPrivacyRedactor.h"
#include "naming/NamingTestFiles.h"
#include "naming/ScreenshotRenamer.h"
#include "naming/ScriptedTitles.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::naming;
using test::fileBytes;
using test::waitUntil;

namespace {

QString failureNotice(const QString& count) {
    return QStringLiteral("Couldn\u2019t rename ") + count +
           QStringLiteral(". Check that the files are available and the folder allows changes.");
}

class ScreenshotRenamerRequestsTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<test::LoggerHarness>(paths());
        QDir().mkpath(folder());
        renamer = std::make_unique<ScreenshotRenamer>(std::make_shared<Settings>(path(QStringLiteral("defaults.ini"))),
                                                      titles.suggestion(), clock);
    }
    void TearDown() override {
        // The renamer goes first so that it starts nothing more, and the log harness goes only
        // after the remaining background work has drained.
        renamer.reset();
        test::drainBackgroundWork();
        logs.reset();
        TempRootTest::TearDown();
    }
    QString folder() const { return path(QStringLiteral("shots")); }
    QString inFolder(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(inFolder(name)); }
    // Files whose bytes are their names, each titled "<title of name>".
    ScreenshotNamingScope files(const QList<std::pair<QString, QString>>& namesAndTitles) {
        QList<QUrl> urls;
        for (const auto& [name, title] : namesAndTitles) {
            test::writeBytes(inFolder(name), name.toUtf8());
            titles.set(name, title);
            urls << url(name);
        }
        return ScreenshotNamingScope(ScreenshotNamingScope::Files{urls});
    }
    // The run advances while the task is held, so tests store it, act in the middle, and collect
    // the count with blockingWait() at the end.
    QCoro::Task<int> run(ScreenshotNamingScope scope) { return renamer->renameScreenshots(std::move(scope), library); }

    std::unique_ptr<test::LoggerHarness> logs;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    test::ScriptedTitles titles;
    test::RecordingLibrary library;
    std::unique_ptr<ScreenshotRenamer> renamer;
};

TEST_F(ScreenshotRenamerRequestsTest, RenamesEveryFileAndHandsEachRenameToTheLibrary) {
    QSignalSpy applying(renamer.get(), &ScreenshotRenamer::isApplyingChanged);
    auto scope = files({{QStringLiteral("a.png"), QStringLiteral("Invoice")}, {QStringLiteral("b.png"), QStringLiteral("Invoice")}});
    // Read now because the path is gone after the run. The identity stays with the file through
    // its rename and is the key into attempted().
    const auto a = test::identityOf(inFolder(QStringLiteral("a.png")));
    titles.latch(QStringLiteral("a.png"));
    auto running = run(std::move(scope));
    // One title asked and held means that the run is under way and has renamed nothing yet.
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    EXPECT_TRUE(renamer->isApplying());
    titles.latch(QStringLiteral("a.png")).open();
    EXPECT_EQ(blockingWait(std::move(running)), 2);

    // Both files want "Invoice", and the second gets a number. "Invoice (2).png" is listed first
    // because a space sorts before a dot.
    EXPECT_EQ(test::entriesOf(folder()), (QStringList{QStringLiteral("Invoice (2).png"), QStringLiteral("Invoice.png")}));
    // The bytes show that a.png, first in the scope, got the plain name.
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("Invoice.png"))), "a.png");
    EXPECT_EQ(library.renames, (QList<std::pair<QUrl, QUrl>>{{url(QStringLiteral("a.png")), url(QStringLiteral("Invoice.png"))},
                                                            {url(QStringLiteral("b.png")), url(QStringLiteral("Invoice (2).png"))}}));
    EXPECT_FALSE(renamer->isApplying());
    // One change when the run begins and one when it ends, not one per file.
    EXPECT_EQ(applying.count(), 2);
    EXPECT_EQ(renamer->notice(), std::nullopt);
    // Taken up, with the revision it had before its title, so automatic naming leaves it alone.
    ASSERT_EQ(renamer->attempted().size(), 2);
    EXPECT_EQ(renamer->attempted().value(a).identity, a);
    // Renaming leaves the compared revision as it was, so the entry made for a.png equals what is
    // read at the new path.
    EXPECT_EQ(renamer->attempted().value(a), library::ScreenshotFileRevision::read(inFolder(QStringLiteral("Invoice.png"))));
}

TEST_F(ScreenshotRenamerRequestsTest, FileDeletedBeforeTheRunReachesItIsOneFailure) {
    auto scope = files({{QStringLiteral("1.png"), QStringLiteral("One")},
                        {QStringLiteral("2.png"), QStringLiteral("Two")},
                        {QStringLiteral("3.png"), QStringLiteral("Three")}});
    // With the run held at 1.png, the deletion below is certain to come before the turn of 2.png.
    test::TestGate& first = titles.latch(QStringLiteral("1.png"));
    auto running = run(std::move(scope));
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    ASSERT_TRUE(QFile::remove(inFolder(QStringLiteral("2.png"))));
    first.open();
    EXPECT_EQ(blockingWait(std::move(running)), 2);
    // The deleted file is noticed before a title is asked for, and the run goes on: 1.png and
    // 3.png are renamed and counted, 2.png becomes the one failure.
    EXPECT_EQ(titles.asked, (QStringList{QStringLiteral("1.png"), QStringLiteral("3.png")}));
    EXPECT_EQ(renamer->notice(), failureNotice(QStringLiteral("1 file")));
    EXPECT_EQ(test::entriesOf(folder()), (QStringList{QStringLiteral("One.png"), QStringLiteral("Three.png")}));
}

TEST_F(ScreenshotRenamerRequestsTest, ReadOnlyFolderCountsEveryFile) {
    auto scope = files({{QStringLiteral("1.png"), QStringLiteral("One")}, {QStringLiteral("2.png"), QStringLiteral("Two")}});
    // Comes after files(), which still has to write here. Where the folder cannot be made to
    // refuse changes, the test has nothing to show and is skipped.
    test::RefusingFolder refusing(folder());
    if (!refusing.isRefusing()) GTEST_SKIP() << refusing.reason();
    EXPECT_EQ(blockingWait(run(std::move(scope))), 0);
    EXPECT_EQ(renamer->notice(), failureNotice(QStringLiteral("2 files")));
    EXPECT_EQ(test::entriesOf(folder()), (QStringList{QStringLiteral("1.png"), QStringLiteral("2.png")}));
    EXPECT_TRUE(library.renames.isEmpty());
    // A file whose rename failed is not kept as attempted, unlike the renamed files in the first
    // test.
    EXPECT_TRUE(renamer->attempted().isEmpty());
}

TEST_F(ScreenshotRenamerRequestsTest, HarmlessSkipsCountNeither) {
    // The third name holds an "e" followed by a combining accent, while its title holds the single
    // character U+00E9. The bytes differ but the composed forms are equal, so no rename takes
    // place.
    auto scope = files({{QStringLiteral("Invoice.png"), QStringLiteral("Invoice")},   // already its name
                        {QStringLiteral("untitled.png"), QString()},                  // no title
                        {QStringLiteral("Cafe\u0301.png"), QStringLiteral("Caf\u00e9")}}); // the same name, composed
    EXPECT_EQ(blockingWait(run(std::move(scope))), 0);
    EXPECT_EQ(renamer->notice(), std::nullopt);
    // All three were asked for a title, so these skips are decided by the title and not before it.
    EXPECT_EQ(titles.asked.size(), 3);
    EXPECT_EQ(test::entriesOf(folder()).size(), 3);
    EXPECT_TRUE(library.renames.isEmpty());
}

TEST_F(ScreenshotRenamerRequestsTest, FileWrittenWhileItsTitleIsMadeIsNotRenamedAndFails) {
    auto scope = files({{QStringLiteral("a.png"), QStringLiteral("Invoice")}});
    test::TestGate& gate = titles.latch(QStringLiteral("a.png"));
    auto running = run(std::move(scope));
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    // The new text is longer than the five bytes "a.png", so the change shows in the size even if
    // the time stamp is too coarse to differ.
    test::writeBytes(inFolder(QStringLiteral("a.png")), "written meanwhile, and longer");
    gate.open();
    // The title was made for the earlier content, so it is dropped and the file counts as a
    // failure instead of a skip.
    EXPECT_EQ(blockingWait(std::move(running)), 0);
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("a.png")});
    EXPECT_EQ(renamer->notice(), failureNotice(QStringLiteral("1 file")));
}

TEST_F(ScreenshotRenamerRequestsTest, FileReplacedBeforeItsTurnFailsWithoutATitle) {
    auto scope = files({{QStringLiteral("a.png"), QStringLiteral("A")}, {QStringLiteral("b.png"), QStringLiteral("B")}});
    test::TestGate& gate = titles.latch(QStringLiteral("a.png"));
    auto running = run(std::move(scope));
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    // Removing and writing again puts a different file at the same path, where overwriting would
    // change the same one.
    ASSERT_TRUE(QFile::remove(inFolder(QStringLiteral("b.png"))));
    test::writeBytes(inFolder(QStringLiteral("b.png")), "another file");
    gate.open();
    EXPECT_EQ(blockingWait(std::move(running)), 1);
    // Having the same path is not enough: b.png is turned down before its title is asked for. The
    // count of 1 above is a.png.
    EXPECT_EQ(titles.asked, QStringList{QStringLiteral("a.png")});
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("b.png"))), "another file");
}

TEST_F(ScreenshotRenamerRequestsTest, SecondRequestWhileOneRunsReturnsZeroAndChangesNothing) {
    auto scope = files({{QStringLiteral("a.png"), QStringLiteral("Invoice")}});
    test::TestGate& gate = titles.latch(QStringLiteral("a.png"));
    auto first = run(std::move(scope));
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    // Gives the second request something to overwrite, so a notice that was wrongly cleared or
    // replaced would show.
    renamer->setNotice(QStringLiteral("shown earlier"));
    const auto attempted = renamer->attempted();
    // Created once the first run is under way, so it would catch only a change made by the second
    // request.
    QSignalSpy stops(renamer.get(), &ScreenshotRenamer::stopRequestedChanged);

    // files() still writes b.png and registers its title. The zero comes from the renamer being
    // busy, not from an empty scope.
    EXPECT_EQ(blockingWait(run(files({{QStringLiteral("b.png"), QStringLiteral("Other")}}))), 0);
    EXPECT_EQ(renamer->notice(), QStringLiteral("shown earlier"));
    EXPECT_FALSE(renamer->stopRequested());
    EXPECT_EQ(stops.count(), 0);
    EXPECT_EQ(renamer->attempted(), attempted);
    EXPECT_TRUE(renamer->isApplying());
    EXPECT_EQ(titles.asked, QStringList{QStringLiteral("a.png")});

    // The first run is still waiting at this gate and could not finish without it. Its own rename
    // then succeeds as if no one had interfered.
    gate.open();
    EXPECT_EQ(blockingWait(std::move(first)), 1);
}

TEST_F(ScreenshotRenamerRequestsTest, StopDuringTheSecondTitleEndsTheRunAfterTheFirstRename) {
    QList<std::pair<QString, QString>> five;
    for (int n = 1; n <= 5; ++n) five.append({QStringLiteral("%1.png").arg(n), QStringLiteral("Title %1").arg(n)});
    auto scope = files(five);
    test::TestGate& second = titles.latch(QStringLiteral("2.png"));
    auto running = run(std::move(scope));
    // Titles are asked for one at a time, so a second request means that 1.png already has its new
    // name.
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 2; }));
    renamer->setStopRequested(true);
    second.open();
    // The title of 2.png arrives after the stop and is not used, and 3.png to 5.png are never
    // asked about. The count keeps the one rename made before.
    EXPECT_EQ(blockingWait(std::move(running)), 1);
    EXPECT_FALSE(renamer->isApplying());
    EXPECT_TRUE(renamer->stopRequested()); // left for the user interface
    EXPECT_EQ(titles.asked.size(), 2);
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("2.png"))));
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("Title 1.png"))));
    // Files left over by a stop are not failures.
    EXPECT_EQ(renamer->notice(), std::nullopt);

    // The next run clears the stop.
    EXPECT_EQ(blockingWait(run(files({{QStringLiteral("6.png"), QStringLiteral("Title 6")}}))), 1);
    EXPECT_FALSE(renamer->stopRequested());
}

TEST_F(ScreenshotRenamerRequestsTest, CancelledRunReportsTheFailuresCountedSoFar) {
    auto scope = files({{QStringLiteral("1.png"), QStringLiteral("One")},
                        {QStringLiteral("2.png"), QStringLiteral("Two")},
                        {QStringLiteral("3.png"), QStringLiteral("Three")}});
    test::TestGate& first = titles.latch(QStringLiteral("1.png"));
    CancellationSource cancel;
    auto running = renamer->renameScreenshots(std::move(scope), library, cancel.token());
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    ASSERT_TRUE(QFile::remove(inFolder(QStringLiteral("2.png"))));
    // Has to be set before 1.png is released, or the title of 3.png could be finished before the
    // cancellation.
    titles.latch(QStringLiteral("3.png"));
    first.open();
    // The two requests are 1.png and 3.png, so by now 2.png has been passed over as a failure.
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 2; }));
    cancel.cancel();
    titles.latch(QStringLiteral("3.png")).open();
    // 1.png was renamed, 2.png is the failure in the notice, and 3.png counts as neither because
    // its title came after the cancellation.
    EXPECT_EQ(blockingWait(std::move(running)), 1);
    EXPECT_EQ(renamer->notice(), failureNotice(QStringLiteral("1 file")));
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("3.png"))));
}

TEST_F(ScreenshotRenamerRequestsTest, RefusedRenameIsUndoneAndCounted) {
    auto scope = files({{QStringLiteral("a.png"), QStringLiteral("Invoice")}});
    library.refuse = true;
    EXPECT_EQ(blockingWait(run(std::move(scope))), 0);
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("a.png")});
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("a.png"))), "a.png");
    // The library hears of the rename once, before it refuses; the undo is not reported to it as
    // another rename.
    EXPECT_EQ(library.renames.size(), 1);
    EXPECT_EQ(renamer->notice(), failureNotice(QStringLiteral("1 file")));
    EXPECT_TRUE(renamer->attempted().isEmpty());
}

// The library refuses, and meanwhile another file took the old name: the undo must not replace it.
TEST_F(ScreenshotRenamerRequestsTest, RefusedRenameWhoseUndoIsRefusedKeepsBothFilesAndWarns) {
    auto scope = files({{QStringLiteral("a.png"), QStringLiteral("Invoice")}});
    library.refuse = true;
    // Runs after the file has left its old name and before the refusal, which is the moment when
    // that name is free to be taken.
    library.beforeAnswer = [&](const QUrl& original, const QUrl&) { test::writeBytes(original.toLocalFile(), "newcomer"); };
    EXPECT_EQ(blockingWait(run(std::move(scope))), 0);
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("a.png"))), "newcomer");
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("Invoice.png"))), "a.png");
    EXPECT_EQ(renamer->notice(), failureNotice(QStringLiteral("1 file")));
    EXPECT_FALSE(renamer->isApplying());
    const QStringList warnings = logs->messages().filter(QStringLiteral("Could not undo a screenshot rename"));
    ASSERT_EQ(warnings.size(), 1);
    // The warning refers to both files in their redacted form, and the folder's path must not
    // appear in it.
    EXPECT_TRUE(warnings[0].contains(LogPrivacyRedactor::redactedFileReference(inFolder(QStringLiteral("a.png")))));
    EXPECT_TRUE(warnings[0].contains(LogPrivacyRedactor::redactedFileReference(inFolder(QStringLiteral("Invoice.png")))));
    EXPECT_FALSE(warnings[0].contains(folder()));
}

TEST_F(ScreenshotRenamerRequestsTest, FilterIsAskedBeforeAndAfterTheTitle) {
    auto scope = files({{QStringLiteral("kept.png"), QStringLiteral("Kept")},
                        {QStringLiteral("never.png"), QStringLiteral("Never")},
                        {QStringLiteral("dropped.png"), QStringLiteral("Dropped")}});
    // The filter below reads this list by reference, so a name added during the run changes its
    // next answer.
    QStringList rejected{QStringLiteral("never.png")};
    titles.latch(QStringLiteral("dropped.png"));
    QList<std::pair<QUrl, QUrl>> hooked;
    // This overload takes a filter and a callback in place of the library, which is why
    // library.renames stays empty at the end.
    auto running = renamer->renameScreenshots(
        std::move(scope), [&](const QUrl& file) { return !rejected.contains(file.fileName()); },
        [&](QUrl original, QUrl renamed) -> QCoro::Task<> {
            hooked.append({original, renamed});
            co_return;
        });
    // kept.png is done and dropped.png is held; never.png was rejected before any title.
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 2; }));
    // Accepted before its title and rejected after it, so only the second question can stop this
    // rename. A rejected file is no failure either.
    rejected << QStringLiteral("dropped.png");
    titles.latch(QStringLiteral("dropped.png")).open();
    EXPECT_EQ(blockingWait(std::move(running)), 1);
    EXPECT_EQ(titles.asked, (QStringList{QStringLiteral("kept.png"), QStringLiteral("dropped.png")}));
    EXPECT_EQ(hooked, (QList<std::pair<QUrl, QUrl>>{{url(QStringLiteral("kept.png")), url(QStringLiteral("Kept.png"))}}));
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("dropped.png"))));
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("never.png"))));
    EXPECT_EQ(renamer->notice(), std::nullopt);
    EXPECT_TRUE(library.renames.isEmpty());
}

TEST_F(ScreenshotRenamerRequestsTest, EmptyScopeAndALaterCleanRunLeaveTheNoticeAlone) {
    EXPECT_EQ(blockingWait(run(ScreenshotNamingScope(ScreenshotNamingScope::Files{}))), 0);
    EXPECT_EQ(renamer->notice(), std::nullopt);
    // A folder that does not exist behaves like an empty list: a count of zero and no notice.
    EXPECT_EQ(blockingWait(run(ScreenshotNamingScope(ScreenshotNamingScope::Folder{url(QStringLiteral("none")), {}}))), 0);
    EXPECT_EQ(renamer->notice(), std::nullopt);

    // A run without failures does not clear what an earlier one reported; the notice stays until
    // something else sets it.
    renamer->setNotice(failureNotice(QStringLiteral("1 file")));
    EXPECT_EQ(blockingWait(run(files({{QStringLiteral("a.png"), QStringLiteral("Fine")}}))), 1);
    EXPECT_EQ(renamer->notice(), failureNotice(QStringLiteral("1 file")));
}

TEST_F(ScreenshotRenamerRequestsTest, FolderScopeNamesItsScreenshots) {
    test::writeScreenshot(inFolder(QStringLiteral("Screenshot from 2024-05-01 10-00-00.png")));
    test::writeScreenshot(inFolder(QStringLiteral("sub/Screenshot_20240501_100000.png")));
    // Written in the same way as the other two, so its name alone keeps it out. The file in "sub"
    // shows that the scope reaches into subfolders.
    test::writeScreenshot(inFolder(QStringLiteral("holiday.png")));
    titles.set(QStringLiteral("Screenshot from 2024-05-01 10-00-00.png"), QStringLiteral("Build Log"));
    titles.set(QStringLiteral("Screenshot_20240501_100000.png"), QStringLiteral("Chat"));
    EXPECT_EQ(blockingWait(run(ScreenshotNamingScope(ScreenshotNamingScope::Folder{QUrl::fromLocalFile(folder()), {}}))), 2);
    EXPECT_TRUE(test::hasRenamedMarker(inFolder(QStringLiteral("Build Log.png"))));
    EXPECT_TRUE(test::hasRenamedMarker(inFolder(QStringLiteral("sub/Chat.png"))));
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("holiday.png"))));
}

} // namespace
