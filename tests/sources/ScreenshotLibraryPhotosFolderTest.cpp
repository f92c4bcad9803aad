#include "PhotosLibraryRig.h"

#include "core/TaskHandle.h"
#include "platform/photos/LivePhotoAssetProvider.h"
#include "platform/photos/PhotoLibraryIndex.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace glimmerdeck;
using namespace std::chrono_literals;
using glimmerdeck::sources::MissingFolderWatch;
using glimmerdeck::sources::ScreenshotLibrary;
using glimmerdeck::sources::rigs::PhotosLibraryRig;
using processing::test::pumpUntil;
using processing::test::runMainThreadTurns;

namespace {

// The library over the folder-backed photo library of the desktop: a screenshots folder
// under a temporary home, holding real PNG files.
class PhotosFolderLibraryTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        folder = path(QStringLiteral("home/Pictures/Screenshots"));
        QDir().mkpath(folder);
        startRig();
    }
    // The app's library over the folder, as a launch makes it: the cache database of the last one stays.
    void startRig() {
        const auto provider = std::make_shared<platform::LivePhotoAssetProvider>(
            folder, path(QStringLiteral("thumbnails")), [](const QByteArray& data, int) { return QImage::fromData(data); });
        rig = std::make_unique<PhotosLibraryRig>(path(QStringLiteral("rig")), provider);
    }
    // The app quits and starts again with Photos on, its state machine running and knowing `processed`
    // as processed (their results stored by the last run); then the launch's Photos fetch.
    bool relaunch(const QStringList& processed) {
        rig.reset();
        startRig();
        for (const QString& id : processed) rig->machine().workLedger().processedAssetIDs.insert(id);
        rig->machineRig.launch();
        rig->switchPhotosOn();
        return rig->launchPhotos() && rig->machineRig.settled();
    }
    void TearDown() override {
        rig.reset();
        ProcessingLogTest::TearDown();
    }

    // A screenshot file taken `days` days (and half a day more) before now, as its PNG text says; its id.
    QString saveScreenshot(const QString& name, int days, Qt::GlobalColor colour) {
        return writeScreenshot(name, rig->clock->wallNow().addDays(-days).addSecs(-12 * 3600), colour);
    }
    // The file `name` written anew (or made), taken at `taken` as its PNG text says; its id.
    QString writeScreenshot(const QString& name, const QDateTime& taken, Qt::GlobalColor colour, QSize size = {320, 200}) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        image.setText(QStringLiteral("Creation Time"), taken.toString(Qt::ISODate));
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name, "PNG"));
        return library::PhotosAsset::idPrefix + platform::PhotoLibraryIndex::localIdentifier(name);
    }
    // The file's modification time moved `seconds` on, as a save that follows another does.
    void moveModificationTime(const QString& name, int seconds) {
        QFile file(folder + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
        ASSERT_TRUE(file.setFileTime(modified.addSecs(seconds), QFileDevice::FileModificationTime));
    }
    // How often each screenshot was in a batch the state machine processed, by id.
    QHash<QString, int> timesProcessed() const {
        QHash<QString, int> times;
        for (const auto& batch : rig->machineRig.processing->batches) {
            for (const auto& asset : batch) ++times[asset.id()];
        }
        return times;
    }
    // One change check, 2 s after the library heard of a change, let end and its work settle. A
    // listing that finds the folder changed tells of it, and the check that call starts replaces the
    // one that listed.
    bool check() {
        rig->screenshotLibrary->handlePhotosLibraryChange();
        runMainThreadTurns();
        const std::shared_ptr<TaskHandle> running = rig->coordinator().observationTask;
        rig->clock->advance(2s);
        if (!pumpUntil([&running] { return running->isFinished(); })) return false;
        runMainThreadTurns();
        return rig->machineRig.settled();
    }
    // Checks until `done` holds, five at most. A rewrite that a check finds reaches processing only
    // once its old results are gone, which the database thread may take its time over: that is
    // waited for after the last check.
    bool checksUntil(const std::function<bool()>& done) {
        for (int round = 0; round < 5; ++round) {
            if (!check()) return false;
            if (done()) return true;
        }
        return glimmerdeck::test::waitUntil(done) && rig->machineRig.settled();
    }
    // Change checks, 2 s apart, until one has applied. The folder's listing itself tells of the change
    // it found, which replaces the check that listed: the next one applies.
    bool changesApplied() {
        rig->screenshotLibrary->handlePhotosLibraryChange();
        for (int round = 0; round < 5; ++round) {
            runMainThreadTurns();
            const std::shared_ptr<TaskHandle> check = rig->coordinator().observationTask;
            rig->clock->advance(2s);
            if (!pumpUntil([&check] { return check->isFinished(); })) return false;
            runMainThreadTurns();
            if (logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("Photos library sync complete"))) return true;
        }
        return false;
    }

    // The checks the library asks for itself, each run 2 s of the clock after it was asked for, until
    // `done` holds. A report of the same change that comes late (the folder's watch) replaces the check
    // waiting, and is run in its turn.
    bool ownChecksUntil(const std::function<bool()>& done) {
        for (int round = 0; round < 5; ++round) {
            if (done()) return true;
            const auto waiting = [this] {
                const std::shared_ptr<TaskHandle>& task = rig->coordinator().observationTask;
                return task && !task->isFinished();
            };
            if (!pumpUntil(waiting)) return false;
            runMainThreadTurns();
            const std::shared_ptr<TaskHandle> running = rig->coordinator().observationTask;
            rig->clock->advance(2s);
            if (!pumpUntil([&running] { return running->isFinished(); })) return false;
            runMainThreadTurns();
        }
        return done();
    }

    // The folder away: listed as unavailable and said to be missing, its one cached row kept, nothing
    // taken for deleted, not watched.
    void expectAwaitedWithItsRowKept() {
        const ScreenshotLibrary& library = *rig->screenshotLibrary;
        EXPECT_EQ(library.unavailableFolders(), QList<QUrl>{QUrl::fromLocalFile(folder + QLatin1Char('/'))});
        EXPECT_EQ(rig->cachedIdentifiers().size(), 1);
        EXPECT_TRUE(rig->tombstones().isEmpty());
        EXPECT_FALSE(rig->coordinator().isObserving);
        EXPECT_EQ(rig->machine().statusMessage(), library.photoLibraryFolder().place() + QStringLiteral(" is missing"));
    }

    QString folder;
    std::unique_ptr<PhotosLibraryRig> rig;
};

} // namespace

