/*
 * Drives DroppedFilesRouter with real files in a temporary tree and checks the library, the view
 * mode, the log and the disk afterwards. A test builds the router with makeRouter, writes its
 * files and hands their URLs to dropAndSettle, which waits until routing and folder changes have
 * ended. Dropped folders become watched folders, images that a watched folder's scan would find
 * are listed in place, and other images are copied into the copied images folder, which is then
 * watched. Folders a test needs beforehand are stored before makeRouter. Two tests at the end call
 * the router's static helpers directly, without a router.
 */
#include "ui/window/DroppedFilesRouter.h"

#include "ui/models/SceneModelRig.h"

#include "support/TestImages.h"

#include "core/AsyncKit.h"
#include "processing/ScreenshotStateMachine.h"
#include "sources/ScreenshotLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

using library::ViewMode;

class DroppedFilesRouterTest : public SceneModelRig {
protected:
    void SetUp() override {
        SceneModelRig::SetUp();
        // The canonical path has symbolic links resolved. Paths built on it are compared as text
        // and turned into asset ids, so a linked temporary directory would otherwise give two
        // spellings of one file.
        canonicalRoot = QFileInfo(root()).canonicalFilePath();
        // Just the path is set here and the folder is not created, because several tests take its
        // absence as proof that nothing was copied.
        copied = canonicalRoot + QStringLiteral("/Pictures/Copied Images");
        outside = canonicalRoot + QStringLiteral("/Downloads");
        QDir().mkpath(outside);
        png = glimmerdeck::test::pngBytes(glimmerdeck::test::twoToneImage(32, 24));
    }
    void TearDown() override {
        // The router holds a reference to the model, so it goes before the base class tears its
        // world down. Watching stops before the drain, so no new scans are started while the
        // background work runs out.
        router.reset();
        world->library.folderImportCoordinator().stopAllWatching();
        glimmerdeck::test::drainBackgroundWork();
        SceneModelRig::TearDown();
    }

