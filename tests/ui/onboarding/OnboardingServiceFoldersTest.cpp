// The folders chosen during set-up over real folders and bookmarks, and the naming of the screenshots
// already in them once set-up is complete, through a real renamer on the virtual clock.
#include "ui/onboarding/OnboardingServiceRig.h"

#include "core/AsyncKit.h"
#include "platform/folderwatch/SecurityScopedAccess.h"
#include "sources/BookmarkHelper.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using test::RecordingLibrary;
using glimmerdeck::test::waitUntil;

// Runs a real OnboardingService from the rig against real folders: the first tests change the
// folder selection and compare it with the bookmarks kept in settings, the later ones start the
// naming run and look at which files were renamed. A naming test sets its choices first, then
// completes set-up, then starts the run, because a run before completion does nothing. Tests that
// need to act in the middle of a run hold a scripted title at its latch and open it afterwards.
// Folders are compared by canonical path, which is also the key under which a naming choice is
// stored.
QString folderKey(const QUrl& folder) { return library::canonicalFilePath(folder.toLocalFile()); }

// The rig's make() replaces only the service. Settings, renamer, clock, titles and this library
// last for the whole test, so a test that loops over cases has to clear what the previous pass
// left in them.
class OnboardingServiceFoldersTest : public test::OnboardingServiceRig {
protected:
    // A screenshot in `folder` that the scripted titles call `title`; its file name.
    QString screenshotIn(const QUrl& folder, const QString& stamp, const QString& title) {
        // The stamp is the only part of the name that varies, and titles are looked up by file
        // name without the folder. Two screenshots in one test therefore need different stamps,
        // even in different folders. The name is appended straight to the path, so `folder` must
        // end in a slash, as the rig's folder() makes it.
        const QString name = QStringLiteral("Screenshot from 2024-05-01 %1.png").arg(stamp);
        test::writeScreenshot(folder.toLocalFile() + name);
        titles.set(name, title);
        return name;
    }
    static bool exists(const QUrl& folder, const QString& name) { return QFile::exists(folder.toLocalFile() + name); }
    // The list is captured by value, so the function handed to the run stays valid after the
    // caller's temporary list is gone.
    QCoro::Task<> run(OnboardingService& onboarding, QList<QUrl> watched, CancellationToken token = {}) {
        return onboarding.runExistingScreenshotNaming([watched] { return watched; }, library, std::move(token));
    }

    RecordingLibrary library;
};