// A new user's screenshots folder is empty at launch: it is followed all the same, and the first
// screenshot saved into it arrives.
TEST_F(PhotosFolderLibraryTest, AnEmptyScreenshotsFolderIsFollowedFromLaunch) {
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    EXPECT_TRUE(rig->screenshotLibrary->assets().isEmpty());
    EXPECT_TRUE(rig->coordinator().isObserving);

    const QString arrived = saveScreenshot(QStringLiteral("Screenshot from 2023-11-14 09-00-00.png"), 0, Qt::yellow);
    ASSERT_TRUE(changesApplied());
    EXPECT_EQ(rig->assetIds(), QStringList{arrived});
}

// The screenshots folder away at launch (a home or disk not mounted): its cached screenshots stay in the
// cache, it is listed as unavailable and looked for again, and once back its screenshots arrive and it is
// followed, without a new launch.
TEST_F(PhotosFolderLibraryTest, AScreenshotsFolderMissingAtLaunchIsLookedForAgainAndFollowedOnceBack) {
    const QString first = saveScreenshot(QStringLiteral("Screenshot from 2023-11-13 10-00-00.png"), 1, Qt::red);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    ASSERT_EQ(rig->assetIds(), QStringList{first});
    const QString away = folder + QStringLiteral(" (away)");
    ASSERT_TRUE(QDir().rename(folder, away));

    ASSERT_TRUE(relaunch({first}));
    ScreenshotLibrary& library = *rig->screenshotLibrary;
    EXPECT_TRUE(rig->assetIds().isEmpty());
    expectAwaitedWithItsRowKept();

    // Not looked for before the check is due.
    ASSERT_TRUE(QDir().rename(away, folder));
    rig->clock->advance(MissingFolderWatch::checkInterval - 1s);
    runMainThreadTurns();
    EXPECT_TRUE(rig->assetIds().isEmpty());

    rig->clock->advance(1s);
    ASSERT_TRUE(pumpUntil([&] { return rig->assetIds() == QStringList{first}; }));
    ASSERT_TRUE(rig->importTaskEnded());
    EXPECT_TRUE(library.unavailableFolders().isEmpty());
    EXPECT_TRUE(rig->coordinator().isObserving);

    const QString arrived = saveScreenshot(QStringLiteral("Screenshot from 2023-11-14 09-00-00.png"), 0, Qt::yellow);
    ASSERT_TRUE(changesApplied());
    EXPECT_EQ(rig->assetIds(), (QStringList{arrived, first}));
}

