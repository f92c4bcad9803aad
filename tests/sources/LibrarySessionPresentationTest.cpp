/*
 * Checks what a launch shows before the library is filled, and which page it stores for a later
 * launch, over a real cache file, real folder scans and the live browse reader. Some tests drive
 * the presentation steps one at a time through the access class, while others run the whole launch
 * as a task and pump the main thread until it ends. Previews land in one list of the fixture, and
 * the stored record is read back from the database. The stepwise helper keeps a fixed order: reset
 * token and folder generation, saved-page read, scan, browse preview, cancelling, completion.
 */
#include "core/AsyncKit.h"
#include "library/SQLiteCacheService.h"
#include "library/SQLiteError.h"
#include "library/ScreenshotScopeFilter.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "sources/FolderKey.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "sources/LiveStartupBrowseReader.h"
#include "sources/SavedFolderLaunchScan.h"
#include "sources/ScreenshotLibrary.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TestGate.h"
#include "support/TestImages.h"
#include "support/processing/StateMachineRig.h"

#include "support/sources/FakeLibrarySearchEngine.h"
#include "support/sources/SavedFolders.h"
#include "ScreenshotSourceSets.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace glimmerdeck::sources {

// Reaches the launch's presentation steps one by one, as the launch calls them.
class LibrarySessionPresentationTestAccess {
public:
    static void begin(LibrarySession& session, bool shouldLoadFolders, const library::ViewMode& viewMode,
                      const std::optional<QUrl>& selectedFolder, LibrarySession::PreviewHandler onPreview) {
        session.beginPresentation(shouldLoadFolders, viewMode, selectedFolder, std::move(onPreview));
    }
    static void startBrowse(LibrarySession& session, const SavedFolderLaunchScan& scan, const library::ViewMode& viewMode,
                            const std::optional<QUrl>& selectedFolder) {
        session.startStartupBrowse(scan.folders, viewMode, selectedFolder);
    }
    static void cancelPreviews(LibrarySession& session) { session.cancelStartupPreviews(); }
    static void completeScan(LibrarySession& session, const SavedFolderLaunchScan& scan, const QUuid& resetToken,
                             const QUuid& lifetimeGeneration) {
        session.completePresentationScan(scan, resetToken, lifetimeGeneration);
    }
    static bool hasPreparedWalk(const LibrarySession& session) { return session.m_preparedWalk.has_value(); }
    static std::vector<std::shared_ptr<TaskHandle>> tasks(const LibrarySession& session) {
        // Entries are null for steps that have not run, so callers must test them. settle()
        // fetches the handles anew on every poll, so a task that replaced an earlier one is waited
        // for too.
        return {session.m_savedPresentationTask, session.m_startupBrowseTask, session.m_presentationSaveTask};
    }
};

namespace {

using library::ScreenshotSource;
using library::ScreenshotSourceSet;
using library::ViewMode;
using processing::test::idsOf;
using processing::test::pumpUntil;
using sources::rigs::sourceSet;
using Access = LibrarySessionPresentationTestAccess;

QStringList sorted(QStringList ids) {
    ids.sort();
    return ids;
}

// The live reader, with its folder part counted and, when told, failing.
class RecordingBrowseReader final : public sources::StartupBrowseReading {
public:
    explicit RecordingBrowseReader(std::shared_ptr<sources::StartupBrowseReading> live) : m_live(std::move(live)) {}

