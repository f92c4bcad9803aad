/*
 * Drives a ScreenshotRenamer through automatic naming of new screenshots, with real files in a
 * temporary folder but scripted titles, a recording library and a virtual clock. A typical test
 * calls start(), switches naming on for the folder, makes sources with screenshot() and passes
 * them to nameNew(), then looks at the folder, the titles asked for, the renames the library saw
 * and the notice. Tests of changes in mid-run hold a title back with a gate, wait until it has
 * been asked for, change something and then open the gate. Settings have to be stored before
 * start() when a test wants them read back.
 */
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "library/CanonicalFileURL.h"
#include "logging/LogPrivacyRedactor.h"
#include "naming/NamingTestFiles.h"
#include "naming/ScreenshotRenamer.h"
#include "naming/ScriptedTitles.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::naming;
using namespace std::chrono_literals;
using test::waitUntil;

namespace {

const QString kAutomaticNotice =
    QStringLiteral("Couldn\u2019t rename a new screenshot. Check the folder\u2019s write access.");

// UTC keeps the dates independent of the time zone of the machine that runs the tests.
QDateTime at(int hour, int minute) { return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), QTimeZone::utc()); }

// The members are the surroundings the renamer works with. Tests change them between calls or
// while a call is suspended.
class ScreenshotRenamerAutomaticTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<test::LoggerHarness>(paths());
        QDir().mkpath(folder());
        defaults = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
    }
    void TearDown() override {
        // The renamer goes first and background work is drained next, so that nothing still
        // running meets a log harness or a root folder that is already gone.
        renamer.reset();
        test::drainBackgroundWork();
        logs.reset();
        TempRootTest::TearDown();
    }
    // The app starts at 11:00.
    ScreenshotRenamer& start() {
        // May be called again within a test: the new renamer is built from the same defaults and
        // so sees what the earlier one stored, as after a restart. It is constructed before the
        // old one is destroyed.
        renamer = std::make_unique<ScreenshotRenamer>(defaults, titles.suggestion(), clock);
        return *renamer;
    }
    QString folder() const { return path(QStringLiteral("shots")); }
    QString inFolder(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    QUrl folderURL() const { return QUrl::fromLocalFile(folder()); }
    // A screenshot file in the folder, its source as the folder's scan would give it but with the
    // given creation date, and its title.
    library::ScreenshotSource screenshot(const QString& name, std::optional<QDateTime> created, const QString& title) {
        // The file has to exist before CustomAsset reads it below. Titles are looked up by file
        // name without a folder, so two files with the same name would share one.
        test::writeScreenshot(inFolder(name));
        titles.set(QFileInfo(name).fileName(), title);
        const library::CustomAsset read(QUrl::fromLocalFile(inFolder(name)));
        // Only the creation date is replaced, because a test cannot choose the birth time of a
        // real file. Identifier, size and modification date remain those read from disk.
        return library::ScreenshotSource(
            library::CustomAsset(read.id, read.url, std::move(created), read.fileSize, read.contentModificationDate));
    }
    // Both callbacks capture this and read isCurrent and refused whenever they are called, so a
    // test can change its answer while a title is still being made. The fixture must therefore
    // outlive the task.
    QCoro::Task<> nameNew(library::ScreenshotSourceSet sources, CancellationToken token = {}) {
        return renamer->nameNewScreenshots(std::move(sources), folderURL(), [this] { return isCurrent; },
                                           [this](const library::ScreenshotSource& source) {
                                               const library::CustomAsset* file = source.customAsset();
                                               // A source without a custom asset is accepted here,
                                               // so when such a source is ignored the renamer
                                               // itself has ruled it out.
                                               return !file || !refused.contains(file->url.fileName());
                                           },
                                           library, std::move(token));
    }
    static library::ScreenshotSourceSet set(std::initializer_list<library::ScreenshotSource> sources) {
        library::ScreenshotSourceSet out;
        for (const auto& source : sources) out.append(source);
        return out;
    }

    std::unique_ptr<test::LoggerHarness> logs;
    std::shared_ptr<Settings> defaults;
    // Starts at 11:00, the time the renamer then reports as launched(). It moves only when a test
    // advances it.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(at(11, 0));
    test::ScriptedTitles titles;
    test::RecordingLibrary library;
    bool isCurrent = true;
    QStringList refused; // file names shouldName turns down
    std::unique_ptr<ScreenshotRenamer> renamer;
};