// The screenshots folder goes away while the app follows it (a disk unmounted, the folder renamed): its
// screenshots and their cached rows stay, nothing is taken for deleted, the status line says the folder
// is missing, and it is looked for again; once back it is followed again, without a new launch.
TEST_F(PhotosFolderLibraryTest, AScreenshotsFolderThatGoesAwayWhileFollowedIsLookedForAgainAndFollowedOnceBack) {
    const QString first = saveScreenshot(QStringLiteral("Screenshot from 2023-11-13 10-00-00.png"), 1, Qt::red);
    rig->machineRig.launch();
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    ASSERT_EQ(rig->assetIds(), QStringList{first});
    ScreenshotLibrary& library = *rig->screenshotLibrary;
    const QString away = folder + QStringLiteral(" (away)");
    ASSERT_TRUE(QDir().rename(folder, away));

    ASSERT_TRUE(check());
    EXPECT_EQ(rig->assetIds(), QStringList{first});
    expectAwaitedWithItsRowKept();

    ASSERT_TRUE(QDir().rename(away, folder));
    rig->clock->advance(MissingFolderWatch::checkInterval);
    ASSERT_TRUE(pumpUntil([&] { return library.unavailableFolders().isEmpty() && rig->coordinator().isObserving; }));
    ASSERT_TRUE(rig->importTaskEnded());
    EXPECT_EQ(rig->assetIds(), QStringList{first});

    const QString arrived = saveScreenshot(QStringLiteral("Screenshot from 2023-11-14 09-00-00.png"), 0, Qt::yellow);
    ASSERT_TRUE(changesApplied());
    EXPECT_EQ(rig->assetIds(), (QStringList{arrived, first}));
}

// Switched off while its folder is away, the photo library is waited for no more.
TEST_F(PhotosFolderLibraryTest, AMissingScreenshotsFolderIsNoLongerAwaitedOncePhotosImportIsOff) {
    ASSERT_TRUE(QDir(folder).removeRecursively());
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    ASSERT_EQ(rig->screenshotLibrary->unavailableFolders().size(), 1);

    rig->photos->setEnabled(false);
    rig->screenshotLibrary->checkPhotosLibraryStatus();
    EXPECT_TRUE(rig->screenshotLibrary->unavailableFolders().isEmpty());
}

TEST_F(PhotosFolderLibraryTest, FilesOfTheScreenshotsFolderAreListedAndFollowedAsTheyComeAndGo) {
    const QString first = saveScreenshot(QStringLiteral("Screenshot from 2023-11-13 10-00-00.png"), 1, Qt::red);
    const QString second = saveScreenshot(QStringLiteral("Screenshot from 2023-11-12 10-00-00.png"), 2, Qt::green);
    const QString third = saveScreenshot(QStringLiteral("Screenshot from 2023-10-01 10-00-00.png"), 44, Qt::blue);
    rig->switchPhotosOn();

    ASSERT_TRUE(rig->launchPhotos());

    ASSERT_EQ(rig->assetIds(), (QStringList{first, second, third}));
    EXPECT_EQ(rig->screenshotLibrary->assets()[0].photosAsset()->pixelWidth, 320);
    EXPECT_EQ(rig->cachedIdentifiers().size(), 3);
    EXPECT_TRUE(rig->coordinator().isObserving);

    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/Screenshot from 2023-11-12 10-00-00.png")));
    const QString arrived = saveScreenshot(QStringLiteral("Screenshot from 2023-11-14 09-00-00.png"), 0, Qt::yellow);
    ASSERT_TRUE(changesApplied());

    EXPECT_EQ(rig->assetIds(), (QStringList{arrived, first, third}));
    EXPECT_TRUE(logged(QStringLiteral("Photos library sync complete: +1 new, -1 deleted, total count: 3")));
    ASSERT_TRUE(pumpUntil([this] {
        const auto& task = rig->coordinator().deletionCleanupTask;
        return task && task->isFinished();
    }));
    EXPECT_EQ(rig->purges->purged, QStringList{second});
    EXPECT_TRUE(rig->tombstones().isEmpty());
}