    // The load is counted first, then held, then made to fail, and it reaches the live reader
    // last. A load waiting at the gate has therefore already raised the count, and failLoads may
    // still be changed during the wait.
    QCoro::Task<StartupBrowsePreview> loadPreview(QList<QUrl> folders, ScreenshotSourceSet assets,
                                                  QHash<QUrl, int> completeFolderCounts, StartupBrowsePreview::Scope scope,
                                                  CancellationToken token) override {
        ++loads;
        // The exchange empties loadGate before the wait, so one gate holds one load and a second
        // load runs straight through. The local pointer keeps the gate alive across the suspension
        // although the member is null by then.
        if (auto gate = std::exchange(loadGate, nullptr)) co_await gate->pass();
        if (failLoads) throw library::SQLiteError(library::SQLiteError::Code::cannotExecuteStatement);
        auto loading = m_live->loadPreview(std::move(folders), std::move(assets), std::move(completeFolderCounts),
                                           std::move(scope), std::move(token));
        co_return co_await std::move(loading);
    }
    // Passed through uncounted, as is verifiedAssets(), so loads tells about the folder part
    // alone.
    QCoro::Task<StartupBrowsePreview> mergePhotosRows(StartupBrowsePreview preview, bool includePhotos,
                                                      CancellationToken token) override {
        auto merging = m_live->mergePhotosRows(std::move(preview), includePhotos, std::move(token));
        co_return co_await std::move(merging);
    }
    QCoro::Task<ScreenshotSourceSet> verifiedAssets(ScreenshotSourceSet assets, bool checkPhotos,
                                                    CancellationToken token) override {
        auto verifying = m_live->verifiedAssets(std::move(assets), checkPhotos, std::move(token));
        co_return co_await std::move(verifying);
    }