    DroppedFilesRouter& makeRouter() {
        // boundModel comes first because the router is constructed on *model.
        boundModel();
        router = std::make_unique<DroppedFilesRouter>(*model, QUrl::fromLocalFile(copied));
        return *router;
    }
    // Needs makeRouter to have run, since it dereferences router. Routing and the folder change it
    // leads to end separately, so both flags must be down before settle and the caller's checks.
    void dropAndSettle(const QList<QUrl>& urls) {
        router->handleFilesDropped(urls);
        EXPECT_TRUE(glimmerdeck::test::waitUntil([this] { return !router->isRouting() && !model->isApplyingFolderChange(); }));
        settle();
    }
    // Creates missing parent folders first, so a test can name a nested path such as
    // Watched/deep/er/Shot.png directly.
    QUrl write(const QString& file, const QByteArray& bytes) const {
        QDir().mkpath(QFileInfo(file).path());
        glimmerdeck::test::writeBytes(file, bytes);
        return QUrl::fromLocalFile(file);
    }
    // Compares through isSameFolder and not QUrl equality, so a stored folder URL that ends in a
    // slash still counts as the same folder.
    bool isWatched(const QString& folder) const {
        const QList<QUrl> saved = world->library.savedFolders();
        return std::any_of(saved.begin(), saved.end(), [&](const QUrl& url) {
            return sources::ScreenshotLibrary::isSameFolder(url, QUrl::fromLocalFile(folder));
        });
    }
    // Looks up the id that the library derives from this path. The file itself is not touched, so
    // a file can exist on disk and still not be listed.
    bool isListed(const QString& file) const {
        return world->library.assetWithID(library::CustomAsset(QUrl::fromLocalFile(file)).id).has_value();
    }
    // A file that cannot be opened reads as empty bytes, the same as an empty file. Comparisons
    // with png are therefore also checks that the file exists.
    static QByteArray contents(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // What a later launch of the app lists: the watched folders as stored, scanned afresh.
    QStringList listedAtNextLaunch() const {
        // The second library shares the stored settings and the clock with the first but none of
        // its in-memory state, so what it finds must have been persisted.
        sources::ScreenshotLibrary::Dependencies relaunched;
        relaunched.settings = world->settings;
        relaunched.clock = world->rig.clock;
        sources::ScreenshotLibrary again(nullptr, relaunched);
        again.loadSavedFolders();
        const library::ScreenshotSourceSet found = blockingWait(again.fetchImportedFolderScreenshots());
        // The second library watches folders too. It is quietened and its background work drained
        // before it goes out of scope at the end of this method.
        again.folderImportCoordinator().stopAllWatching();
        glimmerdeck::test::drainBackgroundWork();
        return idsOf(found);
    }

    QString canonicalRoot, copied, outside;
    QByteArray png;
    std::unique_ptr<DroppedFilesRouter> router;
};

TEST_F(DroppedFilesRouterTest, AnImageFromOutsideTheWatchedFoldersIsCopiedSoItIsStillThereAtTheNextLaunch) {
    auto& drops = makeRouter();
    // Starts away from the all-screenshots mode, so that the switch checked below is a visible
    // change.
    model->setViewMode(ViewMode::recent());
    // The upper-case extension checks two things at once: PNG is accepted whatever its case, and
    // the copy keeps the name as written.
    const QUrl original = write(outside + QStringLiteral("/Receipt.PNG"), png);

    dropAndSettle({original});

    const QString copy = copied + QStringLiteral("/Receipt.PNG");
    EXPECT_EQ(contents(copy), png);
    // The copy carries the original's modification time and not the time of the drop.
    EXPECT_EQ(QFileInfo(copy).lastModified(), QFileInfo(original.toLocalFile()).lastModified());
    EXPECT_TRUE(isListed(copy));
    EXPECT_FALSE(isListed(original.toLocalFile()));
    EXPECT_EQ(contents(original.toLocalFile()), png) << "the original stays where and as it was";
    EXPECT_TRUE(isWatched(drops.copiedImagesFolder().toLocalFile()));
    EXPECT_EQ(model->viewMode(), ViewMode::allScreenshots());
    EXPECT_TRUE(listedAtNextLaunch().contains(library::CustomAsset(QUrl::fromLocalFile(copy)).id));
}

TEST_F(DroppedFilesRouterTest, TwoDropsFromOutsideAtOnceWatchTheCopiedImagesFolderWithoutCallingItAddedTwice) {
    auto& drops = makeRouter();
    const QUrl first = write(outside + QStringLiteral("/one.png"), png);
    // The bytes differ from the first file's, and they are not a real image: listing goes by the
    // file, not by decoding it.
    const QUrl second = write(outside + QStringLiteral("/two.png"), QByteArrayLiteral("second image"));

    // Every status change is recorded, because a later message would overwrite a wrong one before
    // the end of the test. The list is declared before listening and so outlives the connection
    // that writes to it.
    QStringList statuses;
    const QObject listening; // ends the recording with the test's body
    QObject::connect(&world->rig.machine, &processing::ScreenshotStateMachine::statusMessageChanged, &listening,
                     [&] { statuses.append(world->rig.machine.statusMessage()); });

    drops.handleFilesDropped({first});
    // Sent without waiting for the first drop, so both may want to add the same folder while
    // neither has finished.
    drops.handleFilesDropped({second});
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return !drops.isRouting() && !model->isApplyingFolderChange(); }));
    settle();

    EXPECT_TRUE(isListed(copied + QStringLiteral("/one.png")));
    EXPECT_TRUE(isListed(copied + QStringLiteral("/two.png")));
    // The folder may be stored with or without a trailing slash. The two counts are added, so one
    // entry in either spelling gives 1 and one of each gives 2.
    EXPECT_EQ(world->library.savedFolders().count(QUrl::fromLocalFile(copied)) +
                  world->library.savedFolders().count(QUrl::fromLocalFile(copied + QLatin1Char('/'))),
              1);
    EXPECT_FALSE(statuses.contains(DroppedFilesRouter::folderAlreadyAddedText)) << statuses.join('|').toStdString();
}

TEST_F(DroppedFilesRouterTest, ACopiedImagesFolderGoneFromDiskIsMadeAgainAndWatchedWithoutCallingItAdded) {
    // Watched once, then deleted while the app was not running: the library waits for it to come back.
    QDir().mkpath(copied);
    world->save({QUrl::fromLocalFile(copied)});
    // The order matters: the folder is stored, then deleted, then loaded, so the library meets a
    // stored folder that is not on disk and leaves it out of savedFolders.
    ASSERT_TRUE(QDir(copied).removeRecursively());
    world->library.loadSavedFolders();
    ASSERT_FALSE(isWatched(copied));
    auto& drops = makeRouter();
    QStringList statuses;
    const QObject listening; // ends the recording with the test's body
    QObject::connect(&world->rig.machine, &processing::ScreenshotStateMachine::statusMessageChanged, &listening,
                     [&] { statuses.append(world->rig.machine.statusMessage()); });

    dropAndSettle({write(outside + QStringLiteral("/back.png"), png)});

    EXPECT_TRUE(isListed(copied + QStringLiteral("/back.png")));
    // Polled and not checked once, so the folder may rejoin the watched list some time after the
    // drop has settled.
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return isWatched(drops.copiedImagesFolder().toLocalFile()); }));
    EXPECT_FALSE(statuses.contains(DroppedFilesRouter::folderAlreadyAddedText)) << statuses.join('|').toStdString();
}