TEST_F(ScreenshotRenamerAutomaticTest, StoredFoldersAreReadBackAndTheRetiredHistoryRemoved) {
    // The map goes from folder path to the date naming starts there. It is stored before start()
    // because the renamer reads it when it is built.
    defaults->setVariantMap(QLatin1String(ScreenshotRenamer::kFoldersKey),
                            {{QStringLiteral("/a/b"), at(9, 0)}, {QStringLiteral("/c"), at(10, 0)}});
    defaults->setString(QLatin1String(ScreenshotRenamer::kRetiredHistoryKey), QStringLiteral("old"));
    start();
    EXPECT_EQ(renamer->automaticSince(), (QMap<QString, QDateTime>{{QStringLiteral("/a/b"), at(9, 0)},
                                                                   {QStringLiteral("/c"), at(10, 0)}}));
    EXPECT_FALSE(defaults->contains(QLatin1String(ScreenshotRenamer::kRetiredHistoryKey)));
    EXPECT_EQ(renamer->launched(), at(11, 0));
    // Neither folder exists on disk, and the trailing slash still has to lead to the stored entry.
    EXPECT_TRUE(renamer->isAutomaticNamingEnabled(QUrl::fromLocalFile(QStringLiteral("/a/b/"))));
}

TEST_F(ScreenshotRenamerAutomaticTest, StoredFoldersWithAValueThatIsNoDateAreDiscardedWhole) {
    // In the first map /a has a valid date, but the text stored for /b discards both. The second
    // map holds a number instead of a date.
    for (const QVariantMap& stored : {QVariantMap{{QStringLiteral("/a"), at(9, 0)}, {QStringLiteral("/b"), QStringLiteral("9:00")}},
                                      QVariantMap{{QStringLiteral("/a"), 1714554000}}}) {
        defaults->setVariantMap(QLatin1String(ScreenshotRenamer::kFoldersKey), stored);
        EXPECT_TRUE(start().automaticSince().isEmpty());
    }
    // Here the value is not even a map, which must also end in no folders.
    defaults->setString(QLatin1String(ScreenshotRenamer::kFoldersKey), QStringLiteral("/a"));
    EXPECT_TRUE(start().automaticSince().isEmpty());
}

TEST_F(ScreenshotRenamerAutomaticTest, FolderSettingsAreStoredWholeUnderEverySpellingOfTheFolder) {
    start();
    QSignalSpy changes(renamer.get(), &ScreenshotRenamer::automaticSinceChanged);
    ASSERT_TRUE(QFile::link(folder(), path(QStringLiteral("link"))));
    renamer->setAutomaticNaming(true, QUrl::fromLocalFile(folder() + QLatin1Char('/')), at(10, 0));
    // The folder was switched on with a trailing slash, but it is stored under its canonical path.
    // That single key has to answer for the plain path, the slash, the link and the detour through
    // "..".
    const QString key = library::canonicalFilePath(folder());
    for (const QString& spelling : {folder(), folder() + QLatin1Char('/'), path(QStringLiteral("link")),
                                    path(QStringLiteral("link/")), path(QStringLiteral("shots/../shots"))}) {
        EXPECT_TRUE(renamer->isAutomaticNamingEnabled(QUrl::fromLocalFile(spelling))) << spelling.toStdString();
    }
    EXPECT_FALSE(renamer->isAutomaticNamingEnabled(QUrl::fromLocalFile(path(QStringLiteral("other")))));
    // Reads through a second Settings object on the same file, so the map must be visible outside
    // the one the renamer was given.
    EXPECT_EQ(Settings(defaults->fileName()).variantMapValue(QLatin1String(ScreenshotRenamer::kFoldersKey)),
              (QVariantMap{{key, at(10, 0)}}));

    // The same date again notifies nobody; off ignores the date and still writes the (empty) map.
    renamer->setAutomaticNaming(true, QUrl::fromLocalFile(path(QStringLiteral("link"))), at(10, 0));
    // The count is still the one from switching on at 10:00. Switching off raises it to 2, and
    // switching off again leaves it there.
    EXPECT_EQ(changes.count(), 1);
    renamer->setAutomaticNaming(false, folderURL(), at(23, 0));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(defaults->variantMapValue(QLatin1String(ScreenshotRenamer::kFoldersKey)), QVariantMap{});
    renamer->setAutomaticNaming(false, folderURL(), at(23, 0));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ScreenshotRenamerAutomaticTest, NamesOnlyFilesCreatedAtOrAfterBothTheStartAndTheLaunch) {
    struct Case {
        QDateTime namingSince;
        std::optional<QDateTime> created;
        bool named;
    };
    // The later of the two limits decides, and the limit itself counts. With naming since 10:00
    // and the launch at 11:00, a file from 10:30 is too old and one from 11:00 is named. With
    // naming since 12:00, 11:05 is too early and 12:00 is named. A file without a creation date is
    // left alone.
    const std::vector<Case> cases = {
        {at(10, 0), at(10, 30), false}, {at(10, 0), at(11, 0), true},  {at(10, 0), at(11, 5), true},
        {at(12, 0), at(11, 5), false},  {at(12, 0), at(12, 0), true},  {at(10, 0), std::nullopt, false},
    };
    start();
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(number);
        renamer->setAutomaticNaming(true, folderURL(), c.namingSince);
        // Each case gets its own file name and title, because files of earlier cases stay in the
        // folder. The number goes up only after both strings are made.
        const QString name = QStringLiteral("Screenshot_20240501_10000%1.png").arg(number);
        const QString title = QStringLiteral("Title %1").arg(number++);
        blockingWait(nameNew(set({screenshot(name, c.created, title)})));
        EXPECT_EQ(QFile::exists(inFolder(title + QStringLiteral(".png"))), c.named);
        // Exactly one of the two names may exist, so a file that is copied or lost fails here.
        EXPECT_NE(QFile::exists(inFolder(name)), c.named);
    }
    // Three of the six cases are named. The others must be ruled out before a title is asked for,
    // not after.
    EXPECT_EQ(titles.asked.size(), 3);
    EXPECT_EQ(library.renames.size(), 3);
    EXPECT_EQ(renamer->notice(), std::nullopt);
}