    int loads = 0;
    // Stays in force until a test clears it, unlike loadGate, which one load uses up.
    bool failLoads = false;
    std::shared_ptr<test::TestGate> loadGate; // holds the next load

private:
    std::shared_ptr<sources::StartupBrowseReading> m_live;
};

class LibrarySessionPresentationTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        // No folder named missing is made here; tests name it to get a saved folder whose scan has
        // no complete count.
        for (const char* folder : {"shots", "other", "cache", "machine"}) QDir().mkpath(path(QString::fromLatin1(folder)));
        rig = std::make_unique<processing::test::StateMachineRig>(path(QStringLiteral("machine")));
        provider->setAuthorizationStatus(platform::PhotoAuthorizationStatus::authorized);
        database = std::make_shared<library::SQLiteCacheService>(path(QStringLiteral("cache/screenshot_cache.sqlite")));
        reader = std::make_shared<LiveStartupBrowseReader>(database, LiveStartupBrowseReader::liveAccessiblePhotos(provider));
        // The recorder wraps the same reader that serves the saved page directly below, so reading
        // or saving that page leaves loads alone.
        browse = std::make_shared<RecordingBrowseReader>(reader);
        settings = std::make_shared<Settings>(path(QStringLiteral("app.ini")));
        ScreenshotLibrary::Dependencies libraryDependencies;
        libraryDependencies.settings = settings;
        libraryDependencies.persistence = database;
        photos = std::make_unique<ScreenshotLibrary>(&rig->machine, libraryDependencies);
        photos->setSavedFolders({url("shots")});
        ingestion = std::make_unique<sources::IngestionCoordinator>(
            *photos, sources::IngestionCoordinator::Dependencies{settings, Clock::system(), nullptr});
        LibrarySession::Dependencies dependencies;
        dependencies.startupBrowse = browse;
        dependencies.startupPresentation = reader;
        dependencies.launchTiming = timing;
        dependencies.settings = settings;
        dependencies.failureRegistry = std::make_shared<processing::PersistentCustomAssetFailureRegistry>(*settings, rig->clock);
        // The field warm is looked up at the time of the call, so a test can set it, or empty it
        // again, after the session was built.
        dependencies.warmThumbnail = [this](const ScreenshotSource& newest) {
            if (warm) warm(newest);
        };
        // Notes how many previews are out when the first scan starts and keeps that number through
        // later scans. A recorded 0 counts as set, because the test is on the optional and not on
        // its value.
        dependencies.launchScan = [this](QList<QUrl> folders, QHash<QUrl, QUuid> generations, CancellationToken token) {
            if (!publishedAtFirstScan) publishedAtFirstScan = published.size();
            return scanSavedFolders(std::move(folders), std::move(generations), std::move(token));
        };
        session = std::make_unique<LibrarySession>(*photos, rig->machine, search, *ingestion, dependencies);
        a = shot("shots/a.png");
        b = shot("shots/b.png");
    }
    void TearDown() override {
        // The session's tasks must end before the objects they work on go. The resets then run
        // from the last built to the first: session, ingestion coordinator, library, and the rig
        // whose machine the library was given.
        settle();
        session.reset();
        ingestion.reset();
        photos.reset();
        rig.reset();
        ProcessingLogTest::TearDown();
    }

    QUrl url(const char* relative) const { return QUrl::fromLocalFile(path(QString::fromLatin1(relative))); }
    ScreenshotSource shot(const char* relative) const {
        test::writeImage(test::twoToneImage(8, 8), path(QString::fromLatin1(relative)));
        return library::CustomAsset(url(relative));
    }
    StartupPresentationSnapshot::Configuration configuration(bool photosEnabled = false) const {
        // Reads the saved folders as they are at the time of the call, so set them before building
        // the configuration to store. A configuration made with photosEnabled true does not match
        // a launch with Photos off.
        return StartupPresentationSnapshot::makeConfiguration(photos->savedFolders(), ViewMode::allScreenshots(), std::nullopt, photosEnabled);
    }
    void store(std::initializer_list<ScreenshotSource> members, const StartupPresentationSnapshot::Configuration& saved) {
        // The epoch is asked of the database at this moment, so this write is accepted even after
        // the files were deleted, while a session still holding the older epoch is refused.
        blockingWait(reader->savePresentation(sourceSet(members), saved, database->startupPresentationEpoch(), {}));
    }
    // The scene model's save of its first grid page after the launch.
    void saveGridPage(const ScreenshotSourceSet& page, const ViewMode& viewMode = ViewMode::allScreenshots()) {
        session->schedulePresentationSave(page, viewMode, std::nullopt);
        settle();
    }
    void requestReset() {
        // Sends the event to the state machine and leaves the stored record in place, so a test
        // can see whether the session refuses a save because of the reset itself.
        rig->machine.handle(processing::ScreenshotMachineEvent::of(processing::ScreenshotMachineEvent::Kind::resetRequested));
    }
    // The member ids of the stored record, whatever it was saved for.
    QStringList storedIds() {
        // A record that is absent or cannot be decoded gives an empty list, which fails a
        // comparison with an expected id. The ids keep the order in which the members were stored.
        const auto read = blockingWait(database->readStartupPresentationData());
        const auto snapshot = read.data ? StartupPresentationSnapshot::decode(*read.data) : std::nullopt;
        QStringList ids;
        if (snapshot) {
            for (const auto& member : snapshot->members) ids << member.id;
        }
        return ids;
    }

    // Launch set-up with the given receiver (none: no preview wanted).
    void begin(bool withReceiver = true, bool shouldLoadFolders = true) {
        LibrarySession::PreviewHandler receiver;
        if (withReceiver) receiver = [this](StartupBrowsePreview preview) { published.push_back(std::move(preview)); };
        Access::begin(*session, shouldLoadFolders, ViewMode::allScreenshots(), std::nullopt, std::move(receiver));
    }
    SavedFolderLaunchScan scan() {
        // Uses the plain scan function and not the session's launchScan hook, so
        // publishedAtFirstScan is not set by it.
        return blockingWait(photos->folderImportCoordinator().startLaunchScan(photos->savedFolders(), sources::scanSavedFolders));
    }
    QUuid resetToken() const { return rig->machine.resetPersistenceBarrierTaskToken(); }
    QUuid lifetime() { return photos->folderImportCoordinator().lifetimeGeneration(); }
    // The launch up to a loaded catalog: the saved page read, the scan made and its preview built.
    SavedFolderLaunchScan launchUpToTheCatalog() {
        // Both values are taken before anything starts, so that completeScan() can tell whether a
        // reset or a stop of folder watching came in between.
        const QUuid token = resetToken();
        const QUuid generation = lifetime();
        begin();
        const SavedFolderLaunchScan record = scan();
        // The browse step starts while the saved page may still be on its way. When that page is
        // shown no folder preview is loaded; without it the folder preview is published instead.
        Access::startBrowse(*session, record, ViewMode::allScreenshots(), std::nullopt);
        // The previews must settle before they are cancelled, since a cancelled one publishes
        // nothing.
        settle();
        Access::cancelPreviews(*session);
        Access::completeScan(*session, record, token, generation);
        return record;
    }
    void settle() {
        // Null entries count as done. A failed assertion here ends this helper, and the calling
        // test carries on.
        ASSERT_TRUE(pumpUntil([this] {
            for (const auto& task : Access::tasks(*session)) {
                if (task && !task->isFinished()) return false;
            }
            return true;
        }));
    }

    std::unique_ptr<processing::test::StateMachineRig> rig;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<test::ScriptedPhotoAssetProvider> provider = std::make_shared<test::ScriptedPhotoAssetProvider>();
    std::shared_ptr<library::SQLiteCacheService> database;
    std::shared_ptr<LiveStartupBrowseReader> reader;
    std::shared_ptr<RecordingBrowseReader> browse;
    std::shared_ptr<processing::test::RecordingLaunchTiming> timing = std::make_shared<processing::test::RecordingLaunchTiming>();
    std::unique_ptr<ScreenshotLibrary> photos;
    sources::rigs::FakeLibrarySearchEngine search;
    std::unique_ptr<sources::IngestionCoordinator> ingestion;
    std::unique_ptr<LibrarySession> session;
    std::vector<StartupBrowsePreview> published;
    std::function<void(const ScreenshotSource&)> warm; // what the session's thumbnail warm-up does; none: nothing
    std::optional<std::size_t> publishedAtFirstScan; // how many previews were out when a launch scan first began
    ScreenshotSource a = library::PhotosAsset{};
    ScreenshotSource b = library::PhotosAsset{};
};

