/*
 * Drives a LibrarySession over real library, state machine, cache and failure registry objects,
 * with the search engine replaced by a fake that hands out prepared hits and records the requests
 * it gets. The fixture builds these objects from the rig upwards and releases the session first.
 * Tests put an asset's processing state in one of several places (ledger, marker table, work
 * queues, failure registry), then compare the coverage computed from them. Search tests fill the
 * fake's hit lists, call the session, and check both the result and the recorded request.
 * Coroutines are run to their end with blockingWait, except for one snapshot that is held halfway
 * at a gate.
 */
#include "core/AsyncKit.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "processing/PersistentCustomAssetFailureRegistry.h"
#include "sources/IngestionCoordinator.h"
#include "sources/LibrarySession.h"
#include "sources/LiveProcessedAssetCatalog.h"
#include "sources/ScreenshotLibrary.h"
#include "support/processing/StateMachineRig.h"

#include "support/sources/FakeLibrarySearchEngine.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck::sources {
namespace {

using glimmerdeck::processing::test::fileShot;
using glimmerdeck::processing::test::photoShot;
using glimmerdeck::processing::test::StateMachineRigTest;
using glimmerdeck::test::TestGate;
using library::ScreenshotSource;
using library::ScreenshotSourceSet;

// Pins the time zone to UTC, so dates and the fingerprints made from them do not depend on the
// machine that runs the tests. The argument is in milliseconds: at(1'700'000'123'900) lies 900 ms
// after second 1700000123.
QDateTime at(qint64 msecsSince1970) { return QDateTime::fromMSecsSinceEpoch(msecsSince1970, QTimeZone::utc()); }

// A missing created date is a case of its own: coverage still counts such an asset, but it adds
// nothing to the date range.
ScreenshotSource photoAsset(const QString& localIdentifier, std::optional<QDateTime> created, qint64 width, qint64 height) {
    return ScreenshotSource(library::PhotosAsset{localIdentifier, std::move(created), width, height});
}

// The path is only a name, and nothing is written to disk here. Tests that need an existing file
// use failedFile instead.
ScreenshotSource fileCreated(const QString& name, const QDateTime& created) {
    const QString path = QStringLiteral("/shots/") + name;
    return ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), created, std::nullopt, std::nullopt));
}

// Appends in argument order, which matters because several tests compare ids as ordered lists.
ScreenshotSourceSet setOf(std::initializer_list<ScreenshotSource> assets) {
    ScreenshotSourceSet set;
    for (const ScreenshotSource& asset : assets) set.append(asset);
    return set;
}

QStringList assetIDsOf(const ScreenshotSourceSet& assets) { return processing::test::idsOf(assets); }

// The processed markers of a real cache store; the next read can be held at a gate.
class HoldableCatalog final : public sources::ProcessedAssetCataloging {
public:
    explicit HoldableCatalog(std::shared_ptr<sources::ProcessedAssetCataloging> store) : m_store(std::move(store)) {}
    // The exchange empties the member before waiting, so one gate holds one read and later reads
    // go straight through. The local copy keeps the gate alive while the coroutine is suspended.
    // The store is read only after the gate opens, so markers written in the meantime would be
    // seen.
    QCoro::Task<QSet<QString>> processedAssetIDs() override {
        if (auto held = std::exchange(gate, nullptr)) co_await held->pass();
        co_return co_await m_store->processedAssetIDs();
    }
    // Null lets reads pass. A test must keep its own pointer to open the gate, since the read
    // takes this one away.
    std::shared_ptr<TestGate> gate;

private:
    std::shared_ptr<sources::ProcessedAssetCataloging> m_store;
};