TEST_F(OnboardingServiceFoldersTest, AddingIsAllOrNothing) {
    const QUrl first = folder(QStringLiteral("First"));
    const QUrl third = folder(QStringLiteral("Third"));
    glimmerdeck::test::writeBytes(path(QStringLiteral("a file")), "not a folder");
    // A plain file stands between two good folders, so the failing call has one folder before the
    // bad entry and one after it; neither may remain selected.
    const QUrl unbookmarkable = QUrl::fromLocalFile(path(QStringLiteral("a file")));
    OnboardingService& onboarding = make();
    QSignalSpy changes(&onboarding, &OnboardingService::selectedScreenshotFoldersChanged);

    EXPECT_FALSE(onboarding.addFolders({first, unbookmarkable, third}));
    EXPECT_TRUE(onboarding.selectedScreenshotFolders().isEmpty());
    EXPECT_FALSE(settings->contains(OnboardingService::savedFolderBookmarksKey));
    EXPECT_EQ(changes.count(), 0);

    EXPECT_TRUE(onboarding.addFolders({first, third}));
    EXPECT_EQ(onboarding.selectedScreenshotFolders(), (QList<QUrl>{first, third}));
    const std::optional<QList<QByteArray>> stored = settings->dataListValue(OnboardingService::savedFolderBookmarksKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, onboarding.selectedFolderBookmarks());
    // An assertion that stops the test, since at(1) below needs a second entry.
    ASSERT_EQ(stored->size(), 2);
    EXPECT_EQ(folderKey(sources::BookmarkHelper::resolve(stored->at(1)).folder), folderKey(third));
    // The spy has been listening since before the refused call, so one signal covers both calls:
    // none for the refusal and one for the two folders together.
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(OnboardingServiceFoldersTest, AnotherSpellingOfASelectedFolderAddsNothing) {
    const QUrl shots = folder(QStringLiteral("Shots"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Shots")), path(QStringLiteral("Link"))));
    OnboardingService& onboarding = make();
    ASSERT_TRUE(onboarding.addFolders({shots}));
    const QList<QByteArray> bookmarks = onboarding.selectedFolderBookmarks();

    // A symbolic link, the path without its closing slash, and a path through `..` all lead to
    // Shots. The call still returns true: a folder already selected is not a failure. "Other" is
    // not created in this test, so the third spelling can't rely on that directory being there.
    EXPECT_TRUE(onboarding.addFolders({QUrl::fromLocalFile(path(QStringLiteral("Link"))),
                                       QUrl::fromLocalFile(path(QStringLiteral("Shots"))),
                                       QUrl::fromLocalFile(path(QStringLiteral("Other/../Shots/")))}));
    EXPECT_EQ(onboarding.selectedScreenshotFolders(), QList<QUrl>{shots});
    EXPECT_EQ(onboarding.selectedFolderBookmarks(), bookmarks);
    EXPECT_EQ(platform::SecurityScopedAccess::activeCount(shots.toLocalFile()), 0) << "access is given back";
}

TEST_F(OnboardingServiceFoldersTest, TheDesktopComesFirstAndSavingMakesItAnOrdinaryFolder) {
    const QUrl desktop = folder(QStringLiteral("Desktop"));
    const QUrl saved = folder(QStringLiteral("Saved"));
    const QUrl other = folder(QStringLiteral("Other"));
    const QByteArray desktopBookmark = sources::BookmarkHelper::folderBookmarkData(desktop);
    const QByteArray savedBookmark = sources::BookmarkHelper::folderBookmarkData(saved);
    const QByteArray otherBookmark = sources::BookmarkHelper::folderBookmarkData(other);
    // The list holds an entry that resolves to nothing and, in last place, the desktop that also
    // has its own key. Loading has to skip the first and show the second once, at the front:
    // saved, broken, other, desktop becomes desktop, saved, other.
    settings->setDataList(OnboardingService::savedFolderBookmarksKey,
                          {savedBookmark, QByteArrayLiteral("no bookmark"), otherBookmark, desktopBookmark});
    settings->setData(OnboardingService::desktopFolderBookmarkKey, desktopBookmark);
    settings->setString(OnboardingService::desktopFolderPathKey, desktop.toLocalFile());
    OnboardingService& onboarding = make();

    onboarding.reloadSelectedFolders();
    EXPECT_EQ(onboarding.selectedScreenshotFolders(), (QList<QUrl>{desktop, saved, other}));
    EXPECT_EQ(onboarding.selectedFolderBookmarks(), (QList<QByteArray>{desktopBookmark, savedBookmark, otherBookmark}));

    // Saving writes the merged order into the list and removes both desktop keys, so the desktop
    // is from then on known only through its place in the list.
    onboarding.saveFolderBookmarks();
    EXPECT_EQ(settings->dataListValue(OnboardingService::savedFolderBookmarksKey),
              (std::optional<QList<QByteArray>>{{desktopBookmark, savedBookmark, otherBookmark}}));
    EXPECT_FALSE(settings->contains(OnboardingService::desktopFolderBookmarkKey));
    EXPECT_FALSE(settings->contains(OnboardingService::desktopFolderPathKey));

    // A value of the wrong type reads as no list. The desktop keys are already gone, so nothing is
    // left to load, and the folders selected before must not linger.
    settings->setString(OnboardingService::savedFolderBookmarksKey, QStringLiteral("no list"));
    onboarding.reloadSelectedFolders();
    EXPECT_TRUE(onboarding.selectedScreenshotFolders().isEmpty());
}

TEST_F(OnboardingServiceFoldersTest, RemovingAFolderDropsBothNamingChoices) {
    const QUrl shots = folder(QStringLiteral("Shots"));
    const QUrl kept = folder(QStringLiteral("Kept"));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Shots")), path(QStringLiteral("Link"))));
    OnboardingService& onboarding = make();
    ASSERT_TRUE(onboarding.addFolders({shots, kept}));
    // The two choices live in different places: this one in the onboarding service, automatic
    // naming in the renamer. Removing the folder has to reach both.
    onboarding.setExistingNaming(true, shots);
    onboarding.setExistingNaming(true, kept);
    renamer->setAutomaticNaming(true, shots, clock->wallNow());
    QSignalSpy changes(&onboarding, &OnboardingService::selectedScreenshotFoldersChanged);

    onboarding.removeFolder(folder(QStringLiteral("Elsewhere")));
    EXPECT_EQ(changes.count(), 0) << "not selected: nothing";

    // Removed through the link although it was added by its real path, so the match has to be made
    // on the canonical path.
    onboarding.removeFolder(QUrl::fromLocalFile(path(QStringLiteral("Link"))));
    EXPECT_FALSE(onboarding.isExistingNamingEnabled(shots));
    EXPECT_TRUE(onboarding.isExistingNamingEnabled(kept));
    EXPECT_FALSE(renamer->isAutomaticNamingEnabled(shots));
    EXPECT_EQ(onboarding.selectedScreenshotFolders(), QList<QUrl>{kept});
    EXPECT_EQ(settings->dataListValue(OnboardingService::savedFolderBookmarksKey),
              std::optional<QList<QByteArray>>(onboarding.selectedFolderBookmarks()));
    const std::optional<QVariantMap> choices = settings->variantMapValue(OnboardingService::existingNamingKey);
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->keys(), QStringList{folderKey(kept)});
}

TEST_F(OnboardingServiceFoldersTest, AWatchedSubfolderIsLeftToItsOwnChoice) {
    struct Case {
        const char* name;
        bool subfolderChosen;
    };
    const std::vector<Case> cases{{"the subfolder chosen too", true}, {"the subfolder not chosen", false}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->clear();
        library.renames.clear();
        // Each pass gets its own tree, such as case0/Parent and case0/Parent/Sub, because the pass
        // before has already renamed files in its own.
        const QString base = QStringLiteral("case%1/").arg(index++);
        const QUrl parent = folder(base + QStringLiteral("Parent"));
        const QUrl sub = folder(base + QStringLiteral("Parent/Sub"));
        const QString parentShot = screenshotIn(parent, QStringLiteral("10-00-00"), QStringLiteral("Parent Shot"));
        const QString subShot = screenshotIn(sub, QStringLiteral("11-00-00"), QStringLiteral("Sub Shot"));
        OnboardingService& onboarding = make();
        onboarding.setExistingNaming(true, parent);
        if (c.subfolderChosen) onboarding.setExistingNaming(true, sub);
        onboarding.completeOnboarding();
        std::vector<bool> parentChosenAtRename;
        // Called during each rename, this notes whether the parent's choice is still set at that
        // moment. It refers to locals of this pass, so it is set anew before each run.
        library.beforeAnswer = [&](const QUrl&, const QUrl&) {
            parentChosenAtRename.push_back(onboarding.isExistingNamingEnabled(parent));
        };

        // Both folders are watched in both cases. Being watched is enough to keep Sub out of the
        // parent's run; whether its files are renamed at all depends on its own choice.
        blockingWait(run(onboarding, {parent, sub}));
        EXPECT_TRUE(exists(parent, QStringLiteral("Parent Shot.png")));
        EXPECT_FALSE(exists(parent, parentShot));
        EXPECT_EQ(exists(sub, QStringLiteral("Sub Shot.png")), c.subfolderChosen);
        EXPECT_EQ(exists(sub, subShot), !c.subfolderChosen);
        // The parent's run renamed only its own file; the subfolder's came after the parent's choice was gone.
        EXPECT_EQ(parentChosenAtRename, c.subfolderChosen ? (std::vector<bool>{true, false}) : (std::vector<bool>{true}));
        EXPECT_TRUE(onboarding.existingNamingFolders().isEmpty());
        EXPECT_FALSE(settings->contains(OnboardingService::existingNamingKey));
        EXPECT_FALSE(onboarding.isRunningExistingNaming());
    }
}

TEST_F(OnboardingServiceFoldersTest, ACancelledRunKeepsTheChoicesItHasNotFinished) {
    // Cancelled through its task, or stopped through the renamer (as the complete reset stops it): the
    // renamer clears a stop at its next call, so the run must end at the folder it was on.
    for (const bool throughTheRenamer : {false, true}) {
        SCOPED_TRACE(throughTheRenamer ? "stopped through the renamer" : "cancelled");
        settings->clear();
        const QString tag = throughTheRenamer ? QStringLiteral("Stopped") : QStringLiteral("Cancelled");
        const QUrl first = folder(tag + QStringLiteral("First"));
        const QUrl second = folder(tag + QStringLiteral("Second"));
        // Names of their own per case: the titles' latches are kept by file name.
        const QString firstShot = screenshotIn(first, throughTheRenamer ? QStringLiteral("10-30-00") : QStringLiteral("10-00-00"),
                                               QStringLiteral("First Shot"));
        screenshotIn(second, throughTheRenamer ? QStringLiteral("11-30-00") : QStringLiteral("11-00-00"),
                     QStringLiteral("Second Shot"));
        OnboardingService& onboarding = make();
        onboarding.setExistingNaming(true, first);
        onboarding.setExistingNaming(true, second);
        onboarding.completeOnboarding();
        // The whole map is kept, so the comparison after the stop covers the dates as well as the
        // folders.
        const QMap<QString, QDateTime> stamped = onboarding.existingNamingFolders();
        // The titles outlast the pass, and the wait below counts up to exactly one request.
        titles.asked.clear();
        titles.latch(firstShot);
        CancellationSource cancellation;

        auto running = run(onboarding, {first, second}, cancellation.token());
        // Once the first title has been asked for, the run is in the middle of the first folder
        // and held there, so the stop can't arrive too early or too late.
        ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
        EXPECT_TRUE(onboarding.isRunningExistingNaming());
        if (throughTheRenamer)
            onboarding.screenshotRenamer().setStopRequested(true);
        else
            cancellation.cancel();
        // The scripted title ignores its cancellation token, so it returns only when the gate
        // opens. The stop is already requested by then.
        titles.latch(firstShot).open();
        blockingWait(std::move(running));
        EXPECT_FALSE(onboarding.isRunningExistingNaming());
        EXPECT_EQ(onboarding.existingNamingFolders(), stamped);
        EXPECT_EQ(settings->variantMapValue(OnboardingService::existingNamingKey)->size(), 2);
        EXPECT_FALSE(exists(second, QStringLiteral("Second Shot.png")));

        blockingWait(run(onboarding, {first, second}));
        EXPECT_TRUE(exists(second, QStringLiteral("Second Shot.png"))) << "the next run picks them up";
        EXPECT_TRUE(onboarding.existingNamingFolders().isEmpty());
    }
}

TEST_F(OnboardingServiceFoldersTest, ARunWithoutWatchedFoldersDropsEveryChoice) {
    OnboardingService& onboarding = make();
    // The folder does exist, since folder() creates it. What drops the choice is that the watched
    // list is empty.
    onboarding.setExistingNaming(true, folder(QStringLiteral("Gone")));
    onboarding.completeOnboarding();
    QSignalSpy running(&onboarding, &OnboardingService::isRunningExistingNamingChanged);

    blockingWait(run(onboarding, {}));
    EXPECT_TRUE(onboarding.existingNamingFolders().isEmpty());
    EXPECT_FALSE(settings->contains(OnboardingService::existingNamingKey));
    ASSERT_EQ(running.count(), 2);
    EXPECT_TRUE(running.at(0).at(0).toBool());
    EXPECT_FALSE(running.at(1).at(0).toBool());
}

TEST_F(OnboardingServiceFoldersTest, ARunDoesNothingBeforeCompletionOrWithoutChoices) {
    const QUrl shots = folder(QStringLiteral("Shots"));
    // One file serves both passes, because neither is allowed to rename it.
    const QString shot = screenshotIn(shots, QStringLiteral("10-00-00"), QStringLiteral("Named"));
    struct Case {
        const char* name;
        bool chosen;
        bool completed;
    };
    for (const Case& c : std::vector<Case>{{"before completion", true, false}, {"without choices", false, true}}) {
        SCOPED_TRACE(c.name);
        settings->clear();
        OnboardingService& onboarding = make();
        if (c.chosen) onboarding.setExistingNaming(true, shots);
        if (c.completed) onboarding.completeOnboarding();
        const QMap<QString, QDateTime> choices = onboarding.existingNamingFolders();
        QSignalSpy running(&onboarding, &OnboardingService::isRunningExistingNamingChanged);
        blockingWait(run(onboarding, {shots}));
        // The run must return before it even reports itself as running, so not a single change is
        // signalled.
        EXPECT_EQ(running.count(), 0);
        EXPECT_EQ(onboarding.existingNamingFolders(), choices);
        EXPECT_TRUE(exists(shots, shot));
    }
}

TEST_F(OnboardingServiceFoldersTest, ASecondRunWhileOneRunsDoesNothing) {
    const QUrl shots = folder(QStringLiteral("Shots"));
    const QString shot = screenshotIn(shots, QStringLiteral("10-00-00"), QStringLiteral("Named"));
    OnboardingService& onboarding = make();
    onboarding.setExistingNaming(true, shots);
    onboarding.completeOnboarding();
    titles.latch(shot);

    auto first = run(onboarding, {shots});
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    // This wait ends while the first run is still held at its latch. If the second run queued
    // behind the first, it would never return, because the gate is opened only afterwards.
    blockingWait(run(onboarding, {shots}));
    EXPECT_TRUE(onboarding.isRunningExistingNaming());
    titles.latch(shot).open();
    blockingWait(std::move(first));
    EXPECT_EQ(titles.asked, QStringList{shot});
    EXPECT_TRUE(exists(shots, QStringLiteral("Named.png")));
}

TEST_F(OnboardingServiceFoldersTest, ARunWaitsOnTheClockWhileTheRenamerIsApplying) {
    const QUrl shots = folder(QStringLiteral("Shots"));
    const QString shot = screenshotIn(shots, QStringLiteral("10-00-00"), QStringLiteral("Named"));
    const QUrl busyFile = QUrl::fromLocalFile(path(QStringLiteral("busy.png")));
    glimmerdeck::test::writeBytes(busyFile.toLocalFile(), "busy");
    titles.set(QStringLiteral("busy.png"), QStringLiteral("Busy"));
    titles.latch(QStringLiteral("busy.png"));
    OnboardingService& onboarding = make();
    onboarding.setExistingNaming(true, shots);
    onboarding.completeOnboarding();
    RecordingLibrary other;
    // Started on the renamer directly and held at its latch, so the renamer is applying before the
    // onboarding run begins.
    auto busy = renamer->renameScreenshots(naming::ScreenshotNamingScope::Files{{busyFile}}, other);
    ASSERT_TRUE(waitUntil([&] { return titles.asked.size() == 1; }));
    ASSERT_TRUE(renamer->isApplying());

    auto running = run(onboarding, {shots});
    // The run has reached its sleep by the time the call returns, so no waiting is needed before
    // the count is read.
    EXPECT_EQ(clock->sleeperCount(), 1u);
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_EQ(clock->sleeperCount(), 1u) << "still applying: it looks again in 0.1 s";
    titles.latch(QStringLiteral("busy.png")).open();
    EXPECT_EQ(blockingWait(std::move(busy)), 1);
    EXPECT_EQ(titles.asked.size(), 1) << "the run sleeps until the clock moves";

    // The run looked at 0 and at 100 ms and found the renamer applying both times. The look at 200
    // ms is the first after the busy rename ended, so only now is the screenshot's title asked
    // for.
    clock->advance(std::chrono::milliseconds(100));
    blockingWait(std::move(running));
    EXPECT_EQ(titles.asked, (QStringList{QStringLiteral("busy.png"), shot}));
    EXPECT_TRUE(exists(shots, QStringLiteral("Named.png")));
    EXPECT_TRUE(onboarding.existingNamingFolders().isEmpty());
}

} // namespace
} // namespace glimmerdeck::ui