// The page is stored as b, a, which is not name order, so the check on the ids also proves that
// the stored order survives. The count of 2 in the timing is the number of members shown, the
// epoch of a fresh database is 0, and no folder preview is loaded because the saved page has taken
// its place.
TEST_F(LibrarySessionPresentationTest, TheSavedPageIsPublishedOnceAndTheBrowseTaskEndsAtOnce) {
    store({b, a}, configuration());
    launchUpToTheCatalog();

    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(idsOf(published[0].assets), (QStringList{b.id(), a.id()}));
    EXPECT_EQ(published[0].state, StartupBrowsePreview::State::partial);
    EXPECT_TRUE(published[0].isSavedPresentation);
    EXPECT_EQ(timing->phases, std::vector<LaunchPhase>{LaunchPhase::startupSavedPreviewPublished});
    EXPECT_EQ(timing->counts, std::vector<std::optional<qint64>>{2});
    EXPECT_EQ(session->presentationEpoch(), std::optional<quint64>(0));
    EXPECT_EQ(browse->loads, 0);
}

// The stored configuration differs in the Photos switch alone. The read still yields epoch 0, and
// the folder preview takes over: shots was counted completely, so the state is available and not
// partial. The final save then replaces a by b.
TEST_F(LibrarySessionPresentationTest, APageSavedForAnotherConfigurationIsNotShownButItsEpochAllowsTheNextSave) {
    store({a}, configuration(true));
    launchUpToTheCatalog();

    EXPECT_EQ(session->presentationEpoch(), std::optional<quint64>(0));
    EXPECT_TRUE(timing->phases.empty());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].isSavedPresentation);
    EXPECT_EQ(published[0].state, StartupBrowsePreview::State::available);
    EXPECT_EQ(sorted(idsOf(published[0].assets)), sorted({a.id(), b.id()}));

    ASSERT_TRUE(session->presentationScanComplete());
    saveGridPage(sourceSet({b}));
    EXPECT_EQ(storedIds(), QStringList{b.id()});
}

// The session read epoch 0 at launch. Deleting the files moves the database on, and store()
// fetches the new epoch, so b goes in. The session's later save still carries 0 and must leave b
// in place.
TEST_F(LibrarySessionPresentationTest, ASaveWhoseEpochPredatesADatabaseResetIsRefused) {
    launchUpToTheCatalog();
    ASSERT_EQ(session->presentationEpoch(), std::optional<quint64>(0));
    ASSERT_TRUE(session->presentationScanComplete());

    blockingWait(database->deleteDatabaseFiles());
    store({b}, configuration()); // saved by the run after the reset
    saveGridPage(sourceSet({a}));
    EXPECT_EQ(storedIds(), QStringList{b.id()});
}

