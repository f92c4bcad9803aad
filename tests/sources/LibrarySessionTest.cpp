/*
 * Runs a session's whole launch, its start of sources and its reset against the real state
 * machine, library and folder scan. A world bundles these objects over a root of its own, while
 * the image folders and the log belong to the fixture and are shared by the worlds of a test. What
 * was handed over, and in what order, is read back from log lines, phase marks and a journal
 * filled by signals and the fake search engine. Where something has to happen in the middle of a
 * launch, the catalog load is held at a gate.
 */
#include "support/sources/FakeLibrarySearchEngine.h"
#include "support/sources/SavedFolders.h"

#include "core/AsyncKit.h"
#include "processing/ActiveProcessingCheckpoint.h"
#include "sources/FolderKey.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"
#include "support/LiveProcessingStack.h"
#include "support/TestImages.h"
#include "support/processing/StateMachineRig.h"

#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace glimmerdeck::sources {
namespace {

using library::ViewMode;
using processing::ScreenshotMachineEvent;
using processing::test::idsOf;
using processing::test::pumpUntil;
using sources::rigs::FakeLibrarySearchEngine;
using EventKind = ScreenshotMachineEvent::Kind;

// The launch checks for new Desktop screenshots when data is stored under this key. The tests
// store a plain word there, as its presence is enough for that check.
const QString desktopBookmarkKey = QStringLiteral("DesktopFolderBookmark");

// One app's library side over a folder of its own: the real state machine on its rig, the real
// screenshot library, a real semantic search service and failure registry, the ingestion coordinator
// and the session. The saved-folder scan is the real one, counted, and a test may act just before each
// scan starts. The journal notes each change of the library list (with its size), of its fingerprint
// and of the saved folders (with their number), beside the search engine's calls.
struct SessionWorld {
    explicit SessionWorld(const QString& root)
        : rig(root), stack(QDir(root).filePath(QStringLiteral("stack"))),
          settings(std::make_shared<Settings>(QDir(root).filePath(QStringLiteral("app.ini")))),
          library(&rig.machine, libraryDependencies()), searchEngine(journal),
          ingestion(library, ingestionDependencies()),
          session(library, rig.machine, searchEngine, ingestion, dependencies()) {
        // The connections are made once the members are built, so changes during construction are
        // not journalled. The library is both sender and context, so the handlers go with it,
        // before the journal they write to is destroyed.
        QObject::connect(&library, &ScreenshotLibrary::assetsChanged, &library,
                         [this] { journal << QStringLiteral("assets %1").arg(library.assets().size()); });
        QObject::connect(&library, &ScreenshotLibrary::currentAssetFingerprintChanged, &library,
                         [this] { journal << QStringLiteral("fingerprint"); });
        QObject::connect(&library, &ScreenshotLibrary::savedFoldersChanged, &library,
                         [this] { journal << QStringLiteral("savedFolders %1").arg(library.savedFolders().size()); });
    }

    // The watchers the launch restored stop as when the app quits.
    ~SessionWorld() {
        // A destructor's body runs before the members are destroyed, so work still queued for the
        // main thread finds them alive during these turns.
        ingestion.prepareForTermination();
        processing::test::runMainThreadTurns();
    }

    // Called from the constructor's initializer list, so it may read just what is declared above
    // library, here settings and the rig.
    ScreenshotLibrary::Dependencies libraryDependencies() const {
        ScreenshotLibrary::Dependencies made;
        made.settings = settings;
        made.clock = rig.clock;
        return made;
    }
    sources::IngestionCoordinator::Dependencies ingestionDependencies() const {
        sources::IngestionCoordinator::Dependencies made;
        made.settings = settings;
        return made;
    }
    sources::LibrarySession::Dependencies dependencies() {
        sources::LibrarySession::Dependencies made;
        made.failureRegistry = stack.failureRegistry;
        // The empty owner makes this a shared pointer that does not own: the service belongs to
        // stack and is not deleted through it. As stack is declared before session, it outlives
        // the session that uses this pointer.
        made.semanticSearch = std::shared_ptr<SemanticSearchService>(std::shared_ptr<void>(), &stack.semanticSearch);
        made.launchTiming = launchTiming;
        made.settings = settings;
        made.launchScan = [this](QList<QUrl> folders, QHash<QUrl, QUuid> generations, CancellationToken token) {
            // Raised before the hook runs, so the hook sees 1 for the first scan and can change
            // the saved folders before any folder is read.
            ++scans;
            if (beforeScan) beforeScan(scans);
            return sources::scanSavedFolders(std::move(folders), std::move(generations), std::move(token));
        };
        return made;
    }