TEST_F(DroppedFilesRouterTest, AnImageAWatchedFolderHoldsIsListedWhereItLies) {
    const QString watched = canonicalRoot + QStringLiteral("/Watched");
    const QUrl inside = write(watched + QStringLiteral("/deep/er/Shot.png"), png);
    const QUrl hidden = write(watched + QStringLiteral("/.cache/Hidden.png"), png);
    world->save({QUrl::fromLocalFile(watched)});
    makeRouter();

    dropAndSettle({inside, hidden});

    EXPECT_TRUE(isListed(inside.toLocalFile()));
    // The scans skip hidden folders, so the one below a hidden folder is kept as a copy.
    EXPECT_FALSE(isListed(hidden.toLocalFile()));
    EXPECT_TRUE(isListed(copied + QStringLiteral("/Hidden.png")));
    // The copied folder does exist here because of Hidden.png, so the check is on the one file and
    // not on the folder.
    EXPECT_FALSE(QFileInfo::exists(copied + QStringLiteral("/Shot.png")));
    const QStringList nextLaunch = listedAtNextLaunch();
    EXPECT_TRUE(nextLaunch.contains(library::CustomAsset(inside).id));
    EXPECT_TRUE(nextLaunch.contains(library::CustomAsset(QUrl::fromLocalFile(copied + QStringLiteral("/Hidden.png"))).id));
}

TEST_F(DroppedFilesRouterTest, ADroppedFolderBecomesAWatchedFolderWithItsScreenshotsAndAgainShowsAlreadyAdded) {
    const QString folder = canonicalRoot + QStringLiteral("/Captures");
    const QUrl shotFile = write(folder + QStringLiteral("/a.png"), png);
    makeRouter();
    model->setViewMode(ViewMode::recent());

    dropAndSettle({QUrl::fromLocalFile(folder)});

    EXPECT_TRUE(isWatched(folder));
    EXPECT_TRUE(isListed(shotFile.toLocalFile()));
    EXPECT_EQ(model->viewMode(), ViewMode::allScreenshots());
    EXPECT_FALSE(QFileInfo::exists(copied)) << "nothing was copied for a folder";

    // The same folder a second time is reported through the status message instead of being added
    // again.
    dropAndSettle({QUrl::fromLocalFile(folder)});
    EXPECT_EQ(world->rig.machine.statusMessage(), DroppedFilesRouter::folderAlreadyAddedText);
}

TEST_F(DroppedFilesRouterTest, OneNewImageGoesToProcessingAloneAndNotAsAnInitialBatch) {
    const QString watched = canonicalRoot + QStringLiteral("/Watched");
    const QUrl image = write(watched + QStringLiteral("/New.png"), png);
    world->save({QUrl::fromLocalFile(watched)});
    // The library hands what joins it to processing, as in the running app.
    world->session.startSourcesIfNeeded();
    makeRouter();

    dropAndSettle({image});

    EXPECT_TRUE(isListed(image.toLocalFile()));
    // The log is read afresh on each call, since the detection can be logged after the drop has
    // settled.
    const auto detected = [this] { return logMessages().filter(QStringLiteral("+ assetsDetected(")); };
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !detected().isEmpty(); }));
    EXPECT_EQ(detected().size(), 1);
    // Matching the end of the line ties down both values: one image in the batch, and not the
    // initial batch that a first scan would report.
    EXPECT_TRUE(detected().front().endsWith(QStringLiteral("assetsDetected(count: 1, isInitial: false)")))
        << detected().front().toStdString();
}