TEST_F(LibrarySessionPresentationTest, NothingIsSavedUnlessTheLaunchSawAllOfItsStillCurrentPage) {
    // The first row saves, and each of the others departs from it in one respect. The stored page
    // holds a before a launch and the grid offers b, so the id found afterwards tells whether the
    // save went through.
    const struct {
        const char* name;
        bool withReceiver;
        QList<QUrl> savedFolders;
        bool withMembers;
        ViewMode saveMode;
        std::function<void()> afterLaunch;
        bool saves;
    } cases[] = {
        {"a complete launch", true, {url("shots")}, true, ViewMode::allScreenshots(), {}, true},
        {"a folder not scanned completely", true, {url("shots"), url("missing")}, true, ViewMode::allScreenshots(), {}, false},
        {"no preview receiver", false, {url("shots")}, true, ViewMode::allScreenshots(), {}, false},
        {"an empty grid", true, {url("shots")}, false, ViewMode::allScreenshots(), {}, false},
        {"another view by now", true, {url("shots")}, true, ViewMode::recent(), {}, false},
        {"Photos switched on by now", true, {url("shots")}, true, ViewMode::allScreenshots(),
         [this] { photos->setPhotosLibraryEnabled(true); }, false},
        {"a library reset since", true, {url("shots")}, true, ViewMode::allScreenshots(), [this] { requestReset(); }, false},
    };
    for (const auto& c : cases) {
        // One session and one library serve the whole table, so the folders and the Photos switch
        // are set back here. store() then puts a back over the b that the first row saved.
        photos->setSavedFolders(c.savedFolders);
        photos->setPhotosLibraryEnabled(false);
        store({a}, configuration());
        const QUuid token = resetToken();
        const QUuid generation = lifetime();
        begin(c.withReceiver);
        const SavedFolderLaunchScan record = scan();
        settle();
        Access::cancelPreviews(*session);
        Access::completeScan(*session, record, token, generation);
        // Runs after completeScan(), so a change made here has to be noticed when the save is
        // asked for.
        if (c.afterLaunch) c.afterLaunch();

        saveGridPage(c.withMembers ? sourceSet({b}) : ScreenshotSourceSet(), c.saveMode);
        photos->setSavedFolders({url("shots")});
        EXPECT_EQ(storedIds(), QStringList{c.saves ? b.id() : a.id()}) << c.name;
    }
}

// Nothing pumps between begin() and the change of folders, so the read is still open when its
// configuration goes stale. Unlike a page saved for another configuration, this read is dropped
// whole: no page, no epoch and no timing mark.
TEST_F(LibrarySessionPresentationTest, SavedFoldersChangedDuringTheReadCancelItWithoutAnEpoch) {
    store({a}, configuration());
    begin();
    photos->setSavedFolders({url("shots"), url("other")});
    settle();

    EXPECT_TRUE(published.empty());
    EXPECT_FALSE(session->presentationEpoch());
    EXPECT_TRUE(timing->phases.empty());
}

// The missing folder gets no count, which makes the preview partial and the scan incomplete, but
// the two images of shots are still shown.
TEST_F(LibrarySessionPresentationTest, TheBrowsePreviewIsPartialWhenAFolderHasNoCompleteCount) {
    photos->setSavedFolders({url("shots"), url("missing")});
    launchUpToTheCatalog();

    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].state, StartupBrowsePreview::State::partial);
    EXPECT_FALSE(published[0].isSavedPresentation);
    EXPECT_EQ(sorted(idsOf(published[0].assets)), sorted({a.id(), b.id()}));
    EXPECT_FALSE(session->presentationScanComplete());
}

// A failure still reaches the receiver, as one empty preview marked unavailable. The first row
// fails at the store, the second in the folder part, where the recorder throws.
TEST_F(LibrarySessionPresentationTest, AFailedPreviewReadPublishesUnavailable) {
    const struct {
        const char* name;
        std::function<void()> breakReading;
    } cases[] = {
        // First: the store must not have been opened yet.
        {"store closed", [this] { database->setResetInProgress(true); }},
        {"folder part", [this] { browse->failLoads = true; }},
    };
    for (const auto& c : cases) {
        c.breakReading();
        published.clear();
        launchUpToTheCatalog();
        ASSERT_EQ(published.size(), 1u) << c.name;
        EXPECT_EQ(published[0].state, StartupBrowsePreview::State::unavailable) << c.name;
        EXPECT_TRUE(published[0].assets.isEmpty()) << c.name;
        EXPECT_FALSE(published[0].isSavedPresentation) << c.name;
        // Both switches are put back whichever row ran, since the next launch uses the same reader
        // and database.
        browse->failLoads = false;
        database->setResetInProgress(false);
    }
}