// A session over a real state machine (its ledger loaded by startup reconciliation), a real cache
// store behind the processed-asset catalog, a real failure registry on its own settings file and the
// real screenshot library; the search engine is a plain fake.
class LibrarySessionLibraryAccessTest : public StateMachineRigTest {
protected:
    // The base SetUp has to run first because it creates the rig, whose clock and machine are used
    // below. From there each object is built after the ones it is given by reference.
    void SetUp() override {
        StateMachineRigTest::SetUp();
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults-session.ini")));
        registry = std::make_shared<processing::PersistentCustomAssetFailureRegistry>(*settings, rig->clock);
        cache = std::make_unique<library::SQLiteCacheService>(path(QStringLiteral("cache/screenshot_cache.sqlite")));
        // The query service reads the same cache that markProcessedInStore writes to, so a marker
        // set by a test reaches the session through the catalog.
        catalog = std::make_shared<HoldableCatalog>(std::make_shared<sources::LiveProcessedAssetCatalog>(
            std::make_shared<library::QueryService>(*cache, library::QueryService::Services{})));
        sources::ScreenshotLibrary::Dependencies libraryDependencies;
        libraryDependencies.settings = settings;
        libraryDependencies.clock = rig->clock;
        screenshotLibrary = std::make_unique<sources::ScreenshotLibrary>(&rig->machine, libraryDependencies);
        sources::IngestionCoordinator::Dependencies ingestionDependencies;
        ingestionDependencies.settings = settings;
        ingestion = std::make_unique<sources::IngestionCoordinator>(*screenshotLibrary, ingestionDependencies);
        LibrarySession::Dependencies dependencies;
        dependencies.processedAssets = catalog;
        dependencies.failureRegistry = registry;
        dependencies.settings = settings;
        session = std::make_unique<LibrarySession>(*screenshotLibrary, rig->machine, engine, *ingestion, dependencies);
    }
    // Releases in reverse order of construction: the session was handed references to the library,
    // the machine and the coordinator, and the catalog reads from the cache. The base TearDown
    // comes last because the machine belongs to the rig.
    void TearDown() override {
        session.reset();
        ingestion.reset();
        screenshotLibrary.reset();
        catalog.reset();
        cache.reset();
        StateMachineRigTest::TearDown();
    }

    // Startup reconciliation fills the ledger: `processed` as processed, and the metadata fingerprints
    // recorded for some of them.
    void loadLedger(const QSet<QString>& processed, const QHash<QString, QString>& metadataFingerprints) {
        // Every processed id goes into both id sets of the fake startup snapshot, so
        // reconciliation finds the two in agreement.
        rig->catalog->snapshot.sqliteCatalogsAvailable = true;
        rig->catalog->snapshot.queryIDs = processed;
        rig->catalog->snapshot.fingerprintIDs = processed;
        rig->stores->metadataFingerprints = metadataFingerprints;
        blockingWait(rig->machine.reconcileStartupState());
        // These checks make sure the ledger really holds the intended state, so a later wrong
        // count cannot come from a failed setup. ASSERT_EQ needs a function returning void, which
        // is why this helper returns nothing.
        ASSERT_EQ(ledger().processedAssetIDs, processed);
        // Iterating a QHash yields its values, so this compares the fingerprints alone. The ids
        // they were recorded under are not part of the known set.
        ASSERT_EQ(ledger().knownMetadataFingerprints, QSet<QString>(metadataFingerprints.cbegin(), metadataFingerprints.cend()));
    }
    void markProcessedInStore(const ScreenshotSource& asset) {
        // Waits for the write to finish, so the marker is in place before the next coverage call.
        // The ledger is left untouched, which lets a test tell the two sources of "processed"
        // apart.
        blockingWait(cache->setString(library::QueryService::markerData, asset.id(), library::QueryService::markerTable));
    }
    // A real file on disk that processing gave up on for good.
    ScreenshotSource failedFile(const QString& name) {
        QDir().mkpath(path(QStringLiteral("files")));
        QFile file(path(QStringLiteral("files/") + name));
        // EXPECT rather than ASSERT, because this function returns a value.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not an image");
        file.close();
        // Built after the file is written and closed, so the asset describes the finished file.
        // The same asset is recorded in the registry and returned, so the two match.
        const library::CustomAsset asset(QUrl::fromLocalFile(file.fileName()));
        blockingWait(registry->recordPermanentFailure(asset));
        return ScreenshotSource(asset);
    }
    AssistantLibraryCoverage coverageOf(const ScreenshotSourceSet& assets) { return blockingWait(session->coverage(assets)); }

    std::unique_ptr<sources::ScreenshotLibrary> screenshotLibrary;
    sources::rigs::FakeLibrarySearchEngine engine;
    // Declared before the registry, which was given a reference to it: members are destroyed in
    // reverse order, so the settings outlive the registry.
    std::shared_ptr<Settings> settings;
    std::shared_ptr<processing::PersistentCustomAssetFailureRegistry> registry;
    std::unique_ptr<library::SQLiteCacheService> cache;
    std::shared_ptr<HoldableCatalog> catalog;
    std::unique_ptr<sources::IngestionCoordinator> ingestion;
    std::unique_ptr<LibrarySession> session;
};