TEST_F(ScreenshotRenamerAutomaticTest, NamedFileTakesItsTitleAndTheMarkerAndIsHandedToTheLibrary) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    QSignalSpy applying(renamer.get(), &ScreenshotRenamer::isApplyingChanged);
    const auto source = screenshot(QStringLiteral("Screenshot from 2024-05-01 11-30-00.png"), at(11, 30), QStringLiteral("Quarterly Report"));
    blockingWait(nameNew(set({source})));
    const QString renamed = inFolder(QStringLiteral("Quarterly Report.png"));
    ASSERT_TRUE(QFile::exists(renamed));
    EXPECT_TRUE(test::hasRenamedMarker(renamed));
    // The library is given the old URL first and the new one second.
    EXPECT_EQ(library.renames, (QList<std::pair<QUrl, QUrl>>{{source.customAsset()->url, QUrl::fromLocalFile(renamed)}}));
    // Two changes, on and off again, so the flag must have been raised during the rename although
    // it reads false afterwards.
    EXPECT_EQ(applying.count(), 2);
    EXPECT_FALSE(renamer->isApplying());
    // A file that was named successfully stays recorded as attempted.
    EXPECT_EQ(renamer->attempted().size(), 1);
}

TEST_F(ScreenshotRenamerAutomaticTest, PhotosItemsAndFilesOutsideTheFolderAreIgnored) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    test::writeScreenshot(path(QStringLiteral("elsewhere/Screenshot_20240501_110000.png")));
    titles.set(QStringLiteral("Screenshot_20240501_110000.png"), QStringLiteral("Elsewhere"));
    const library::CustomAsset outside(QUrl::fromLocalFile(path(QStringLiteral("elsewhere/Screenshot_20240501_110000.png"))));
    library::ScreenshotSourceSet sources;
    sources.append(library::ScreenshotSource(library::PhotosAsset{QStringLiteral("photo-1"), at(11, 30), 10, 10}));
    // Name and date would both qualify and the caller refuses nothing, so the folder is the only
    // reason to skip this file. The Photos item likewise has a date late enough to be named.
    sources.append(library::ScreenshotSource(library::CustomAsset(outside.id, outside.url, at(11, 30), outside.fileSize, {})));
    blockingWait(nameNew(sources));
    EXPECT_TRUE(titles.asked.isEmpty());
    EXPECT_TRUE(renamer->attempted().isEmpty());
}