// The scan is made first, so nothing waits between begin() and the cancelling. Neither the saved
// page nor the browse step gets a turn to publish, although the stored page would match this
// launch.
TEST_F(LibrarySessionPresentationTest, PreviewsCancelledWithTheCatalogLoadedPublishNothing) {
    store({a}, configuration());
    const SavedFolderLaunchScan record = scan();
    begin();
    Access::startBrowse(*session, record, ViewMode::allScreenshots(), std::nullopt);
    Access::cancelPreviews(*session);
    settle();

    EXPECT_TRUE(published.empty());
    EXPECT_FALSE(session->presentationEpoch());
    EXPECT_EQ(browse->loads, 0);
}

TEST_F(LibrarySessionPresentationTest, AFirstLaunchShowsItsPreviewBeforeTheScanIsHandedOverAndItIsTheLiveFirstPage) {
    // More than a page, dated out of name order.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
    // Multiplying by 37 modulo 60 visits each second from 0 to 59 once, since 37 and 60 share no
    // factor: s00 gets 0, s01 gets 37, s02 gets 14. The dates are thus distinct and do not follow
    // the names, so a page sorted by name would fail the comparison below.
    for (int i = 0; i < 60; ++i) {
        const ScreenshotSource file = shot(qPrintable(QStringLiteral("shots/s%1.png").arg(i, 2, 10, QLatin1Char('0'))));
        QFile handle(file.customAsset()->id);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite) &&
                    handle.setFileTime(base.addSecs((i * 37) % 60), QFileDevice::FileModificationTime));
    }
    rigs::saveFolders(*photos, *settings, {url("shots")});
    // The preview waits until the catalog is loaded.
    const auto previewGate = std::make_shared<test::TestGate>();
    browse->loadGate = previewGate;
    // Stays empty if no preview arrives, which the later check tells apart from an empty library,
    // recorded as 0.
    std::optional<std::size_t> libraryAtPreview;
    const auto launching = TaskHandle::start([this, &libraryAtPreview](CancellationToken token) {
        return session->launch(true, ViewMode::allScreenshots(), std::nullopt,
                               [this, &libraryAtPreview](StartupBrowsePreview preview) {
                                   libraryAtPreview = photos->assets().size();
                                   published.push_back(std::move(preview));
                               },
                               token);
    });
    // Both conditions are needed: the catalog has loaded, and the preview load has arrived at the
    // gate. Opening it earlier would leave open which of the two came first.
    ASSERT_TRUE(pumpUntil([&] {
        const auto& phases = timing->phases;
        return std::find(phases.begin(), phases.end(), LaunchPhase::catalogEnd) != phases.end() &&
               previewGate->waiterCount() == 1;
    }));
    previewGate->open();
    ASSERT_TRUE(pumpUntil([&] { return launching->isFinished(); }));
    ingestion->prepareForTermination(); // the watchers the launch started

    // Shown before the library took the scan, and what the live grid shows first.
    EXPECT_EQ(libraryAtPreview, std::optional<std::size_t>(0));
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].isSavedPresentation);
    EXPECT_EQ(published[0].state, StartupBrowsePreview::State::available);
    ASSERT_EQ(photos->assets().size(), 62u); // with a and b
    // Worked out from the filled library with the same view and limit as the preview. Comparing
    // the two lists checks the order as well as the members, and the size check below shows that
    // the page was cut.
    const ScreenshotSourceSet livePage = library::firstSourcesInScopeAndFolder(
        photos->assets(), ViewMode::allScreenshots(), std::nullopt, StartupBrowsePreview::pageLimit);
    EXPECT_EQ(idsOf(published[0].assets), idsOf(livePage));
    EXPECT_EQ(published[0].assets.size(), std::size_t(StartupBrowsePreview::pageLimit));
}

