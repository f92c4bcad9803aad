/*
 * Drives the ingestion coordinator through start, folder restore, onboarding, switching Photos off
 * and on, reset and termination, and checks what each leaves behind. Settings changes and
 * onboarding reach it as notifications, handled on a later turn of the main thread, so tests post
 * and then pump. Switching Photos off clears the in-memory state at once and starts a clean-up
 * task that sleeps on a virtual clock; after the grace period it stores tombstones, purges ids and
 * clears cached rows. Tests advance that clock, wait for the task and then compare log lines,
 * stored rows and recorded deletions.
 */
#include "sources/IngestionCoordinator.h"

#include "support/sources/SavedFolders.h"

#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "core/VirtualClock.h"
#include "library/AppNotifications.h"
#include "library/LibraryMaintenanceService.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotLibrary.h"
#include "support/EventLoopWait.h"
#include "support/LiveProcessingStack.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TestImages.h"
#include "support/processing/StateMachineRig.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace glimmerdeck::sources {
namespace {

using namespace std::chrono_literals;
using library::AppNotification::onboardingCompleted;
using library::AppNotification::photosLibrarySettingChanged;
using processing::test::fileShot;
using processing::test::photoShot;
using processing::test::pumpUntil;
using processing::test::runMainThreadTurns;
using Phase = IngestionCoordinator::LifecyclePhase;
using Progress = IngestionCoordinator::StartupProgress;
using Observers = IngestionCoordinator::Observers;

// These have to equal the ids of the shots made by photoShot("A") and fileShot("kept.png"),
// because the tests compare them with what the library lists and purges.
const QString photoA = QStringLiteral("photos://A");
const QString photoB = QStringLiteral("photos://B");
const QString photoC = QStringLiteral("photos://C");
const QString fileId = QStringLiteral("/shots/kept.png");
const QString ocrTable = QStringLiteral("ocr_cache");

// The vector side of a purge: notes every deletion, with whether the id's tombstone was stored at that
// moment, and refuses the ids in `refused`.
class ScriptedVectorDeletion final : public library::VectorIndexDeletion {
public:
    // Keeps a plain reference, so the store has to outlive this object.
    explicit ScriptedVectorDeletion(library::SQLiteCacheService& store) : m_store(store) {}

    // The tombstones are read before the deletion is noted, which captures the state at the moment
    // of the call. A refused id is noted as well, so the lists hold attempts and not successes.
    QCoro::Task<bool> deleteTextEmbedding(QString assetId) override {
        const QSet<QString> pending = co_await m_store.readPendingIndexDeletions();
        if (pending.contains(assetId)) tombstonedAtDeletion.insert(assetId);
        textDeletions << assetId;
        co_return !refused.contains(assetId);
    }
    QCoro::Task<bool> deleteVisualEmbedding(QString assetId) override {
        visualDeletions << assetId;
        co_return !refused.contains(assetId);
    }