TEST_F(ScreenshotRenamerAutomaticTest, FilesThatAreNoScreenshotsOrRefusedByTheCallerAreLeftUntitled) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    refused << QStringLiteral("Screenshot_20240501_110001.png");
    // Both dates qualify. holiday.png fails by its name and the other file by the caller's answer,
    // and neither may cost a title request.
    const auto sources = set({screenshot(QStringLiteral("holiday.png"), at(11, 30), QStringLiteral("Beach")),
                              screenshot(QStringLiteral("Screenshot_20240501_110001.png"), at(11, 30), QStringLiteral("Refused"))});
    blockingWait(nameNew(sources));
    EXPECT_TRUE(titles.asked.isEmpty());
    EXPECT_EQ(test::entriesOf(folder()), (QStringList{QStringLiteral("Screenshot_20240501_110001.png"), QStringLiteral("holiday.png")}));
}

TEST_F(ScreenshotRenamerAutomaticTest, SecondCallSkipsTheFileTheFirstIsStillTitling) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    const auto sources = set({screenshot(QStringLiteral("Screenshot_20240501_110000.png"), at(11, 30), QStringLiteral("Invoice"))});
    // The gate holds back this file's title until it is opened, which keeps the first call
    // suspended in the middle of its work.
    test::TestGate& gate = titles.latch(QStringLiteral("Screenshot_20240501_110000.png"));
    auto first = nameNew(sources);
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    // This call has to finish while the first is still held, so it skips the file and does not
    // wait for it.
    blockingWait(nameNew(sources));
    EXPECT_EQ(titles.asked.size(), 1);
    gate.open();
    blockingWait(std::move(first));
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("Invoice.png")});
    EXPECT_EQ(library.renames.size(), 1);
}

TEST_F(ScreenshotRenamerAutomaticTest, FileWrittenWhileItsTitleIsMadeIsTakenUpAgainLater) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    const QString name = QStringLiteral("Screenshot_20240501_110000.png");
    const auto sources = set({screenshot(name, at(11, 30), QStringLiteral("Invoice"))});
    test::TestGate& gate = titles.latch(name);
    auto first = nameNew(sources);
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    // Replaces the contents after the title was asked for. The title belongs to the earlier image,
    // so the file must keep its name, and this does not count as a failure worth a notice.
    test::writeImage(test::twoToneImage(16, 16), inFolder(name), "png");
    gate.open();
    blockingWait(std::move(first));
    EXPECT_TRUE(QFile::exists(inFolder(name)));
    EXPECT_EQ(renamer->notice(), std::nullopt);

    // The same sources are passed again although their file data was read before the rewrite. A
    // second title request shows that the first attempt was not held against the file.
    blockingWait(nameNew(sources));
    EXPECT_EQ(titles.asked.size(), 2);
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("Invoice.png")});
}

TEST_F(ScreenshotRenamerAutomaticTest, NamingSwitchedOffOrResetWhileTheTitleIsMadeLeavesTheFile) {
    const QString name = QStringLiteral("Screenshot_20240501_110000.png");
    using Change = std::function<void(ScreenshotRenamer&)>;
    // Each change arrives while the first title is pending. Moving the start from 10:00 to 10:01
    // would still admit a file created at 11:30, so it is the change of the start itself that has
    // to end the run.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"off", [&](ScreenshotRenamer& r) { r.setAutomaticNaming(false, folderURL(), {}); }},
        {"another start", [&](ScreenshotRenamer& r) { r.setAutomaticNaming(true, folderURL(), at(10, 1)); }},
        {"reset", [](ScreenshotRenamer& r) { r.resetAutomaticNaming(); }},
        {"watch replaced", [&](ScreenshotRenamer&) { isCurrent = false; }},
    };
    for (const auto& [label, change] : changes) {
        SCOPED_TRACE(label);
        isCurrent = true;
        // Replaced before start(), because the renamer takes its suggestion from titles. A fresh
        // object also sets the count of titles asked back to zero for each round.
        titles = test::ScriptedTitles();
        start().setAutomaticNaming(true, folderURL(), at(10, 0));
        // Two sources, so that ending the whole run can be told from skipping only the file whose
        // title was pending.
        const auto sources = set({screenshot(name, at(11, 30), QStringLiteral("Invoice")),
                                  screenshot(QStringLiteral("Screenshot_20240501_110001.png"), at(11, 30), QStringLiteral("Later"))});
        test::TestGate& gate = titles.latch(name);
        auto naming = nameNew(sources);
        ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
        change(*renamer);
        gate.open();
        blockingWait(std::move(naming));
        EXPECT_EQ(titles.asked.size(), 1); // later sources are not looked at
        EXPECT_TRUE(QFile::exists(inFolder(name)));
        // The library is shared by all rounds, so a rename in an earlier round would show up here
        // as well.
        EXPECT_TRUE(library.renames.isEmpty());
        EXPECT_FALSE(renamer->isApplying());
    }
}