    void save(const QList<QUrl>& folders) { rigs::saveFolders(library, *settings, folders); }
    void launch(bool shouldLoadFolders = true) {
        blockingWait(session.launch(shouldLoadFolders, ViewMode::allScreenshots(), std::nullopt, {}, {}));
    }
    // The session's own phases, in the order marked.
    std::vector<LaunchPhase> sessionPhases() const {
        // The rig's machine marks its phases on the same recorder, so the session's own are picked
        // out by this list. Order and repeats are kept, and a phase marked twice would fail the
        // comparisons.
        static const std::vector<LaunchPhase> own{LaunchPhase::catalogBegin,          LaunchPhase::catalogEnd,
                                                  LaunchPhase::folderEnumerationEnd,  LaunchPhase::folderValidationEnd,
                                                  LaunchPhase::folderRegistrationEnd, LaunchPhase::foldersEnd,
                                                  LaunchPhase::photosEnd,             LaunchPhase::sharedLaunchEnd};
        std::vector<LaunchPhase> marked;
        for (LaunchPhase phase : launchTiming->phases) {
            if (std::find(own.begin(), own.end(), phase) != own.end()) marked.push_back(phase);
        }
        return marked;
    }
    qint64 registeredAssets() { return blockingWait(stack.semanticSearch.diagnosticsSnapshot()).registeredAssetCount; }

    // Members are built in this order and destroyed in reverse. The library reads settings and the
    // rig's clock, searchEngine takes journal, and session takes stack, launchTiming and the three
    // objects just above it. Moving one of these users further up would hand it something not yet
    // built.
    processing::test::StateMachineRig rig;
    fixtures::LiveProcessingStack stack;
    std::shared_ptr<Settings> settings;
    std::shared_ptr<processing::test::RecordingLaunchTiming> launchTiming = rig.launchTiming;
    QStringList journal;
    int scans = 0;
    // Empty by default; called with the number of the scan, counted from 1.
    std::function<void(int scan)> beforeScan;
    ScreenshotLibrary library;
    FakeLibrarySearchEngine searchEngine;
    sources::IngestionCoordinator ingestion;
    sources::LibrarySession session;
};

class LibrarySessionTest : public processing::test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        // shots: two screenshots, more: one, empty: none.
        for (const char* file : {"folders/shots/a1.png", "folders/shots/a2.png", "folders/more/b1.png"}) {
            const QString target = path(QString::fromLatin1(file));
            QDir().mkpath(QFileInfo(target).path());
            test::writeImage(test::twoToneImage(4, 4), target);
        }
        QDir().mkpath(path(QStringLiteral("folders/empty")));
    }

    std::unique_ptr<SessionWorld> makeWorld(const QString& name) {
        // The name picks the root, so the rows of a table need different names to get settings of
        // their own. The image folders lie outside this root and are shared.
        const QString worldRoot = path(QStringLiteral("worlds/") + name);
        QDir().mkpath(worldRoot);
        return std::make_unique<SessionWorld>(worldRoot);
    }
    QUrl folder(const char* name) const { return QUrl::fromLocalFile(path(QStringLiteral("folders/") + QLatin1String(name))); }
    QString shot(const char* relative) const {
        // Asset ids are compared as canonical paths, so a symbolic link on the way to the test's
        // folder makes no difference. Qt gives an empty string for a file that does not exist, so
        // name one that SetUp wrote.
        return QFileInfo(path(QStringLiteral("folders/") + QLatin1String(relative))).canonicalFilePath();
    }
    // How often the machine handled the event, counted in the log from line `from` on.
    qsizetype eventsHandled(EventKind kind, qsizetype from = 0) const {
        // The event stands at the end of the machine's log line, after a plus sign, so it is found
        // whatever comes before it.
        const QString suffix = QStringLiteral(" + ") + ScreenshotMachineEvent::of(kind).logDescription();
        const QStringList lines = logMessages().mid(from);
        return std::count_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("StateMachine: ")) && line.endsWith(suffix);
        });
    }
    // What the launch handed to the library and the machine, in order, read from their lines from line
    // `from` on: a merge into the list (with its size after), appLaunched, the Photos start and the
    // check for new Desktop screenshots.
    QStringList handOvers(qsizetype from = 0) const {
        // The captured number is the list's size after the merge: two images in shots and one in
        // more give the step "updateAssets 3". Keep these patterns in line with the logged
        // wording, since a step whose line no longer matches drops out of the list without an
        // error.
        static const QRegularExpression merged(QStringLiteral("^updateAssets: Setting assets to (\\d+) total items$"));
        const QString launched = QStringLiteral(" + ") + ScreenshotMachineEvent::of(EventKind::appLaunched).logDescription();
        QStringList steps;
        for (const QString& line : logMessages().mid(from)) {
            if (const QRegularExpressionMatch match = merged.match(line); match.hasMatch()) {
                steps << QStringLiteral("updateAssets ") + match.captured(1);
            } else if (line.startsWith(QStringLiteral("StateMachine: ")) && line.endsWith(launched)) {
                steps << QStringLiteral("appLaunched");
            } else if (line.startsWith(QStringLiteral("fetchPhotosIfEnabled: NOT fetching"))) {
                // This line is logged when Photos is not fetched, so the step shows that the
                // Photos start was reached in a world where Photos is off.
                steps << QStringLiteral("startPhotosAtLaunch");
            } else if (line.startsWith(QStringLiteral("Checking for new desktop screenshots since: "))) {
                steps << QStringLiteral("checkForNewDesktopScreenshots");
            }
        }
        return steps;
    }
    // The lines logged at info level in the appLifecycle category.
    QStringList lifecycleLines() const {
        QStringList lines;
        for (const SystemLogEntry& entry : logEntries()) {
            if (entry.category == QStringLiteral("appLifecycle") && entry.type == SystemLogType::info) lines << entry.message;
        }
        return lines;
    }
};

