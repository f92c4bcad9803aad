#include "PhotosLibraryRig.h"

#include "core/TaskHandle.h"
#include "platform/photos/LivePhotoAssetProvider.h"
#include "platform/photos/PhotoLibraryIndex.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace std::chrono_literals;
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
        const auto provider = std::make_shared<platform::LivePhotoAssetProvider>(
            folder, path(QStringLiteral("thumbnails")), [](const QByteArray& data, int) { return QImage::fromData(data); });
        rig = std::make_unique<PhotosLibraryRig>(path(QStringLiteral("rig")), provider);
    }
    void TearDown() override {
        rig.reset();
        ProcessingLogTest::TearDown();
    }

    // A screenshot file taken `days` days (and half a day more) before now, as its PNG text says; its id.
    QString saveScreenshot(const QString& name, int days, Qt::GlobalColor colour) {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(colour);
        image.setText(QStringLiteral("Creation Time"),
                      rig->clock->wallNow().addDays(-days).addSecs(-12 * 3600).toString(Qt::ISODate));
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name, "PNG"));
        return library::PhotosAsset::idPrefix + platform::PhotoLibraryIndex::localIdentifier(name);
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

    runMainThreadTurns(); // the follow-up check is asked for
    rig->clock->advance(2s);
    ASSERT_TRUE(pumpUntil([&] { return !rig->screenshotLibrary->knownPhotosAssetIds().contains(before); }));
    EXPECT_EQ(rig->assetIds(), (QStringList{kept, renamed}));
}