// A file renamed in the folder is the same screenshot under a new id: listed once, at once, and the old
// id cleaned up by the check that follows.
TEST_F(PhotosFolderLibraryTest, AFileRenamedInTheFolderIsListedOnceUnderItsNewName) {
    const QString kept = saveScreenshot(QStringLiteral("Screenshot from 2023-11-13 10-00-00.png"), 1, Qt::red);
    const QString before = saveScreenshot(QStringLiteral("Screenshot from 2023-11-12 10-00-00.png"), 2, Qt::green);
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    ASSERT_EQ(rig->assetIds(), (QStringList{kept, before}));

    const QString renamedName = QStringLiteral("invoice draft.png");
    ASSERT_TRUE(QFile::rename(folder + QStringLiteral("/Screenshot from 2023-11-12 10-00-00.png"), folder + QLatin1Char('/') + renamedName));
    const QString renamed = library::PhotosAsset::idPrefix + platform::PhotoLibraryIndex::localIdentifier(renamedName);
    ASSERT_TRUE(changesApplied());
    EXPECT_EQ(rig->assetIds(), (QStringList{kept, renamed}));
    EXPECT_EQ(rig->screenshotLibrary->photosLibraryCount(), 2);

    // The check the library asks for after the rename cleans the old id up.
    ASSERT_TRUE(ownChecksUntil([&] { return !rig->screenshotLibrary->knownPhotosAssetIds().contains(before); }));
    ASSERT_TRUE(pumpUntil([&] {
        const auto& task = rig->coordinator().deletionCleanupTask;
        return task && task->isFinished();
    }));
    EXPECT_EQ(rig->assetIds(), (QStringList{kept, renamed}));
}

// Screenshots rewritten in place while the library follows the folder keep their ids and are processed
// again, once each, their old results discarded first: new content of the same size, of a new size,
// or only a new modification time (nothing cheaper tells that the content stayed). One left alone is
// never processed again.
TEST_F(PhotosFolderLibraryTest, AScreenshotRewrittenInPlaceIsProcessedAgainOnce) {
    const QDateTime taken = rig->clock->wallNow().addDays(-1);
    const struct {
        const char* name;
        std::optional<QSize> rewrittenAt; // new content of this size, or none
        bool modifiedLater;
        bool processedAgain;
    } cases[] = {
        {"same size.png", QSize(320, 200), true, true},
        {"new size.png", QSize(640, 400), true, true},
        {"touched.png", std::nullopt, true, true},
        {"kept.png", std::nullopt, false, false},
    };
    QStringList ids;
    for (const auto& c : cases) ids << writeScreenshot(QString::fromLatin1(c.name), taken, Qt::red);
    rig->machineRig.launch();
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    ASSERT_TRUE(rig->machineRig.settled());
    for (const QString& id : std::as_const(ids)) ASSERT_EQ(timesProcessed().value(id), 1) << id.toStdString();

    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        if (c.rewrittenAt) writeScreenshot(name, taken, Qt::darkGreen, *c.rewrittenAt);
        if (c.modifiedLater) moveModificationTime(name, 60);
    }
    const auto allProcessedAgain = [&] {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            if (cases[i].processedAgain && timesProcessed().value(ids[qsizetype(i)]) < 2) return false;
        }
        return true;
    };
    ASSERT_TRUE(checksUntil(allProcessedAgain));
    // Later checks find nothing new: nothing is processed a third time.
    for (int round = 0; round < 5; ++round) ASSERT_TRUE(check());

    QStringList discarded;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString& id = ids[qsizetype(i)];
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(timesProcessed().value(id), cases[i].processedAgain ? 2 : 1);
        EXPECT_TRUE(rig->machine().workLedger().processedAssetIDs.contains(id));
        if (cases[i].processedAgain) discarded << id;
    }
    discarded.sort();
    QStringList purged = rig->purges->purged;
    purged.sort();
    EXPECT_EQ(purged, discarded) << "the old results of every rewritten screenshot, and only of those, are discarded";
    EXPECT_EQ(rig->assetIds().size(), ids.size());
    const auto& listed = rig->screenshotLibrary->assets();
    const auto resized = std::find_if(listed.begin(), listed.end(), [&](const auto& asset) { return asset.id() == ids[1]; });
    ASSERT_NE(resized, listed.end());
    EXPECT_EQ(resized->photosAsset()->pixelWidth, 640) << "the list shows the screenshot as it is now";
}