TEST_F(DroppedFilesRouterTest, ADroppedFolderOfImagesIsWatchedAndEachOfItsImagesListedAndSentToProcessing) {
    const QString folder = canonicalRoot + QStringLiteral("/Trip");
    QStringList images;
    // Covers a plain name, an upper-case extension and a subfolder, so the batch of 3 expected
    // below is reached only if the scan finds them all.
    for (const QString& name : {QStringLiteral("a.png"), QStringLiteral("b.PNG"), QStringLiteral("deeper/c.png")}) {
        images.append(write(folder + QLatin1Char('/') + name, png).toLocalFile());
    }
    world->session.startSourcesIfNeeded();
    makeRouter();

    dropAndSettle({QUrl::fromLocalFile(folder)});

    EXPECT_TRUE(isWatched(folder));
    for (const QString& image : images) EXPECT_TRUE(isListed(image)) << image.toStdString();
    const auto detected = [this] { return logMessages().filter(QStringLiteral("+ assetsDetected(count: 3")); };
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return detected().size() == 1; }));
    EXPECT_FALSE(QFileInfo::exists(copied)) << "nothing was copied for a folder";
}

TEST_F(DroppedFilesRouterTest, ADropOfNothingUsableChangesNothing) {
    makeRouter();
    model->setViewMode(ViewMode::recent());
    const qsizetype before = world->library.assets().size();
    // The file holds PNG bytes under a GIF name, so its refusal rests on the extension and not on
    // the contents.
    const QUrl gif = write(outside + QStringLiteral("/anim.GIF"), png);

    // Three ways to be unusable in one drop: an unsupported type, a local file that does not
    // exist, and a URL that is not a local file.
    dropAndSettle({gif, QUrl::fromLocalFile(outside + QStringLiteral("/gone.png")),
                   QUrl(QStringLiteral("https://example.com/a.png"))});

    EXPECT_EQ(world->library.assets().size(), before);
    EXPECT_EQ(model->viewMode(), ViewMode::recent());
    EXPECT_FALSE(QFileInfo::exists(copied));
    EXPECT_EQ(logged(QStringLiteral("⚠️ No valid folders or image files found in dropped items")), 1);
    EXPECT_EQ(logged(QStringLiteral("   ⚠️ Unsupported dropped file (extension: GIF)")), 1);
}

TEST_F(DroppedFilesRouterTest, ACopyNeverReplacesAnotherFileAndTheSameBytesAreTheCopyAlready) {
    const QString first = outside + QStringLiteral("/a/Shot.png");
    const QString second = outside + QStringLiteral("/b/Shot.png");
    write(first, png);
    write(second, QByteArrayLiteral("other image bytes"));

    struct Case {
        QString file;
        QString expectedName;
    };
    // The first round stores Shot.png, then finds that name taken by other bytes and stores Shot
    // 2.png. The second round must return the same two names: for the second file, Shot.png still
    // differs but Shot 2.png already holds its bytes.
    for (const Case& c : {Case{first, QStringLiteral("Shot.png")}, Case{second, QStringLiteral("Shot 2.png")},
                          Case{first, QStringLiteral("Shot.png")}, Case{second, QStringLiteral("Shot 2.png")}}) {
        SCOPED_TRACE(c.expectedName.toStdString());
        const std::optional<QUrl> copy = DroppedFilesRouter::copyIntoFolder(c.file, copied);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->toLocalFile(), copied + QLatin1Char('/') + c.expectedName);
        EXPECT_EQ(contents(copy->toLocalFile()), contents(c.file));
    }
    // Hidden files are counted too, so a temporary file under a dotted name would raise the count
    // above 2.
    EXPECT_EQ(QDir(copied).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no partial copy is left behind";
    EXPECT_EQ(DroppedFilesRouter::copyIntoFolder(outside + QStringLiteral("/missing.png"), copied), std::nullopt);
}

TEST_F(DroppedFilesRouterTest, TheFileTestOfAWatchedFolderFollowsItsScan) {
    // No files are created for these paths, so the answers come from the paths alone. Shots2
    // shares its first letters with Shots but is another folder, and a dotted name below the root
    // rules a file out whether it is a folder or the file itself.
    const QStringList folders{QStringLiteral("/home/u/Shots"), QStringLiteral("/data")};
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("/home/u/Shots/a.png"), true},
        {QStringLiteral("/home/u/Shots/2024/a.png"), true},
        {QStringLiteral("/home/u/Shots/.hidden/a.png"), false},
        {QStringLiteral("/home/u/Shots/.a.png"), false},
        {QStringLiteral("/home/u/Shots2/a.png"), false},
        {QStringLiteral("/home/u/a.png"), false},
        {QStringLiteral("/data/x/y/z.jpg"), true},
    };
    for (const auto& [file, kept] : cases) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(DroppedFilesRouter::isKeptByWatchedFolder(file, folders), kept);
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