// The scan hook notes the previews already out when it first runs. A value of 1 means that the
// page came before the scan; a scan begun first would have noted 0. The library ends with the
// three files made here plus a and b, which is 5.
TEST_F(LibrarySessionPresentationTest, AFirstLaunchBeginsItsWholeScanOnlyOnceItsPreviewIsShown) {
    for (int i = 0; i < 3; ++i) shot(qPrintable(QStringLiteral("shots/s%1.png").arg(i)));
    rigs::saveFolders(*photos, *settings, {url("shots")});
    const auto launching = TaskHandle::start([this](CancellationToken token) {
        return session->launch(true, ViewMode::allScreenshots(), std::nullopt,
                               [this](StartupBrowsePreview preview) { published.push_back(std::move(preview)); }, token);
    });
    ASSERT_TRUE(pumpUntil([&] { return launching->isFinished(); }));
    ingestion->prepareForTermination(); // the watchers the launch started

    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].state, StartupBrowsePreview::State::available);
    EXPECT_EQ(publishedAtFirstScan, std::optional<std::size_t>(1));
    EXPECT_EQ(photos->assets().size(), 5u); // with a and b
}

// The second row prepares a walk for shots/sub while the launch asks for everything. That folder's
// own page would hold one file, so six files, the nested one included, show that the launch's
// scope was used.
TEST_F(LibrarySessionPresentationTest, AWalkBegunAheadOfTheLaunchGivesItsPreviewForTheSameOrAnotherScope) {
    for (int i = 0; i < 3; ++i) shot(qPrintable(QStringLiteral("shots/s%1.png").arg(i)));
    QDir().mkpath(path(QStringLiteral("shots/sub")));
    const ScreenshotSource nested = shot("shots/sub/n.png");
    rigs::saveFolders(*photos, *settings, {url("shots")});
    const struct {
        const char* name;
        std::optional<QUrl> preparedFolder;
    } cases[] = {{"the launch's own view", std::nullopt}, {"another folder's view", url("shots/sub")}};
    for (const auto& c : cases) {
        published.clear();
        session->prepareLaunchWalk(c.preparedFolder ? ViewMode::folder(*c.preparedFolder) : ViewMode::allScreenshots(),
                                   c.preparedFolder);
        ASSERT_TRUE(Access::hasPreparedWalk(*session)) << c.name;
        const auto launching = TaskHandle::start([this](CancellationToken token) {
            return session->launch(true, ViewMode::allScreenshots(), std::nullopt,
                                   [this](StartupBrowsePreview preview) { published.push_back(std::move(preview)); }, token);
        });
        ASSERT_TRUE(pumpUntil([&] { return launching->isFinished(); })) << c.name;

        // The launch uses the prepared walk up, so the next row starts without one left over.
        EXPECT_FALSE(Access::hasPreparedWalk(*session)) << c.name;
        ASSERT_EQ(published.size(), 1u) << c.name;
        EXPECT_EQ(published[0].state, StartupBrowsePreview::State::available) << c.name;
        EXPECT_EQ(published[0].assets.size(), 6u) << c.name; // a, b, the three and the nested one
        EXPECT_TRUE(idsOf(published[0].assets).contains(nested.id())) << c.name;
    }
    ingestion->prepareForTermination(); // the watchers the walk ahead started
}