TEST_F(LibrarySessionLibraryAccessTest, CoverageCountsProcessedAndPermanentlyFailedScreenshotsApart) {
    // The three outcomes exclude each other: an asset that is both processed and failed counts as
    // processed, and one that is waiting or running counts as neither.
    enum class Counted { processed, failed, neither };
    struct Row {
        const char* name;
        ScreenshotSource asset;
        Counted counted;
    };
    const ScreenshotSource failedButProcessed = failedFile(QStringLiteral("healed.png"));
    // The setup below picks rows by index (0 to 3, 8 and 12 to 14), so a new row belongs at the
    // end, or those indexes must move with it. The totals further down change with it too.
    const std::vector<Row> rows = {
        {"file processed through the ledger", fileShot(QStringLiteral("ledger.png")), Counted::processed},
        {"Photos processed through the ledger", photoAsset(QStringLiteral("L1"), at(1'650'000'000'000), 100, 200), Counted::processed},
        {"file processed through the catalog", fileCreated(QStringLiteral("catalog.png"), at(1'900'000'000'000)), Counted::processed},
        {"Photos processed through the catalog", photoAsset(QStringLiteral("C1"), std::nullopt, 1, 1), Counted::processed},
        {"Photos under a new identifier, fingerprint 1700000000_1179x2556",
         photoAsset(QStringLiteral("NEW1"), at(1'700'000'000'000), 1179, 2556), Counted::processed},
        {"fraction of a second dropped from the fingerprint", photoAsset(QStringLiteral("NEW2"), at(1'700'000'123'900), 1179, 2556),
         Counted::processed},
        {"dateless Photos known as unknown_640x480", photoAsset(QStringLiteral("NEW3"), std::nullopt, 640, 480), Counted::processed},
        {"other height: another fingerprint", photoAsset(QStringLiteral("NEW4"), at(1'700'000'000'000), 1179, 2557), Counted::neither},
        {"failed file", failedFile(QStringLiteral("broken.png")), Counted::failed},
        {"failed file that is also processed", failedButProcessed, Counted::processed},
        {"unknown file", fileCreated(QStringLiteral("plain.png"), at(1'500'000'000'000)), Counted::neither},
        {"unknown Photos", photoAsset(QStringLiteral("P1"), at(1'800'000'000'000), 10, 10), Counted::neither},
        {"marked, queued again for its vectors", fileShot(QStringLiteral("requeued.png")), Counted::neither},
        {"marked, in a run again", fileShot(QStringLiteral("running.png")), Counted::neither},
        {"Photos processing gave up on", photoAsset(QStringLiteral("B1"), at(1'660'000'000'000), 10, 10), Counted::failed},
    };
    // The OLD ids are not among the rows, so NEW1 to NEW3 can only match by fingerprint, which is
    // whole seconds, then width x height. NEW2 was created at 1700000123.9 s and so gives
    // 1700000123_1179x2556, while a missing date gives "unknown". NEW4 gives 1700000000_1179x2557,
    // which nobody recorded.
    loadLedger({rows[0].asset.id(), rows[1].asset.id(), failedButProcessed.id(), QStringLiteral("photos://OLD1"),
                QStringLiteral("photos://OLD2"), QStringLiteral("photos://OLD3")},
               {{QStringLiteral("photos://OLD1"), QStringLiteral("1700000000_1179x2556")},
                {QStringLiteral("photos://OLD2"), QStringLiteral("1700000123_1179x2556")},
                {QStringLiteral("photos://OLD3"), QStringLiteral("unknown_640x480")}});
    // Rows 2 and 3 are marked in the store only, so they show that the catalog alone is enough to
    // count as processed.
    markProcessedInStore(rows[2].asset);
    markProcessedInStore(rows[3].asset);
    markProcessedInStore(rows[12].asset);
    // The marker from the line above would make this asset processed. Its place in the pending
    // queue overrides that.
    rig->machine.workLedger().pendingAssets.append(rows[12].asset);
    markProcessedInStore(rows[13].asset);
    // Here the id alone is enough to override the marker. The asset is not added to the pending
    // queue.
    rig->machine.workLedger().pendingOrProcessingIDs.insert(rows[13].asset.id());
    // The block is stored with the asset's own current revision token, so it applies to the asset
    // as it is now. Photos assets fail through this table, whereas files fail through the
    // registry.
    rig->machine.workLedger().blockedPhotosRevisions.insert(rows[14].asset.id(), rows[14].asset.photosAsset()->revisionToken());
    // Each loading-state call changes a single field. All of this is set before the first coverage
    // call because coverage copies it into its result.
    screenshotLibrary->setPhotosLibraryEnabled(true);
    screenshotLibrary->setPhotosLoadingState(sources::PhotosLoadingChange::setLoadedAll(true));
    screenshotLibrary->setPhotosLoadingState(sources::PhotosLoadingChange::setCanLoadMore(false));
    screenshotLibrary->setPhotosLoadingState(sources::PhotosLoadingChange::setInitialLoad(false));
    screenshotLibrary->setPhotosLoadedDays(30);

    ScreenshotSourceSet all;
    for (const Row& row : rows) {
        // Each row is first counted alone, so a failure names the row that caused it. The library
        // itself is never filled in this test: coverage counts the set it is given.
        const AssistantLibraryCoverage one = coverageOf(setOf({row.asset}));
        EXPECT_EQ(one.totalLoadedCount, 1) << row.name;
        EXPECT_EQ(one.processedLoadedCount, row.counted == Counted::processed ? 1 : 0) << row.name;
        EXPECT_EQ(one.failedLoadedCount, row.counted == Counted::failed ? 1 : 0) << row.name;
        EXPECT_EQ(one.photosLoadedCount, row.asset.photosAsset() ? 1 : 0) << row.name;
        all.append(row.asset);
    }

    // The totals follow from the rows: 0 to 6 and 9 are processed (8), 8 and 14 failed (2), and
    // the other five are neither. Photos assets are rows 1, 3 to 7, 11 and 14 (8).
    AssistantLibraryCoverage expected;
    expected.photosLibraryEnabled = true;
    expected.totalLoadedCount = 15;
    expected.processedLoadedCount = 8;
    expected.photosLoadedCount = 8;
    expected.hasLoadedAllPhotos = true;
    expected.canLoadMorePhotos = false;
    expected.isInitialPhotosLoad = false;
    expected.photosLoadedDays = 30;
    // Photos dates only: the files' earlier and later dates do not count.
    expected.earliestLoadedPhotoDate = at(1'650'000'000'000);
    // Comes from row 11. The file dated 1'900'000'000'000 would be later and the one dated
    // 1'500'000'000'000 earlier than the first Photos date, so counting files would shift both
    // ends.
    expected.latestLoadedPhotoDate = at(1'800'000'000'000);
    expected.failedLoadedCount = 2;
    // healed.png is absent because processed wins over failed here. The registry query below has
    // no such rule: it does report healed.png, and it leaves out the blocked Photos asset, which
    // the registry does not hold.
    expected.failedAssetIDs = {rows[8].asset.id(), rows[14].asset.id()};
    EXPECT_EQ(coverageOf(all), expected);

    // Files only, each asked of the registry.
    EXPECT_EQ(blockingWait(session->permanentlyFailedAssetIDs(all)), (QSet<QString>{rows[8].asset.id(), failedButProcessed.id()}));
}