// For comparisons where order does not matter. Repeated ids collapse into one, so a count has to
// be checked separately.
QSet<QString> idSet(const QStringList& ids) { return QSet<QString>(ids.begin(), ids.end()); }

// With the catalog held at its gate, the scan has begun but nothing is handed over. Opening the
// gate lets the merge come first, then appLaunched, the Photos start and the Desktop check. The
// three images then show up in the library, the folder counts (2 and 1), semantic search, the
// resume set and the recorded entries alike.
TEST_F(LibrarySessionTest, LaunchHandsTheFolderScreenshotsToTheLibraryBeforeAppLaunched) {
    const auto world = makeWorld(QStringLiteral("launch"));
    world->save({folder("shots"), folder("more")});
    world->settings->setData(desktopBookmarkKey, QByteArrayLiteral("desktop"));
    // An interrupted session: the machine resumes it, so the launch's resume tracking shows.
    world->rig.persistence->checkpoint = processing::ActiveProcessingCheckpoint::begin(QDateTime::currentDateTimeUtc());
    // The gate goes in before the launch starts; otherwise the catalog could be read without
    // stopping.
    const auto catalogGate = std::make_shared<test::TestGate>();
    world->rig.catalog->snapshotGate = catalogGate;

    auto launching = world->session.launch(true, ViewMode::allScreenshots(), std::nullopt, {}, {});
    // The scan has started while the catalog load waits: the two run side by side.
    ASSERT_TRUE(pumpUntil([&] { return catalogGate->waiterCount() == 1 && world->scans == 1; }));
    EXPECT_TRUE(handOvers().isEmpty());
    catalogGate->open();
    blockingWait(std::move(launching));

    EXPECT_EQ(handOvers(), (QStringList{QStringLiteral("updateAssets 3"), QStringLiteral("appLaunched"),
                                               QStringLiteral("startPhotosAtLaunch"),
                                               QStringLiteral("checkForNewDesktopScreenshots")}));
    const QSet<QString> found{shot("shots/a1.png"), shot("shots/a2.png"), shot("more/b1.png")};
    EXPECT_EQ(idSet(idsOf(world->library.assets())), found);
    EXPECT_EQ(world->library.folderImportCoordinator().screenshotCounts,
              (QHash<QUrl, int>{{folderKey(folder("shots")), 2}, {folderKey(folder("more")), 1}}));
    EXPECT_EQ(world->registeredAssets(), 3);
    EXPECT_EQ(world->rig.machine.resumeDiscoveredAssetIDs(), found);
    QSet<QString> dated;
    for (const auto& record : world->rig.persistence->recorded) dated.insert(record.assetId);
    EXPECT_EQ(dated, found);
    EXPECT_EQ(world->scans, 1);
    EXPECT_EQ(eventsHandled(EventKind::appLaunched), 1);

    EXPECT_EQ(world->sessionPhases(),
              (std::vector<LaunchPhase>{LaunchPhase::catalogBegin, LaunchPhase::catalogEnd,
                                        LaunchPhase::folderEnumerationEnd, LaunchPhase::folderValidationEnd,
                                        LaunchPhase::folderRegistrationEnd, LaunchPhase::foldersEnd,
                                        LaunchPhase::photosEnd, LaunchPhase::sharedLaunchEnd}));
    // The machine marks its own catalog phases inside the session's catalog span.
    const auto& phases = world->launchTiming->phases;
    const auto begin = std::find(phases.begin(), phases.end(), LaunchPhase::catalogBegin);
    const auto end = std::find(phases.begin(), phases.end(), LaunchPhase::catalogEnd);
    // A search that finds nothing returns end, so each of these checks passes when the phase was
    // marked between the session's two catalog marks.
    EXPECT_NE(std::find(begin, end, LaunchPhase::checkpointEnd), end);
    EXPECT_NE(std::find(begin, end, LaunchPhase::catalogSnapshotEnd), end);
}