TEST_F(ScreenshotRenamerAutomaticTest, WaitsInStepsOfAHundredMillisecondsWhileARunOnRequestApplies) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    test::writeBytes(inFolder(QStringLiteral("requested.png")), "requested");
    titles.set(QStringLiteral("requested.png"), QStringLiteral("Requested"));
    // Keeps the requested run busy. The automatic call below then has to wait for it, and does so
    // by sleeping on the virtual clock.
    test::TestGate& request = titles.latch(QStringLiteral("requested.png"));
    auto run = renamer->renameScreenshots(ScreenshotNamingScope(ScreenshotNamingScope::Files{{QUrl::fromLocalFile(inFolder(QStringLiteral("requested.png")))}}),
                                          library);
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));

    auto naming = nameNew(set({screenshot(QStringLiteral("Screenshot_20240501_110000.png"), at(11, 30), QStringLiteral("Automatic"))}));
    ASSERT_TRUE(waitUntil([&] { return clock->sleeperCount() == 1; }));
    EXPECT_EQ(clock->nextWakeTime(), clock->continuousNow() + 100ms);
    // At 99 ms the sleeper must still be waiting. The next millisecond completes the step, and as
    // the requested run is still held, the call goes back to sleep with a wake time 100 ms further
    // on.
    clock->advance(99ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(clock->sleeperCount(), 1u);
    clock->advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return clock->sleeperCount() == 1 && clock->nextWakeTime() == clock->continuousNow() + 100ms; }));
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("Screenshot_20240501_110000.png"))));

    request.open();
    EXPECT_EQ(blockingWait(std::move(run)), 1);
    // The requested run is over, but the clock has not moved since the last step began. The
    // automatic rename therefore has to wait until the next 100 ms have passed.
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("Screenshot_20240501_110000.png"))));
    clock->advance(100ms);
    blockingWait(std::move(naming));
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("Automatic.png"))));
    // One rename from the requested run and one from the automatic call.
    EXPECT_EQ(library.renames.size(), 2);
}

TEST_F(ScreenshotRenamerAutomaticTest, EmptyTitleRenamesNothingAndTellsNothing) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    const auto sources = set({screenshot(QStringLiteral("Screenshot_20240501_110000.png"), at(11, 30), QString())});
    blockingWait(nameNew(sources));
    // The first call found no title but left the file recorded as attempted, so this one does not
    // ask again.
    blockingWait(nameNew(sources));
    EXPECT_EQ(titles.asked.size(), 1); // still taken up
    EXPECT_EQ(renamer->notice(), std::nullopt);
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("Screenshot_20240501_110000.png")});
}

TEST_F(ScreenshotRenamerAutomaticTest, ReadOnlyFolderSetsTheNoticeAndIsNotTriedAgainUntilTheFileChanges) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    const auto sources = set({screenshot(QStringLiteral("Screenshot_20240501_110000.png"), at(11, 30), QStringLiteral("Invoice"))});
    {
        // The folder refuses changes only within this block. The second call comes after it, so
        // the remembered attempt is what keeps the file from being renamed then, not the folder.
        test::RefusingFolder refusing(folder());
        // Leaves the whole test when the folder cannot be made to refuse, since the rename would
        // then succeed.
        if (!refusing.isRefusing()) GTEST_SKIP() << refusing.reason();
        blockingWait(nameNew(sources));
        EXPECT_EQ(renamer->notice(), kAutomaticNotice);
        EXPECT_FALSE(renamer->isApplying());
    }
    renamer->setNotice(std::nullopt);
    blockingWait(nameNew(sources));
    EXPECT_EQ(titles.asked.size(), 1);
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("Screenshot_20240501_110000.png")});
}