TEST_F(LibrarySessionLibraryAccessTest, CoverageOfNothingCountsNothingButStillReadsThePhotosState) {
    screenshotLibrary->setPhotosLibraryEnabled(false);
    screenshotLibrary->setPhotosLoadingState(sources::PhotosLoadingChange::setLoadedAll(false));
    screenshotLibrary->setPhotosLoadingState(sources::PhotosLoadingChange::setCanLoadMore(true));
    screenshotLibrary->setPhotosLoadingState(sources::PhotosLoadingChange::setInitialLoad(true));
    screenshotLibrary->setPhotosLoadedDays(7);

    // The counts, the disabled library and the not-yet-loaded flag stay at their defaults, which
    // equal the false values set above.
    AssistantLibraryCoverage expected;
    expected.canLoadMorePhotos = true;
    expected.isInitialPhotosLoad = true;
    expected.photosLoadedDays = 7;
    EXPECT_EQ(coverageOf(ScreenshotSourceSet()), expected); // both dates absent
}

// The snapshot is the library and its state as they were when it was asked for, even when the
// library changes while the processed markers are read.
TEST_F(LibrarySessionLibraryAccessTest, SnapshotReadsTheLibraryAndTheLedgerBeforeItWaits) {
    // One asset for each case: a is processed through the ledger, b only through a store marker,
    // and c not at all.
    const ScreenshotSource a = fileShot(QStringLiteral("a.png"));
    const ScreenshotSource b = photoAsset(QStringLiteral("B"), at(1'700'000'000'000), 10, 20);
    const ScreenshotSource c = fileShot(QStringLiteral("c.png"));
    loadLedger({a.id()}, {});
    markProcessedInStore(b);
    screenshotLibrary->setAssets(setOf({a, b, c}));
    screenshotLibrary->setPhotosLibraryEnabled(true);
    screenshotLibrary->setPhotosLoadedDays(3);

    catalog->gate = std::make_shared<TestGate>();
    // This copy must be taken before the snapshot starts, because the read empties catalog->gate.
    const std::shared_ptr<TestGate> gate = catalog->gate;
    // The task starts running at once and stops at the first real wait, which is the gate inside
    // the catalog read.
    auto snapshotTask = session->librarySnapshot();
    // One waiter proves that the snapshot has got as far as the marker read. Without this check
    // the changes below might simply come too early and prove nothing.
    ASSERT_EQ(gate->waiterCount(), 1u);
    // While the markers are read, the library, the Photos state and the ledger all change.
    screenshotLibrary->updateAssets(setOf({fileShot(QStringLiteral("late.png"))}));
    screenshotLibrary->setPhotosLibraryEnabled(false);
    screenshotLibrary->setPhotosLoadedDays(9);
    screenshotLibrary->setPhotosLoadingState(sources::PhotosLoadingChange::setLoadedAll(true));
    // If the ledger were read after the wait, c would count as processed and the total would be 3
    // instead of 2.
    rig->ledger->processedAssetIDs.insert(c.id());
    rig->ledger->processedAssetIDs.insert(QStringLiteral("/shots/late.png"));
    gate->open();
    const sources::LibrarySnapshot snapshot = blockingWait(std::move(snapshotTask));

    EXPECT_EQ(assetIDsOf(snapshot.assets), (QStringList{a.id(), b.id(), c.id()}));
    AssistantLibraryCoverage expected;
    expected.photosLibraryEnabled = true;
    expected.totalLoadedCount = 3;
    // a from the ledger as it stood before the wait, and b from the marker read after it.
    expected.processedLoadedCount = 2;
    expected.photosLoadedCount = 1;
    // No call in this test sets this field, so it shows the library's starting value.
    expected.isInitialPhotosLoad = true;
    expected.photosLoadedDays = 3;
    expected.earliestLoadedPhotoDate = at(1'700'000'000'000);
    expected.latestLoadedPhotoDate = at(1'700'000'000'000);
    EXPECT_EQ(snapshot.coverage, expected);
}