    // Answering false for an id makes its purge count as failed, and its tombstone is then
    // expected to stay.
    QSet<QString> refused;
    QStringList textDeletions;
    QStringList visualDeletions;
    QSet<QString> tombstonedAtDeletion;

private:
    library::SQLiteCacheService& m_store;
};

// Later subsystems a purge tells about the removed screenshot; nothing of theirs is looked at here.
class SilentTextRecognition final : public library::TextRecognitionCache {
public:
    QCoro::Task<library::TextRecognitionOutcome> recognizeAndCacheIfNeeded(library::ScreenshotSource, QImage) override {
        co_return library::TextRecognitionOutcome::failed;
    }
    QCoro::Task<QHash<QString, QString>> cachedTexts(QStringList) override { co_return {}; }
    QCoro::Task<> removeCachedText(QString) override { co_return; }
    QCoro::Task<> clearAllCachedText() override { co_return; }
};
class SilentVisualDescriptions final : public library::VisualDescriptionRevisions {
public:
    QCoro::Task<> noteAssetRevision(QString) override { co_return; }
    QString settingsDigest() const override { return {}; }
};

// The shell's thumbnail cache, counting how often it was emptied.
class CountingThumbnailCache final : public library::ScreenshotThumbnailImageCache {
public:
    // Every lookup is a miss, so no image is ever served from here.
    std::optional<QImage> cachedImage(const library::ScreenshotSource&, std::optional<QSizeF>) override {
        return std::nullopt;
    }
    void storeImage(const QImage&, const library::ScreenshotSource&) override {}
    void removeImage(const QString&) override {}
    void removeAll() override { ++emptied; }
    int emptied = 0;
};

// The ingestion coordinator over the real screenshot library (its Photos side over a scripted Photos
// library that grants access and holds nothing), a real state machine, a real cache store on a
// temporary file, the real maintenance service over it and a virtual clock. Photos import starts
// switched on.
QString madeFolder(const QString& path) {
    // mkpath also creates missing parents, which nested names such as "cases/start twice" need,
    // and succeeds if the folder exists. Handing the path back lets the constructor create the
    // folder inside its initialiser list.
    QDir().mkpath(path);
    return path;
}

struct IngestionWorld {
    // Members are built in the order they are declared, whatever this list says. The rig comes
    // first, so the folder exists before settings and store use it. The store precedes the vector
    // double that refers to it, and text, context and descriptions have their own initialisers
    // ahead of the services that take them. Keep that order when adding a member.
    explicit IngestionWorld(const QString& root)
        : rig(madeFolder(root)),
          settings(std::make_shared<Settings>(root + QStringLiteral("/app.ini"))),
          store(std::make_shared<library::SQLiteCacheService>(root + QStringLiteral("/screenshot_cache.sqlite"))),
          vectors(std::make_shared<ScriptedVectorDeletion>(*store)),
          queries(std::make_shared<library::QueryService>(*store, library::QueryService::Services{text, context, descriptions})),
          maintenance(std::make_shared<library::LibraryMaintenanceService>(
              *store, library::LibraryMaintenanceService::Services{vectors, text, context, queries})) {
        settings->setBool(PhotosProviderLibraryService::enabledKey, true);
        photoProvider->setAuthorizationStatus(platform::PhotoAuthorizationStatus::authorized);
        ScreenshotLibrary::Dependencies dependencies;
        dependencies.settings = settings;
        dependencies.clock = clock;
        dependencies.photosLibrary = std::make_shared<PhotosProviderLibraryService>(
            PhotosProviderLibraryService::Dependencies{photoProvider, clock, settings, [] { return true; }});
        dependencies.persistence = store;
        library = std::make_unique<ScreenshotLibrary>(&rig.machine, std::move(dependencies));
        // The library keeps its own enabled flag beside the stored setting, so both are switched
        // on. The reset test relies on the two being separate.
        library->setPhotosLibraryEnabled(true);
        ingestion = std::make_unique<IngestionCoordinator>(*library, IngestionCoordinator::Dependencies{settings, clock, maintenance});
    }
    // Folder and Photos work stop as when the app quits; the coordinator and the library go first,
    // their deferred work then ends without effect.
    ~IngestionWorld() {
        // A test may already have dropped the coordinator, as the notification test does, hence
        // the check.
        if (ingestion) ingestion->prepareForTermination();
        ingestion.reset();
        library.reset();
        // Work queued for the main thread runs out here, while the rig, the clock and the store
        // still exist. Left to the implicit member destruction, there would be no turn between the
        // library's end and theirs.
        runMainThreadTurns();
        // A listing the start sent to the pool ends before the process may (it logs).
        glimmerdeck::test::drainBackgroundWork();
    }

    sources::PhotosImportCoordinator& photos() { return library->photosImportCoordinator(); }
    void switchPhotos(bool enabled) {
        // The notification carries no value, so the new state has to be in the settings before it
        // is posted.
        settings->setBool(PhotosProviderLibraryService::enabledKey, enabled);
        NotificationCenter::defaultCenter().post(photosLibrarySettingChanged);
    }
    // Switches Photos off; returns the clean-up once it waits out its grace period.
    std::shared_ptr<TaskHandle> disablePhotos() {
        switchPhotos(false);
        // Waiting for the sleeper and not just for the task matters: an advance made before the
        // task sleeps would not count towards its grace period. The count of exactly one also
        // requires that nothing else sleeps on this clock.
        EXPECT_TRUE(pumpUntil([this] { return photos().cleanupTask && clock->sleeperCount() == 1; }));
        // Callers hold their own handle because the coordinator drops cleanupTask when it cancels,
        // and a test still has to see the cancelled task end.
        return photos().cleanupTask;
    }
    static bool finish(const std::shared_ptr<TaskHandle>& cleanup) {
        // True however the task ended, whether completed, aborted or cancelled; the log lines tell
        // these apart. Pumping does not move the virtual time, so a test that wants the purge
        // advances the clock first.
        return pumpUntil([&] { return cleanup->isFinished(); });
    }