TEST_F(ScreenshotRenamerAutomaticTest, RefusedRenameIsUndoneWithTheNotice) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    // The library is asked once the file already has its new name. Its refusal therefore means
    // moving the file back, and the folder must end up as it began.
    library.refuse = true;
    blockingWait(nameNew(set({screenshot(QStringLiteral("Screenshot_20240501_110000.png"), at(11, 30), QStringLiteral("Invoice"))})));
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("Screenshot_20240501_110000.png")});
    EXPECT_EQ(renamer->notice(), kAutomaticNotice);
    EXPECT_FALSE(renamer->isApplying());
}

TEST_F(ScreenshotRenamerAutomaticTest, RefusedRenameWhoseUndoIsRefusedStaysUnderItsNewNameWithAWarning) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    library.refuse = true;
    // Runs while the library is being asked, when the original name is free, and puts another file
    // there. Moving the screenshot back would now overwrite that file.
    library.beforeAnswer = [](const QUrl& original, const QUrl&) { test::writeBytes(original.toLocalFile(), "newcomer"); };
    const QString name = QStringLiteral("Screenshot_20240501_110000.png");
    blockingWait(nameNew(set({screenshot(name, at(11, 30), QStringLiteral("Invoice"))})));
    // The newcomer's contents must survive. The screenshot stays under its new name and keeps the
    // marker.
    EXPECT_EQ(test::fileBytes(inFolder(name)), "newcomer");
    EXPECT_TRUE(test::hasRenamedMarker(inFolder(QStringLiteral("Invoice.png"))));
    EXPECT_EQ(renamer->notice(), kAutomaticNotice);
    const QStringList warnings = logs->messages().filter(QStringLiteral("Could not undo a screenshot rename"));
    ASSERT_EQ(warnings.size(), 1);
    // Both names have to appear in the single warning in their redacted form.
    EXPECT_TRUE(warnings[0].contains(LogPrivacyRedactor::redactedFileReference(inFolder(name))));
    EXPECT_TRUE(warnings[0].contains(LogPrivacyRedactor::redactedFileReference(inFolder(QStringLiteral("Invoice.png")))));
}

TEST_F(ScreenshotRenamerAutomaticTest, CallerTurningTheFileDownDuringItsTitleLetsALaterCallTakeItUp) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    const QString name = QStringLiteral("Screenshot_20240501_110000.png");
    const auto sources = set({screenshot(name, at(11, 30), QStringLiteral("Invoice"))});
    test::TestGate& gate = titles.latch(name);
    auto naming = nameNew(sources);
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    EXPECT_EQ(renamer->attempted().size(), 1);
    // The caller accepted the file before its title was made. Changing the answer now shows that
    // it is asked once more before the rename.
    refused << name;
    gate.open();
    blockingWait(std::move(naming));
    // Unlike after an empty title, the attempt is forgotten here, so the later call can ask for a
    // title again and rename the file.
    EXPECT_TRUE(renamer->attempted().isEmpty());
    refused.clear();
    blockingWait(nameNew(sources));
    EXPECT_EQ(titles.asked.size(), 2);
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("Invoice.png")});
}

TEST_F(ScreenshotRenamerAutomaticTest, ResetForgetsFoldersAndAttemptsAndTheStoredKey) {
    start().setAutomaticNaming(true, folderURL(), at(10, 0));
    // An empty title leaves an attempt recorded without renaming anything, which gives the reset
    // something to forget.
    blockingWait(nameNew(set({screenshot(QStringLiteral("Screenshot_20240501_110000.png"), at(11, 30), QString())})));
    ASSERT_EQ(renamer->attempted().size(), 1);
    renamer->resetAutomaticNaming();
    EXPECT_TRUE(renamer->automaticSince().isEmpty());
    EXPECT_TRUE(renamer->attempted().isEmpty());
    // Reset removes the key itself, whereas switching off the last folder stores an empty map.
    EXPECT_FALSE(defaults->contains(QLatin1String(ScreenshotRenamer::kFoldersKey)));
}

TEST_F(ScreenshotRenamerAutomaticTest, FolderWithoutNamingIsLeftAlone) {
    start();
    // Name and date would qualify, so the only thing stopping the file is that naming was never
    // switched on for its folder.
    blockingWait(nameNew(set({screenshot(QStringLiteral("Screenshot_20240501_110000.png"), at(11, 30), QStringLiteral("Invoice"))})));
    EXPECT_TRUE(titles.asked.isEmpty());
}

} // namespace