// The number asked for is the larger of 4 x limit and 15: limit 3 gives 12, raised to 15, and
// limit 4 gives 16, the first value above the floor.
TEST_F(LibrarySessionLibraryAccessTest, VisualMatchesAskForFourTimesTheLimitAndAtLeastFifteen) {
    struct Row {
        int limit;
        int asked;
    };
    ScreenshotSourceSet library;
    // Fifty hits are more than the largest request of 40, so the hits never run short and each
    // result has to be cut to its limit.
    for (int i = 0; i < 50; ++i) library.append(fileShot(QStringLiteral("%1.png").arg(i)));
    screenshotLibrary->setAssets(library);
    engine.visualHits = library;
    for (const Row& row : {Row{1, 15}, Row{3, 15}, Row{4, 16}, Row{10, 40}}) {
        // Cleared for each row, so that entry 0 belongs to the current call.
        engine.visualRequests.clear();
        const ScreenshotSourceSet matches = blockingWait(session->visualMatches(QStringLiteral("red car"), row.limit, std::nullopt));
        ASSERT_EQ(engine.visualRequests.size(), 1u) << row.limit;
        EXPECT_EQ(engine.visualRequests[0].query, QStringLiteral("red car"));
        EXPECT_EQ(engine.visualRequests[0].limit, row.asked) << row.limit;
        EXPECT_EQ(assetIDsOf(matches), assetIDsOf(library).mid(0, row.limit)) << row.limit;
    }
}