    // Photos A in the library, B known from an earlier load, and a file; each has stored text, and
    // the two Photos screenshots their snapshot rows.
    void loadLibrary() {
        library::ScreenshotSourceSet assets;
        assets.append(photoShot(QStringLiteral("A")));
        assets.append(fileShot(QStringLiteral("kept.png")));
        this->library->setAssets(std::move(assets));
        // A is in the asset list and B only among the known ids. A purge that reaches both shows
        // that the clean-up takes its ids from the two places together.
        this->library->setKnownPhotosAssetIds({photoB});
        const QDateTime created = QDateTime::fromSecsSinceEpoch(1'704'067'200, QTimeZone::utc());
        blockingWait(store->cachePhotosAssets({library::PhotosAsset{QStringLiteral("A"), created, 100, 50},
                                               library::PhotosAsset{QStringLiteral("B"), created, 100, 50}}));
        // These rows make a purge visible: a Photos id loses its text, while the file has to keep
        // its own.
        for (const QString& id : {photoA, photoB, fileId}) blockingWait(store->setString(QStringLiteral("words"), id, ocrTable));
    }
    QStringList sorted(const QSet<QString>& set) const {
        // A QSet has no dependable order, so the lists are sorted before they are compared.
        QStringList list(set.begin(), set.end());
        list.sort();
        return list;
    }
    QStringList storedTexts() { return sorted(blockingWait(store->allKeys(ocrTable))); }
    QStringList tombstones() { return sorted(blockingWait(store->readPendingIndexDeletions())); }
    // Counts the snapshot rows, which the clean-up clears separately from the per-id purges. One
    // can fail while the other succeeds.
    qsizetype cachedPhotos() { return blockingWait(store->loadCachedPhotosAssets()).size(); }

    processing::test::StateMachineRig rig;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<Settings> settings;
    std::shared_ptr<library::SQLiteCacheService> store;
    std::shared_ptr<ScriptedVectorDeletion> vectors;
    std::shared_ptr<SilentTextRecognition> text = std::make_shared<SilentTextRecognition>();
    std::shared_ptr<fixtures::LiveProcessingStack::RecordingCaptureContext> context =
        std::make_shared<fixtures::LiveProcessingStack::RecordingCaptureContext>();
    std::shared_ptr<SilentVisualDescriptions> descriptions = std::make_shared<SilentVisualDescriptions>();
    std::shared_ptr<library::QueryService> queries;
    std::shared_ptr<library::LibraryMaintenanceService> maintenance;
    std::shared_ptr<test::ScriptedPhotoAssetProvider> photoProvider = std::make_shared<test::ScriptedPhotoAssetProvider>();
    std::unique_ptr<ScreenshotLibrary> library;
    std::unique_ptr<IngestionCoordinator> ingestion;
};

class IngestionCoordinatorTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        makeWorld(QStringLiteral("world"));
    }
    void TearDown() override {
        // The world goes first because its destructor still logs and still works with files below
        // the test's temporary folder.
        world.reset();
        ProcessingLogTest::TearDown();
    }

    // The clean-up's own lines, from log line `from` on.
    QStringList cleanupLines(qsizetype from) const {
        // Filtering by these openings lets a test compare the complete list of clean-up lines, so
        // an extra or missing step fails it, while unrelated lines from the real library do not. A
        // new clean-up message with another opening has to be added here or it goes unnoticed.
        static const QRegularExpression own(QStringLiteral(
            "^(Cleanup |Aborted Photos cleanup|Could not persist index-deletion tombstone for |Removed \\d+ Photos|"
            "\\d+ Photos index clean-ups|Failed to clear Photos asset data|Photos cached data was left|Completed iCloud)"));
        return logMessages().mid(from).filter(own);
    }
    // The library's lines since `from` (the current world's making by default) that start with `prefix`.
    QStringList linesStartingWith(const QString& prefix, std::optional<qsizetype> from = std::nullopt) const {
        QStringList lines;
        for (const QString& line : logMessages().mid(from.value_or(worldStart))) {
            if (line.startsWith(prefix)) lines << line;
        }
        return lines;
    }
    qsizetype count(const QString& prefix) const { return linesStartingWith(prefix).size(); }
    void makeWorld(const QString& name) {
        // The old world is destroyed before the mark is taken, so its shutdown lines stay out of
        // the new world's range. The new one is built after the mark, so lines from its
        // construction are counted.
        world.reset();
        worldStart = logMessages().size();
        // A new name gives a new folder, and with it an empty database and fresh settings. Reusing
        // a name within a test would carry over rows and triggers.
        world = std::make_unique<IngestionWorld>(path(name));
    }

    std::unique_ptr<IngestionWorld> world;
    qsizetype worldStart = 0;
};

const QString scheduled = QStringLiteral("Cleanup scheduled -- waiting 10s grace period before deleting cached data");
const QString completed = QStringLiteral("Completed iCloud disable cleanup task");
// The library is real and records no calls, so these log openings serve as its call counters.
// Rewording one of the messages breaks the counts here, although the behaviour stays the same.
const QString restoring = QStringLiteral("loadSavedFolders called");
const QString desktopScan = QStringLiteral("fetchDesktopScreenshots() called");
const QString photosCheck = QStringLiteral("checkPhotosLibraryStatus: ");
const QString folderRescan = QStringLiteral("=== fetchScreenshotsFromFolder called for: ");