TEST_F(LibrarySessionPresentationTest, APreviewWalkWarmsItsNewestThumbnailOffTheMainThreadBeforeItsPageIsShown) {
    QThread::msleep(20); // born after a and b
    const ScreenshotSource newest = shot("shots/newest.png");
    rigs::saveFolders(*photos, *settings, {url("shots")});
    const QThread* mainThread = QThread::currentThread();
    struct Warmed {
        QString id;
        bool offMainThread = false;
        std::size_t publishedBefore = 0;
    };
    std::vector<Warmed> warmed;
    // The warm-up runs on another thread, so the list is guarded when it is written and again when
    // it is checked.
    std::mutex warming;
    warm = [&](const ScreenshotSource& source) {
        const std::lock_guard lock(warming);
        warmed.push_back({source.id(), QThread::currentThread() != mainThread, published.size()});
    };
    const struct {
        const char* name;
        bool ahead;
    } cases[] = {{"walk begun ahead", true}, {"walk begun by the launch", false}};
    for (const auto& c : cases) {
        published.clear();
        warmed.clear();
        if (c.ahead) session->prepareLaunchWalk(ViewMode::allScreenshots(), std::nullopt);
        const auto launching = TaskHandle::start([this](CancellationToken token) {
            return session->launch(true, ViewMode::allScreenshots(), std::nullopt,
                                   [this](StartupBrowsePreview preview) { published.push_back(std::move(preview)); }, token);
        });
        ASSERT_TRUE(pumpUntil([&] { return launching->isFinished(); })) << c.name;

        ASSERT_EQ(published.size(), 1u) << c.name;
        ASSERT_FALSE(published[0].assets.isEmpty()) << c.name;
        EXPECT_EQ(published[0].assets.begin()->id(), newest.id()) << c.name;
        const std::lock_guard lock(warming);
        // One warm-up for each launch: when the walk was begun ahead, the launch does not warm the
        // thumbnail a second time.
        ASSERT_EQ(warmed.size(), 1u) << c.name;
        EXPECT_EQ(warmed[0].id, newest.id()) << c.name;
        EXPECT_TRUE(warmed[0].offMainThread) << c.name;
        EXPECT_EQ(warmed[0].publishedBefore, 0u) << c.name;
    }
    // The hook refers to locals of this test, and the session lives on until TearDown, when they
    // are gone, so the hook is emptied here.
    warm = {};
    ingestion->prepareForTermination();
}

// With nothing stored, a walk is begun ahead. After b has been saved as the first page, a further
// call begins none, and no walk is left from the first call either.
TEST_F(LibrarySessionPresentationTest, NoWalkIsBegunAheadOfALaunchOnceAFirstPageWasSaved) {
    rigs::saveFolders(*photos, *settings, {url("shots")});
    session->prepareLaunchWalk(ViewMode::allScreenshots(), std::nullopt);
    EXPECT_TRUE(Access::hasPreparedWalk(*session));
    launchUpToTheCatalog();
    ASSERT_TRUE(session->presentationScanComplete());
    saveGridPage(sourceSet({b}));
    ASSERT_EQ(storedIds(), QStringList{b.id()});

    session->prepareLaunchWalk(ViewMode::allScreenshots(), std::nullopt);
    EXPECT_FALSE(Access::hasPreparedWalk(*session));
    ingestion->prepareForTermination();
}

// One session takes the rows in turn, so completeScan() must set the result anew and not keep an
// earlier true. An empty folder list counts as complete, while a folder without a count, or a
// change after the scan, does not.
TEST_F(LibrarySessionPresentationTest, TheScanIsCompleteOnlyWhenEveryFolderIsCountedAndTheScanStillCurrent) {
    const struct {
        const char* name;
        QList<QUrl> savedFolders;
        std::function<void()> afterScan;
        bool complete;
    } cases[] = {
        {"every folder counted", {url("shots"), url("other")}, {}, true},
        {"no folders", {}, {}, true},
        {"a folder without a count", {url("shots"), url("missing")}, {}, false},
        {"folders changed since", {url("shots")}, [this] { photos->setSavedFolders(photos->savedFolders() << url("other")); }, false},
        {"watching stopped since", {url("shots")}, [this] { photos->folderImportCoordinator().stopAllWatching(); }, false},
        {"a library reset since", {url("shots")}, [this] { requestReset(); }, false},
    };
    for (const auto& c : cases) {
        photos->setSavedFolders(c.savedFolders);
        // Fetched afresh for each row, because the rows that stop the watching or reset the
        // library leave other values behind.
        const QUuid token = resetToken();
        const QUuid generation = lifetime();
        const SavedFolderLaunchScan record = scan();
        if (c.afterScan) c.afterScan();
        Access::completeScan(*session, record, token, generation);
        EXPECT_EQ(session->presentationScanComplete(), c.complete) << c.name;
    }
}

} // namespace
} // namespace glimmerdeck::sources