TEST_F(LibrarySessionLibraryAccessTest, VisualMatchesKeepTheHitsInScopeByIdInHitOrderUpToTheLimit) {
    const ScreenshotSource a = fileShot(QStringLiteral("a.png"));
    const ScreenshotSource b = fileShot(QStringLiteral("b.png"), 10);
    // Same path and therefore the same id as b, but a different second argument, so the two stand
    // for one file in two states.
    const ScreenshotSource bRewritten = fileShot(QStringLiteral("b.png"), 20);
    const ScreenshotSource c = photoShot(QStringLiteral("C"));
    const ScreenshotSource d = photoShot(QStringLiteral("D"));
    const ScreenshotSource e = fileShot(QStringLiteral("e.png"));
    // Not in the library, yet among the hits and in the first scope. It must be kept there and
    // dropped when no scope is given.
    const ScreenshotSource notLoaded = photoShot(QStringLiteral("F"));
    screenshotLibrary->setAssets(setOf({a, b, c, d, e}));
    engine.visualHits = setOf({a, bRewritten, c, d, notLoaded, e});

    // The scope, not the library, decides; a hit matches its scope entry by id alone.
    const ScreenshotSourceSet scoped =
        blockingWait(session->visualMatches(QStringLiteral("chart"), 3, setOf({e, d, notLoaded, b})));
    // Going through the hits: a is out of scope, b is kept, c is out, d and F are kept. That
    // reaches the limit of 3, so e is cut although it is in scope. The order is that of the hits,
    // not of the scope.
    EXPECT_EQ(scoped.size(), 3u);
    EXPECT_EQ(assetIDsOf(scoped), (QStringList{b.id(), d.id(), notLoaded.id()}));
    EXPECT_TRUE(scoped.contains(bRewritten)); // the hit itself is returned

    // Without a scope, every loaded screenshot.
    const ScreenshotSourceSet unscoped = blockingWait(session->visualMatches(QStringLiteral("chart"), 10, std::nullopt));
    // F is dropped because it is not loaded. The five that remain are below the limit of 10, so
    // nothing is cut.
    EXPECT_EQ(assetIDsOf(unscoped), (QStringList{a.id(), b.id(), c.id(), d.id(), e.id()}));
    EXPECT_EQ(engine.visualRequests.back().limit, 40);
}

TEST_F(LibrarySessionLibraryAccessTest, AnEmptyQueryOrALimitBelowOneSearchesNothing) {
    struct Row {
        QString query;
        int limit;
    };
    screenshotLibrary->setAssets(setOf({fileShot(QStringLiteral("a.png"))}));
    // The engine has a hit ready for each kind of search, so an empty result cannot come from an
    // engine with nothing to offer.
    engine.visualHits = screenshotLibrary->assets();
    engine.semanticHits = {{screenshotLibrary->assets()[0], 0.5f}};
    engine.lexicalHits = {library::SearchResult{screenshotLibrary->assets()[0], std::nullopt, std::nullopt, std::nullopt}};
    // The first row has an empty query with a valid limit, the other two a valid query with a
    // limit of zero or below, so each condition is tested on its own.
    for (const Row& row : {Row{QString(), 5}, Row{QStringLiteral("q"), 0}, Row{QStringLiteral("q"), -1}}) {
        EXPECT_TRUE(blockingWait(session->visualMatches(row.query, row.limit, std::nullopt)).isEmpty()) << row.limit;
        EXPECT_TRUE(blockingWait(session->semanticSearch(row.query, row.limit, std::nullopt)).isEmpty()) << row.limit;
        EXPECT_TRUE(blockingWait(session->lexicalSearch(row.query, std::nullopt, row.limit)).isEmpty()) << row.limit;
    }
    // Empty results alone could also come from trimming the hits afterwards. An empty journal
    // shows that the engine was not called at all.
    EXPECT_TRUE(engine.journal.isEmpty()) << engine.journal.join(QStringLiteral(", ")).toStdString();
}