TEST_F(IngestionCoordinatorTest, StartAndRestoreEachRunOnceWhateverTheirOrder) {
    const struct {
        const char* name;
        std::vector<void (IngestionCoordinator::*)()> calls;
        Progress progress;
        // How often each kind of work may run in total, however often it is called. "restore then
        // start" makes three calls, two of them start, and still expects one restore and one
        // desktop scan.
        qsizetype restores, desktopScans;
    } cases[] = {
        {"start twice", {&IngestionCoordinator::start, &IngestionCoordinator::start}, Progress::started, 0, 1},
        {"restore twice",
         {&IngestionCoordinator::restoreSavedFoldersIfNeeded, &IngestionCoordinator::restoreSavedFoldersIfNeeded},
         Progress::foldersRestored, 1, 0},
        {"restore then start",
         {&IngestionCoordinator::restoreSavedFoldersIfNeeded, &IngestionCoordinator::start, &IngestionCoordinator::start},
         Progress::startedAndFoldersRestored, 1, 1},
        {"start then restore",
         {&IngestionCoordinator::start, &IngestionCoordinator::restoreSavedFoldersIfNeeded,
          &IngestionCoordinator::restoreSavedFoldersIfNeeded},
         Progress::startedAndFoldersRestored, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makeWorld(QStringLiteral("cases/") + QLatin1String(c.name));
        for (auto call : c.calls) ((*world->ingestion).*call)();
        // Only start scans the desktop, so a scan count above zero tells whether the case started.
        // Restoring alone has to leave the observers absent.
        const bool started = c.desktopScans > 0;
        EXPECT_EQ(world->ingestion->lifecyclePhase(),
                  (Phase{Phase::Kind::active, c.progress, started ? Observers::installed : Observers::absent}));
        EXPECT_EQ(count(restoring), c.restores);
        EXPECT_EQ(count(desktopScan), c.desktopScans);
        // Each effective start checks Photos exactly once, so the scan count doubles as the
        // expected number here.
        EXPECT_EQ(count(photosCheck), c.desktopScans);
    }
}

TEST_F(IngestionCoordinatorTest, OnboardingRestoresRescansEverySavedFolderAndChecksPhotos) {
    const QList<QUrl> saved{QUrl::fromLocalFile(madeFolder(path(QStringLiteral("one")))),
                            QUrl::fromLocalFile(madeFolder(path(QStringLiteral("two"))))};
    for (const QString& shot : {QStringLiteral("one/a.png"), QStringLiteral("two/b.png")}) {
        test::writeImage(test::twoToneImage(4, 4), path(shot));
    }
    rigs::saveFolders(*world->library, *world->settings, saved);
    // Empties the list in the library but not what the settings hold. The two folders found again
    // below can therefore only come from the restore.
    world->library->setSavedFolders({});

    world->ingestion->handleOnboardingCompleted();
    EXPECT_EQ(world->ingestion->lifecyclePhase().progress, Progress::foldersRestored);
    EXPECT_EQ(world->library->savedFolders().size(), 2);
    QStringList steps;
    // Collects the steps in the order they were logged. The restore has to come first, because the
    // rescans walk the folders it brings back: one restore, two rescans for two folders, then the
    // Photos check.
    for (const QString& line : logMessages().mid(worldStart)) {
        for (const QString& step : {restoring, folderRescan, photosCheck}) {
            if (line.startsWith(step)) steps << step;
        }
    }
    EXPECT_EQ(steps, (QStringList{restoring, folderRescan, folderRescan, photosCheck}));
    // Each rescan brings its folder's screenshot into the library.
    const auto ids = [&] {
        // The two folders are scanned in the background and may finish in either order.
        QStringList listed = processing::test::idsOf(world->library->assets());
        listed.sort();
        return listed;
    };
    // The library lists files under their resolved paths, and a temporary folder may sit behind a
    // symbolic link, so the expected ids start from the resolved root.
    const QString root = QFileInfo(path(QString())).canonicalFilePath();
    EXPECT_TRUE(pumpUntil([&] { return ids().size() == 2; }));
    EXPECT_EQ(ids(), (QStringList{root + QStringLiteral("/one/a.png"), root + QStringLiteral("/two/b.png")}));
    EXPECT_EQ(logged(QStringLiteral("Onboarding completed, scanning 2 selected folders")), 1);

    // A later start does not restore again.
    world->ingestion->start();
    EXPECT_EQ(world->ingestion->lifecyclePhase().progress, Progress::startedAndFoldersRestored);
    EXPECT_EQ(count(restoring), 1);
}

TEST_F(IngestionCoordinatorTest, NotificationsReachTheCoordinatorOnceAndOnlyWhileItListens) {
    const auto onboardings = [&] { return logMessages().filter(QStringLiteral("Onboarding completed")).size(); };
    NotificationCenter::defaultCenter().post(onboardingCompleted);
    // Gives a listener the chance to react, so that the zero below means nobody listened and not
    // that it was too early. The lost notification is not replayed after the start either, as the
    // later count of one shows.
    runMainThreadTurns();
    EXPECT_EQ(onboardings(), 0); // not started: nobody listens yet

    world->ingestion->start();
    world->ingestion->start();
    // Three attempts to register, two through start and one direct. A repeated registration would
    // handle the single post below more than once.
    world->ingestion->installObservers();
    NotificationCenter::defaultCenter().post(onboardingCompleted);
    EXPECT_EQ(onboardings(), 0); // handled on a later turn of the main thread
    runMainThreadTurns();
    EXPECT_EQ(onboardings(), 1);
    EXPECT_EQ(count(restoring), 1);

    // A notification posted just before the coordinator goes is dropped with it.
    NotificationCenter::defaultCenter().post(onboardingCompleted);
    // The handling is already queued but has not run. It has to notice that the coordinator is
    // gone, and the count staying at one shows that it did nothing.
    world->ingestion.reset();
    runMainThreadTurns();
    EXPECT_EQ(onboardings(), 1);
}

TEST_F(IngestionCoordinatorTest, PhotosOffClearsThePhotosStateAtOnce) {
    // Started first: starting rebuilds the file part of the list from the watched folders (none here).
    world->ingestion->start();
    world->loadLibrary();
    ScreenshotLibrary& library = *world->library;
    // The values set from here on differ from the cleared state, so the checks after switching off
    // prove a change: 40 photos and 30 loaded days both have to become 0.
    library.setPhotosLibraryCount(40);
    library.setPhotosLoadedDays(30);
    library.setPhotosLoadingState(PhotosLoadingChange::setCanLoadMore(true));
    library.setPhotosLoadingState(PhotosLoadingChange::setLoadedAll(true));
    library.setPhotosLoadingState(PhotosLoadingChange::setInitialLoad(false));
    world->settings->setInt(PhotosProviderLibraryService::loadedDaysKey, 30);
    world->settings->setBool(PhotosProviderLibraryService::hasLoadedAllKey, true);
    // One Photos id and one file id, to show that the ledger loses the first and keeps the second.
    world->rig.ledger->processedAssetIDs = {photoA, fileId};
    world->rig.machine.applySourceLoadingChange(processing::SourceLoadingChange::setInitialWindowTrue);
    const quint64 session = world->photos().fetchSessionID;
    world->photos().isObserving = true;
    // The app's Photos service and thumbnail cache, through which the Photos thumbnails are dropped.
    const auto thumbnails = std::make_shared<CountingThumbnailCache>();
    // Both shared instances are process-wide. They are set back to null right after the
    // switch-off, or later tests would run against these objects.
    library::ScreenshotThumbnailImageCache::setShared(thumbnails);
    library::PhotosLibraryService::setShared(std::make_shared<PhotosProviderLibraryService>(
        PhotosProviderLibraryService::Dependencies{std::make_shared<test::ScriptedPhotoAssetProvider>(), world->clock,
                                                   world->settings, [] { return true; }}));

    // Returns while the task is asleep, so the checks that follow see the state inside the grace
    // period, before the clock has moved at all.
    const auto cleanup = world->disablePhotos();
    library::PhotosLibraryService::setShared(nullptr);
    library::ScreenshotThumbnailImageCache::setShared(nullptr);
    EXPECT_EQ(thumbnails->emptied, 1);

    EXPECT_EQ(processing::test::idsOf(library.assets()), QStringList{fileId});
    EXPECT_TRUE(library.knownPhotosAssetIds().isEmpty());
    EXPECT_EQ(library.photosLibraryCount(), 0);
    EXPECT_EQ(library.photosLoadedDays(), 0);
    EXPECT_FALSE(library.canLoadMorePhotos());
    EXPECT_FALSE(library.hasLoadedAllPhotos());
    EXPECT_TRUE(library.isInitialPhotosLoad());
    EXPECT_TRUE(library.skipCachedPhotosHydrationOnNextEnable());
    // Moved on exactly once by the switch-off. The reset test builds on this step of one.
    EXPECT_EQ(world->photos().fetchSessionID, session + 1);
    EXPECT_FALSE(world->photos().isObserving);
    EXPECT_EQ(world->settings->intValue(PhotosProviderLibraryService::loadedDaysKey), 0);
    EXPECT_EQ(world->settings->boolValue(PhotosProviderLibraryService::hasLoadedAllKey), false);
    EXPECT_EQ(world->settings->boolValue(PhotosProviderLibraryService::pendingLoadAllKey), false);
    EXPECT_EQ(world->rig.ledger->processedAssetIDs, QSet<QString>{fileId});
    EXPECT_FALSE(world->rig.machine.sourceLoadingState().initialWindow);
    EXPECT_EQ(logMessages().filter(scheduled).size(), 1);
    // Nothing stored is touched before the grace period is over.
    EXPECT_EQ(world->storedTexts(), (QStringList{fileId, photoA, photoB}));
    EXPECT_EQ(world->cachedPhotos(), 2);

    // Lets the clean-up run to its end here, so that it does not outlast the checks.
    world->clock->advance(IngestionCoordinator::photosCleanupGracePeriod);
    ASSERT_TRUE(IngestionWorld::finish(cleanup));
}

TEST_F(IngestionCoordinatorTest, PhotosBackOnWithinTheGracePeriodKeepsTheData) {
    world->loadLibrary();
    world->ingestion->start();
    const qsizetype from = logMessages().size();
    const auto cleanup = world->disablePhotos();

    // Half of the ten seconds. Switching on at this point has to cancel the task, which then ends
    // without the clock moving further.
    world->clock->advance(5s);
    world->switchPhotos(true);
    ASSERT_TRUE(IngestionWorld::finish(cleanup));
    EXPECT_FALSE(world->photos().cleanupTask);
    EXPECT_EQ(count(QStringLiteral("fetchPhotosIfEnabled: Cancelled pending cleanup task")), 1);
    // Brings the total to 15 seconds, past the original deadline of 10. Anything still waiting for
    // that deadline would purge now and fail the checks below.
    world->clock->advance(10s);
    runMainThreadTurns();

    EXPECT_EQ(cleanupLines(from),
              (QStringList{scheduled, QStringLiteral("Cleanup cancelled during grace period -- data preserved")}));
    EXPECT_EQ(world->storedTexts(), (QStringList{fileId, photoA, photoB}));
    EXPECT_EQ(world->cachedPhotos(), 2);
    EXPECT_TRUE(world->tombstones().isEmpty());
    EXPECT_TRUE(world->vectors->textDeletions.isEmpty());
}

TEST_F(IngestionCoordinatorTest, AfterTheGracePeriodEveryPhotosIdIsTombstonedPurgedAndItsRowsCleared) {
    world->loadLibrary();
    world->ingestion->start();
    const qsizetype from = logMessages().size();
    const auto cleanup = world->disablePhotos();

    // Nine seconds and then one pin the length of the period: the task has to be waiting still at
    // 9 and finish once 10 are reached.
    world->clock->advance(9s);
    runMainThreadTurns();
    EXPECT_FALSE(cleanup->isFinished());
    EXPECT_TRUE(world->vectors->textDeletions.isEmpty());
    world->clock->advance(1s);
    ASSERT_TRUE(IngestionWorld::finish(cleanup));

    QStringList purged = world->vectors->textDeletions;
    purged.sort();
    EXPECT_EQ(purged, (QStringList{photoA, photoB}));
    EXPECT_EQ(world->vectors->visualDeletions.size(), 2);
    // Both tombstones were stored before the vector deletion of their id began. A purge that fails
    // half-way thus leaves a record from which it can be tried again.
    EXPECT_EQ(world->vectors->tombstonedAtDeletion, (QSet<QString>{photoA, photoB}));
    // Completed purges take their tombstones with them; the file keeps its row.
    EXPECT_TRUE(world->tombstones().isEmpty());
    // The text rows of both Photos ids are gone.
    EXPECT_EQ(world->storedTexts(), QStringList{fileId});
    EXPECT_EQ(world->cachedPhotos(), 0);
    // The number in the line counts ids and not deletions: two text and two visual deletions are
    // reported as 2.
    EXPECT_EQ(cleanupLines(from),
              (QStringList{scheduled, QStringLiteral("Removed 2 Photos embeddings (text-embedding + SigLIP 2) from search index"),
                           completed}));
}

TEST_F(IngestionCoordinatorTest, AFailedTombstoneBatchStopsTheCleanupBeforeAnythingIsRemoved) {
    world->loadLibrary();
    // The table has to exist before a trigger can be attached to it.
    blockingWait(world->store->ensureInitialized());
    // The trigger makes an insert of a tombstone fail, so the batch written ahead of the purges
    // cannot be stored.
    executeElsewhere(world->store->databasePath(),
                     QByteArray("CREATE TRIGGER refuse_tombstones BEFORE INSERT ON pending_index_deletions "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    world->ingestion->start();
    const qsizetype from = logMessages().size();
    const auto cleanup = world->disablePhotos();
    world->clock->advance(10s);
    ASSERT_TRUE(IngestionWorld::finish(cleanup));

    // The list ends with the abort, without the completion line, and nothing may have been removed
    // without a stored tombstone.
    EXPECT_EQ(cleanupLines(from),
              (QStringList{scheduled, QStringLiteral("Aborted Photos cleanup because deletion tombstones could not be persisted")}));
    EXPECT_TRUE(world->vectors->textDeletions.isEmpty());
    EXPECT_EQ(world->storedTexts(), (QStringList{fileId, photoA, photoB}));
    EXPECT_EQ(world->cachedPhotos(), 2);
}

TEST_F(IngestionCoordinatorTest, OnlySucceededPurgesCountAsRemovedAndTheRestAreReportedForRetry) {
    world->loadLibrary();
    // Together with A from the asset list this gives three ids with three fates: A is purged, B is
    // refused by the vector side and C is skipped.
    world->library->setKnownPhotosAssetIds({photoB, photoC});
    world->vectors->refused = {photoB};
    blockingWait(world->store->ensureInitialized());
    // C's own tombstone cannot be written once the batch stored one for it.
    executeElsewhere(world->store->databasePath(),
                     QByteArray("CREATE TRIGGER refuse_second_tombstone BEFORE INSERT ON pending_index_deletions "
                                "WHEN NEW.asset_id = 'photos://C' AND EXISTS (SELECT 1 FROM pending_index_deletions "
                                "WHERE asset_id = 'photos://C') BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    world->ingestion->start();
    const qsizetype from = logMessages().size();
    const auto cleanup = world->disablePhotos();
    world->clock->advance(10s);
    ASSERT_TRUE(IngestionWorld::finish(cleanup));

    QStringList purged = world->vectors->textDeletions;
    purged.sort();
    // B was attempted and refused. C is missing because its purge stopped at the tombstone, before
    // reaching the vector side.
    EXPECT_EQ(purged, (QStringList{photoA, photoB}));
    // The refused purge and the skipped one keep their tombstones for the maintenance retry.
    EXPECT_EQ(world->tombstones(), (QStringList{photoB, photoC}));
    // The snapshot is cleared even though two purges did not succeed; unlike a failed batch,
    // single failures do not stop the clean-up.
    EXPECT_EQ(world->cachedPhotos(), 0);
    QStringList lines = cleanupLines(from);
    // Five lines: scheduled, the tombstone failure, one removed, two left for retry and completed.
    // The assertion guards the indexing below.
    ASSERT_EQ(lines.size(), 5);
    // The log redacts the id; C is the one whose purge was skipped.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Could not persist index-deletion tombstone for "))) << lines[1].toStdString();
    EXPECT_EQ(lines.mid(2), (QStringList{QStringLiteral("Removed 1 Photos embeddings (text-embedding + SigLIP 2) from search index"),
                                         QStringLiteral("2 Photos index clean-ups left for retry"), completed}));
}

TEST_F(IngestionCoordinatorTest, WithoutPhotosIdsOnlyTheCachesAreClearedAndAFailedClearIsNotReportedAsDone) {
    for (const bool clearFails : {false, true}) {
        SCOPED_TRACE(clearFails ? "clear fails" : "clear works");
        makeWorld(clearFails ? QStringLiteral("failing") : QStringLiteral("working"));
        const QDateTime created = QDateTime::fromSecsSinceEpoch(1'704'067'200, QTimeZone::utc());
        // The row is written to the store alone and the library is told of no id, so there is
        // something to clear but nothing to purge. Writing it also creates the table that the
        // trigger below needs.
        blockingWait(world->store->cachePhotosAssets({library::PhotosAsset{QStringLiteral("A"), created, 100, 50}}));
        if (clearFails) {
            // Lets the row be written but makes its deletion fail, so it is still counted after
            // the clean-up.
            executeElsewhere(world->store->databasePath(), QByteArray("CREATE TRIGGER keep_photos BEFORE DELETE ON photos_cache "
                                                                      "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        }
        world->ingestion->start();
        const qsizetype from = logMessages().size();
        const auto cleanup = world->disablePhotos();
        world->clock->advance(10s);
        ASSERT_TRUE(IngestionWorld::finish(cleanup));

        EXPECT_TRUE(world->vectors->textDeletions.isEmpty());
        EXPECT_TRUE(world->tombstones().isEmpty());
        EXPECT_EQ(world->cachedPhotos(), clearFails ? 1 : 0);
        QStringList lines = cleanupLines(from);
        if (clearFails) {
            ASSERT_EQ(lines.size(), 4);
            EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Failed to clear Photos asset data while disabling iCloud Photos: ")));
            EXPECT_EQ(lines[2], QStringLiteral("Photos cached data was left in place by the disable cleanup"));
            // The completion line comes even after a failed clear. It marks the end of the task,
            // and the line before it tells that data stayed behind.
            EXPECT_EQ(lines[3], completed);
        } else {
            // With no ids there is no "Removed" line at all, not one that reports 0.
            EXPECT_EQ(lines, (QStringList{scheduled, completed}));
        }
    }
}

TEST_F(IngestionCoordinatorTest, ResetStopsEverythingClearsPhotosAndKeepsListening) {
    world->ingestion->start();
    world->ingestion->restoreSavedFoldersIfNeeded();
    const QUuid generation = world->library->folderImportCoordinator().lifetimeGeneration();
    const quint64 session = world->photos().fetchSessionID;
    // Leaves a clean-up asleep on purpose, so that the reset has a pending task to cancel.
    const auto cleanup = world->disablePhotos();
    // Photos came back on in the library; its settings still say on.
    world->library->setKnownPhotosAssetIds({photoA});
    // Set directly and without a notification, so the coordinator does not react by cancelling the
    // clean-up before the reset gets to it.
    world->library->setPhotosLibraryEnabled(true);
    world->settings->setBool(PhotosProviderLibraryService::enabledKey, true);
    const qsizetype from = logMessages().size();

    world->ingestion->prepareForReset();

    // Progress falls back to not started, which is what allows start and restore to run again,
    // while the observers stay installed.
    EXPECT_EQ(world->ingestion->lifecyclePhase(), (Phase{Phase::Kind::active, Progress::notStarted, Observers::installed}));
    // The full list in its order: watchers, observation and tasks are stopped before the fetch
    // sessions are invalidated and the Photos state is cleared.
    EXPECT_EQ(logMessages().mid(from).filter(QStringLiteral("IngestionCoordinator: ")),
              (QStringList{QStringLiteral("IngestionCoordinator: Preparing ingestion state for reset"),
                           QStringLiteral("IngestionCoordinator: Stopping folder watchers"),
                           QStringLiteral("IngestionCoordinator: Stopping Photos observation"),
                           QStringLiteral("IngestionCoordinator: Cancelling Photos tasks"),
                           QStringLiteral("IngestionCoordinator: Invalidating Photos fetch sessions"),
                           QStringLiteral("IngestionCoordinator: Clearing Photos state"),
                           QStringLiteral("IngestionCoordinator: Reset preparation complete")}));
    EXPECT_NE(world->library->folderImportCoordinator().lifetimeGeneration(), generation);
    // One step from switching Photos off and one from the reset.
    EXPECT_EQ(world->photos().fetchSessionID, session + 2);
    EXPECT_FALSE(world->photos().cleanupTask);
    EXPECT_TRUE(world->library->knownPhotosAssetIds().isEmpty());
    EXPECT_FALSE(world->library->isPhotosLibraryEnabled());
    EXPECT_EQ(world->settings->boolValue(PhotosProviderLibraryService::enabledKey), false);
    EXPECT_EQ(world->settings->intValue(PhotosProviderLibraryService::loadedDaysKey), 0);
    // The pending clean-up was cancelled with the Photos tasks.
    ASSERT_TRUE(IngestionWorld::finish(cleanup));
    EXPECT_EQ(logged(QStringLiteral("Cleanup cancelled during grace period -- data preserved")), 1);

    // The sources start again after a reset, without a second registration.
    const qsizetype restart = logMessages().size();
    // The observers are still in place from before the reset, so this start must not add another
    // set. The single onboarding line at the end of the test shows that.
    world->ingestion->start();
    world->ingestion->restoreSavedFoldersIfNeeded();
    EXPECT_EQ(linesStartingWith(desktopScan, restart).size(), 1);
    EXPECT_EQ(linesStartingWith(restoring, restart).size(), 1);
    NotificationCenter::defaultCenter().post(onboardingCompleted);
    runMainThreadTurns();
    EXPECT_EQ(logMessages().filter(QStringLiteral("Onboarding completed")).size(), 1);
}

TEST_F(IngestionCoordinatorTest, TerminationStopsEverythingOnceAndStopsListening) {
    world->ingestion->start();
    const QUuid generation = world->library->folderImportCoordinator().lifetimeGeneration();
    const quint64 session = world->photos().fetchSessionID;
    // Set by hand, so that termination has an observation to end.
    world->photos().isObserving = true;
    const qsizetype from = logMessages().size();

    world->ingestion->prepareForTermination();
    // Read between the two calls: the first has to change the generation, and the second has to
    // leave it as it is.
    const QUuid stoppedGeneration = world->library->folderImportCoordinator().lifetimeGeneration();
    world->ingestion->prepareForTermination();

    // Unlike a reset, termination keeps the progress reached so far but removes the observers.
    EXPECT_EQ(world->ingestion->lifecyclePhase(), (Phase{Phase::Kind::terminating, Progress::started, Observers::absent}));
    // Watching stopped, Photos observation ended and the fetch session moved on, once.
    EXPECT_NE(stoppedGeneration, generation);
    EXPECT_EQ(world->library->folderImportCoordinator().lifetimeGeneration(), stoppedGeneration);
    EXPECT_FALSE(world->photos().isObserving);
    // One step for two calls; a second call that did the work again would give two.
    EXPECT_EQ(world->photos().fetchSessionID, session + 1);
    EXPECT_EQ(logged(QStringLiteral("Stopped observing Photos library")), 1);
    // Termination has its own path and writes none of the step lines of a reset.
    EXPECT_TRUE(logMessages().mid(from).filter(QStringLiteral("IngestionCoordinator: ")).isEmpty());

    // The post now finds no listener, so neither the line about the changed setting nor a new
    // clean-up task may appear.
    world->switchPhotos(false);
    runMainThreadTurns();
    EXPECT_EQ(logged(QStringLiteral("Photos library setting changed in Settings")), 0);
    EXPECT_FALSE(world->photos().cleanupTask);
}

} // namespace
} // namespace glimmerdeck::sources