// A screenshot rewritten while the app was closed is processed again at the next launch, once; the
// launch after that processes nothing, nor does one of a screenshot left alone. A screenshot cached
// before content revisions were kept cannot be told rewritten: it only gains its revision.
TEST_F(PhotosFolderLibraryTest, AScreenshotRewrittenWhileTheAppWasClosedIsProcessedAgainAtTheNextLaunchOnly) {
    const QDateTime taken = rig->clock->wallNow().addDays(-1);
    const struct {
        const char* name;
        bool rewrittenWhileClosed;
        bool cachedWithoutRevision;
        bool processedAgain;
    } cases[] = {
        {"edited.png", true, false, true},
        {"kept.png", false, false, false},
        {"cached before revisions.png", true, true, false},
    };
    QStringList ids;
    for (const auto& c : cases) ids << writeScreenshot(QString::fromLatin1(c.name), taken, Qt::red);
    rig->machineRig.launch();
    rig->switchPhotosOn();
    ASSERT_TRUE(rig->launchPhotos());
    ASSERT_TRUE(rig->machineRig.settled());
    ASSERT_EQ(timesProcessed().size(), ids.size());

    const QString database = rig->databasePath;
    rig.reset();
    QHash<QString, int> expected;
    QStringList discarded;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const QString name = QString::fromLatin1(c.name);
        const QString& id = ids[qsizetype(i)];
        if (c.rewrittenWhileClosed) {
            writeScreenshot(name, taken, Qt::darkGreen);
            moveModificationTime(name, 60);
        }
        if (c.cachedWithoutRevision) {
            const QString localIdentifier = id.mid(library::PhotosAsset::idPrefix.size());
            executeElsewhere(database,
                             "UPDATE photos_cache SET content_revision = NULL WHERE local_identifier = '" +
                                 localIdentifier.toUtf8() + "'");
        }
        if (c.processedAgain) {
            expected.insert(id, 1);
            discarded << id;
        }
    }
    ASSERT_TRUE(relaunch(ids));
    // The hand-off runs as a task of its own, the launch's fetch not waiting for it.
    EXPECT_TRUE(pumpUntil([&] { return timesProcessed() == expected; }));
    ASSERT_TRUE(rig->machineRig.settled());
    EXPECT_EQ(timesProcessed(), expected);
    EXPECT_EQ(rig->purges->purged, discarded);

    ASSERT_TRUE(relaunch(ids));
    EXPECT_TRUE(timesProcessed().isEmpty());
    EXPECT_TRUE(rig->purges->purged.isEmpty());
    const QList<library::PhotosAsset> rows = blockingWait(rig->store->loadCachedPhotosAssets());
    ASSERT_EQ(rows.size(), ids.size());
    for (const library::PhotosAsset& row : rows) {
        EXPECT_FALSE(row.contentRevision.isEmpty()) << row.relativePath.toStdString();
    }
}