TEST_F(LibrarySessionLibraryAccessTest, SemanticAndLexicalSearchesRunOverTheScopeOrEveryLoadedScreenshot) {
    const ScreenshotSource a = fileShot(QStringLiteral("a.png"));
    const ScreenshotSource b = photoShot(QStringLiteral("B"));
    const ScreenshotSource c = fileShot(QStringLiteral("c.png"));
    screenshotLibrary->setAssets(setOf({a, b, c}));
    // Neither in library order nor fully scored, so the comparison below shows that hits come back
    // in the engine's order and a missing score stays missing.
    engine.semanticHits = {{c, 0.25f}, {a, std::nullopt}};
    engine.lexicalHits = {library::SearchResult{b, QStringLiteral("invoice"), std::nullopt, std::nullopt, 0.5, 2}};

    const auto semantic = blockingWait(session->semanticSearch(QStringLiteral("invoice"), 7, std::nullopt));
    EXPECT_EQ(semantic, engine.semanticHits);
    const auto lexical = blockingWait(session->lexicalSearch(QStringLiteral("invoice"), std::nullopt, 9));
    ASSERT_EQ(lexical.size(), 1);
    EXPECT_EQ(lexical[0].asset, b);
    EXPECT_EQ(lexical[0].lexicalTier, 2);

    // The results are ignored, as only the recorded requests matter here. The scope lists c before
    // a, the reverse of the library, so the requests reveal which order was passed on.
    blockingWait(session->semanticSearch(QStringLiteral("receipt"), 2, setOf({c, a})));
    blockingWait(session->lexicalSearch(QStringLiteral("receipt"), setOf({c, a}), 4));

    // Stops the test before the entries are indexed if a call did not reach the engine.
    ASSERT_EQ(engine.semanticRequests.size(), 2u);
    EXPECT_EQ(engine.semanticRequests[0].query, QStringLiteral("invoice"));
    // The limit is passed on unchanged, unlike in visual search, which asks for more than it
    // returns.
    EXPECT_EQ(engine.semanticRequests[0].limit, 7);
    EXPECT_EQ(engine.semanticRequests[0].restrictTo, (QList<ScreenshotSource>{a, b, c}));
    EXPECT_EQ(engine.semanticRequests[1].limit, 2);
    EXPECT_EQ(engine.semanticRequests[1].restrictTo, (QList<ScreenshotSource>{c, a}));
    ASSERT_EQ(engine.lexicalRequests.size(), 2u);
    // The lexical engine takes a list of terms, and a query of one word arrives as a list of one.
    EXPECT_EQ(engine.lexicalRequests[0].terms, QStringList{QStringLiteral("invoice")});
    EXPECT_EQ(engine.lexicalRequests[0].assets, (QList<ScreenshotSource>{a, b, c}));
    EXPECT_EQ(engine.lexicalRequests[0].limit, 9);
    EXPECT_EQ(engine.lexicalRequests[1].terms, QStringList{QStringLiteral("receipt")});
    EXPECT_EQ(engine.lexicalRequests[1].assets, (QList<ScreenshotSource>{c, a}));
    EXPECT_EQ(engine.lexicalRequests[1].limit, 4);
}

TEST_F(LibrarySessionLibraryAccessTest, AssetsWithIdsFollowTheIdsSkipUnknownOnesAndRepeatRepeatedOnes) {
    const ScreenshotSource a = fileShot(QStringLiteral("a.png"));
    const ScreenshotSource b = fileShot(QStringLiteral("b.png"), 10);
    const ScreenshotSource c = photoShot(QStringLiteral("C"));
    const ScreenshotSource bRewritten = fileShot(QStringLiteral("b.png"), 20); // same id, later in the library
    screenshotLibrary->setAssets(setOf({a, b, c, bRewritten}));

    // Each requested id is looked up in turn: c, nothing for the missing Photos id, b, nothing for
    // the missing file, then c again. Where two library entries share an id, the earlier one is
    // expected.
    const QList<ScreenshotSource> found = blockingWait(
        session->assetsWithIDs({c.id(), QStringLiteral("photos://missing"), b.id(), QStringLiteral("/shots/gone.png"), c.id()}));
    EXPECT_EQ(found, (QList<ScreenshotSource>{c, b, c}));
    // An empty request gives an empty list, not the whole library, unlike a search without a
    // scope.
    EXPECT_TRUE(blockingWait(session->assetsWithIDs({})).isEmpty());
}

} // namespace
} // namespace glimmerdeck::sources