// Each interruption comes while the catalog load is held, so the launch meets changed conditions
// when it goes on. It then ends after catalogEnd: nothing is merged or registered, and even
// appLaunched is not sent.
TEST_F(LibrarySessionTest, ALaunchOvertakenWhileTheCatalogLoadsHandsNothingOver) {
    const struct {
        const char* name;
        std::function<void(SessionWorld&, CancellationSource&)> overtake;
    } cases[] = {
        {"a reset", [](SessionWorld& w, CancellationSource&) { w.rig.machine.handle(ScreenshotMachineEvent::of(EventKind::resetRequested)); }},
        {"stopped folder watching", [](SessionWorld& w, CancellationSource&) { w.library.folderImportCoordinator().stopAllWatching(); }},
        {"a cancelled launch", [](SessionWorld&, CancellationSource& launch) { launch.cancel(); }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto world = makeWorld(QStringLiteral("overtaken%1").arg(index++));
        // The log runs on through the whole test, so each row reads from the line where it began.
        const qsizetype linesBefore = logMessages().size();
        world->save({folder("shots")});
        world->settings->setData(desktopBookmarkKey, QByteArrayLiteral("desktop"));
        const auto catalogGate = std::make_shared<test::TestGate>();
        world->rig.catalog->snapshotGate = catalogGate;
        CancellationSource cancellation;

        auto launching = world->session.launch(true, ViewMode::allScreenshots(), std::nullopt, {}, cancellation.token());
        ASSERT_TRUE(pumpUntil([&] { return catalogGate->waiterCount() == 1; }));
        // The wait above makes sure that the launch has begun and stands inside the catalog load
        // at this point.
        c.overtake(*world, cancellation);
        catalogGate->open();
        blockingWait(std::move(launching));

        EXPECT_EQ(handOvers(linesBefore).filter(QStringLiteral("updateAssets")), QStringList());
        EXPECT_FALSE(handOvers(linesBefore).contains(QStringLiteral("startPhotosAtLaunch")));
        EXPECT_FALSE(handOvers(linesBefore).contains(QStringLiteral("checkForNewDesktopScreenshots")));
        EXPECT_EQ(world->registeredAssets(), 0);
        EXPECT_EQ(eventsHandled(EventKind::appLaunched, linesBefore), 0);
        // Nor were the scan's counts applied (that step ends the folder enumeration); the restored
        // watchers take their own counts once they run.
        EXPECT_EQ(world->sessionPhases(), (std::vector<LaunchPhase>{LaunchPhase::catalogBegin, LaunchPhase::catalogEnd}));
        // A launch that went on with an empty result would log one of these two lines; their
        // absence shows that it stopped instead.
        const QStringList lines = logMessages().mid(linesBefore);
        EXPECT_FALSE(lines.contains(QStringLiteral("No folders to preload embeddings from")));
        EXPECT_FALSE(lines.contains(QStringLiteral("No assets found in saved folders")));
    }
}

// A scan whose folders changed under it is made again, once. In the first row the list stays as it
// is for the second scan, so its three files go in. In the second row the list shrinks from two
// folders to one just before the second scan as well; no third scan follows, and the outdated
// result is dropped.
TEST_F(LibrarySessionTest, SavedFoldersChangedDuringTheScanAreScannedOnceMore) {
    const struct {
        const char* name;
        QList<QList<QUrl>> changes; // the saved folders set just before each scan starts
        QSet<QString> handedOver;
    } cases[] = {
        {"changed once", {{folder("shots"), folder("more")}},
         {shot("shots/a1.png"), shot("shots/a2.png"), shot("more/b1.png")}},
        {"changed again during the fresh scan", {{folder("shots"), folder("more")}, {folder("more")}}, {}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto world = makeWorld(QStringLiteral("changed%1").arg(index++));
        const qsizetype linesBefore = logMessages().size();
        world->save({folder("shots")});
        world->beforeScan = [&](int scan) {
            // Scans count from 1 and the list from 0, so scan 1 takes changes[0]. A scan beyond
            // the end of the list changes nothing.
            if (scan <= c.changes.size()) world->save(c.changes[scan - 1]);
        };
        world->launch();

        EXPECT_EQ(world->scans, 2);
        EXPECT_EQ(idSet(idsOf(world->library.assets())), c.handedOver);
        // A merge is expected just when files are, so a dropped result must not reach the library
        // as an empty update either.
        EXPECT_EQ(handOvers(linesBefore).filter(QStringLiteral("updateAssets")).size(), c.handedOver.isEmpty() ? 0 : 1);
        EXPECT_EQ(world->registeredAssets(), c.handedOver.size());
        // Only the folder hand-over stopped: the launch itself went on.
        EXPECT_EQ(eventsHandled(EventKind::appLaunched, linesBefore), 1);
        EXPECT_TRUE(handOvers(linesBefore).contains(QStringLiteral("startPhotosAtLaunch")));
    }
}

// No folder is saved in these worlds, yet the scan function is still called once. The enumeration,
// validation and registration phases are not marked, while foldersEnd is. The two rows differ in
// the Desktop check alone.
TEST_F(LibrarySessionTest, WithoutLoadingFoldersTheLaunchStillSendsAppLaunchedAndStartsPhotos) {
    const struct {
        const char* name;
        bool desktopBookmark;
        QStringList handOvers;
    } cases[] = {
        {"with a Desktop folder", true,
         {QStringLiteral("appLaunched"), QStringLiteral("startPhotosAtLaunch"), QStringLiteral("checkForNewDesktopScreenshots")}},
        {"without a Desktop folder", false, {QStringLiteral("appLaunched"), QStringLiteral("startPhotosAtLaunch")}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto world = makeWorld(QStringLiteral("onboarding%1").arg(index++));
        // Two starting points are needed, because the filtered lines and the whole log have
        // different lengths.
        const qsizetype linesBefore = lifecycleLines().size();
        const qsizetype from = logMessages().size();
        if (c.desktopBookmark) world->settings->setData(desktopBookmarkKey, QByteArrayLiteral("desktop"));
        world->launch(false);

        EXPECT_EQ(handOvers(from), c.handOvers);
        EXPECT_EQ(world->scans, 1);
        EXPECT_EQ(lifecycleLines().mid(linesBefore),
                  (QStringList{QStringLiteral("⏭️ Skipping folder loading during onboarding"),
                               QStringLiteral("No folders to preload embeddings from")}));
        EXPECT_EQ(world->sessionPhases(),
                  (std::vector<LaunchPhase>{LaunchPhase::catalogBegin, LaunchPhase::catalogEnd, LaunchPhase::foldersEnd,
                                            LaunchPhase::photosEnd, LaunchPhase::sharedLaunchEnd}));
    }
}

// A folder without images is still a complete result, so its count of 0 is stored. With nothing to
// hand over there is no merge, and the validation and registration phases are not marked.
TEST_F(LibrarySessionTest, SavedFoldersWithoutScreenshotsAreCountedButHandNothingOver) {
    const auto world = makeWorld(QStringLiteral("empty"));
    world->save({folder("empty")});
    world->launch();

    EXPECT_EQ(world->library.folderImportCoordinator().screenshotCounts, (QHash<QUrl, int>{{folderKey(folder("empty")), 0}}));
    EXPECT_TRUE(lifecycleLines().contains(QStringLiteral("No assets found in saved folders")));
    EXPECT_EQ(handOvers(), (QStringList{QStringLiteral("appLaunched"), QStringLiteral("startPhotosAtLaunch")}));
    EXPECT_EQ(world->sessionPhases(),
              (std::vector<LaunchPhase>{LaunchPhase::catalogBegin, LaunchPhase::catalogEnd, LaunchPhase::folderEnumerationEnd,
                                        LaunchPhase::foldersEnd, LaunchPhase::photosEnd, LaunchPhase::sharedLaunchEnd}));
}

// The flag is read inside savedFoldersChanged, that is, while the restore takes place. It must be
// true then and back at its former value afterwards. Starting once from false and once from true
// tells putting it back apart from simply clearing it.
TEST_F(LibrarySessionTest, LaunchRestoresTheSavedFoldersWithTheirInitialCountsDeferred) {
    for (const bool deferredBefore : {false, true}) {
        SCOPED_TRACE(deferredBefore ? "deferred before" : "not deferred before");
        const auto world = makeWorld(deferredBefore ? QStringLiteral("deferred") : QStringLiteral("counting"));
        sources::FolderImportCoordinator& coordinator = world->library.folderImportCoordinator();
        coordinator.defersInitialCounts = deferredBefore;
        // Only the bookmark is stored: the launch's restore brings the folder back.
        world->settings->setDataList(ScreenshotLibrary::savedFolderBookmarksKey,
                                     {BookmarkHelper::folderBookmarkData(folder("shots"))});
        std::vector<bool> deferredWhileLoading;
        // Connected after the bookmark is stored and before the launch, so the one recorded entry
        // comes from the launch's restore.
        QObject::connect(&world->library, &ScreenshotLibrary::savedFoldersChanged, &world->library,
                         [&] { deferredWhileLoading.push_back(coordinator.defersInitialCounts); });
        world->launch();

        EXPECT_EQ(deferredWhileLoading, std::vector<bool>{true});
        EXPECT_EQ(coordinator.defersInitialCounts, deferredBefore);
        EXPECT_EQ(world->library.assets().size(), 2u);
    }
}

// The failure is recorded before the launch, which then sorts the two files: a2 goes to the
// ineligible set and a1 to the discovered one. The checkpoint puts the machine into a resume, so
// that these sets are filled.
TEST_F(LibrarySessionTest, PermanentlyFailedFilesDoNotCountTowardTheResume) {
    const auto world = makeWorld(QStringLiteral("failed"));
    world->save({folder("shots")});
    world->rig.persistence->checkpoint = processing::ActiveProcessingCheckpoint::begin(QDateTime::currentDateTimeUtc());
    const library::CustomAsset broken(QUrl::fromLocalFile(shot("shots/a2.png")));
    blockingWait(world->stack.failureRegistry->recordPermanentFailure(broken));
    world->launch();

    EXPECT_EQ(world->rig.machine.resumeIneligibleAssetIDs(), QSet<QString>{shot("shots/a2.png")});
    EXPECT_EQ(world->rig.machine.resumeDiscoveredAssetIDs(), QSet<QString>{shot("shots/a1.png")});
    // They are still part of the library.
    EXPECT_EQ(world->library.assets().size(), 2u);
}

// The number of Desktop fetches in the log shows how often the sources really started: two calls
// in a row give 1, and a further call after prepareForReset() gives 2.
TEST_F(LibrarySessionTest, SourcesStartOnceUntilAReset) {
    const auto world = makeWorld(QStringLiteral("sources"));
    const auto desktopScans = [&] { return logMessages().count(QStringLiteral("fetchDesktopScreenshots() called")); };
    EXPECT_FALSE(world->session.hasStartedSources());

    world->session.startSourcesIfNeeded();
    world->session.startSourcesIfNeeded();
    EXPECT_TRUE(world->session.hasStartedSources());
    EXPECT_EQ(desktopScans(), 1);
    EXPECT_TRUE(world->library.handOff().isStarted());

    world->session.prepareForReset();
    EXPECT_FALSE(world->session.hasStartedSources());
    world->session.startSourcesIfNeeded();
    EXPECT_TRUE(world->session.hasStartedSources());
    EXPECT_EQ(desktopScans(), 2);
}

// The journal must show the library cleared first, then the machine, then the three search engine
// calls. The launch and the fingerprint come before the reset so that there is something to clear,
// and with it a change signal to record.
TEST_F(LibrarySessionTest, ResetClearsTheLibraryAndThenTheSearchEngineInOrder) {
    const auto world = makeWorld(QStringLiteral("reset"));
    world->save({folder("shots")});
    world->launch();
    world->session.startSourcesIfNeeded();
    world->library.setCurrentAssetFingerprint(QStringLiteral("fingerprint"));
    const QUuid tokenBefore = world->rig.machine.resetPersistenceBarrierTaskToken();
    // A reset announces the machine's cleared resume sets whatever they held.
    QObject::connect(&world->rig.machine, &processing::ScreenshotStateMachine::resumeIneligibleAssetIDsChanged,
                     &world->rig.machine, [&] { world->journal << QStringLiteral("machine reset"); });
    // Drops what the launch and the start of the sources wrote, so the entries compared below stem
    // from the reset.
    world->journal.clear();
    const qsizetype linesBefore = lifecycleLines().size();

    world->session.prepareForReset();

    const QStringList ordered{QStringLiteral("assets 0"),           QStringLiteral("fingerprint"),
                              QStringLiteral("savedFolders 0"),     QStringLiteral("machine reset"),
                              QStringLiteral("resetMetadataCache"), QStringLiteral("resetRetrievalCoordinator"),
                              QStringLiteral("resetCorpusIndex")};
    QStringList seen = world->journal;
    // Entries outside the expected list are removed, but expected ones are kept with their
    // repeats, so a step done twice or out of order still fails the comparison.
    seen.erase(std::remove_if(seen.begin(), seen.end(), [&](const QString& entry) { return !ordered.contains(entry); }),
               seen.end());
    EXPECT_EQ(seen, ordered);
    QStringList sessionLines = lifecycleLines().mid(linesBefore).filter(QStringLiteral("LibrarySession: "));
    EXPECT_EQ(sessionLines, (QStringList{QStringLiteral("LibrarySession: Preparing in-memory library state for reset"),
                                         QStringLiteral("LibrarySession: Clearing loaded assets"),
                                         QStringLiteral("LibrarySession: Clearing folder selection state"),
                                         QStringLiteral("LibrarySession: Resetting state machine"),
                                         QStringLiteral("LibrarySession: Resetting search engine"),
                                         QStringLiteral("LibrarySession: In-memory reset preparation complete")}));
    EXPECT_TRUE(world->library.assets().isEmpty());
    EXPECT_TRUE(world->library.currentAssetFingerprint().isEmpty());
    EXPECT_TRUE(world->library.savedFolders().isEmpty());
    EXPECT_NE(world->rig.machine.resetPersistenceBarrierTaskToken(), tokenBefore);
    EXPECT_FALSE(world->session.hasStartedSources());
    // With the epoch gone as well, the session holds none from before the reset under which it
    // could save a page.
    EXPECT_FALSE(world->session.presentationEpoch().has_value());
}

} // namespace
} // namespace glimmerdeck::sources
