/*
 * Tests the search index catalogue over real stores on disk: the SQLite cache, the vector store
 * and the services reading them. The fixture fills the stores with four assets whose records
 * differ, and readable() states the snapshot they must give. Tests then damage one store at a time
 * through a separate connection and change only the affected fields of that expectation. The last
 * test puts the catalogue under a state machine and checks that startup reconciliation repairs a
 * missing marker. Stores must be closed before their files are removed, which is why opening and
 * closing are separate fixture steps.
 */
#include "support/processing/ProcessingFakes.h"
#include "support/processing/StateMachineRig.h"

#include "analysis/OCRTextRecognitionCache.h"
#include "core/AsyncKit.h"
#include "processing/LivePhotosPersister.h"
#include "processing/LiveSearchIndexCatalog.h"
#include "support/LiveProcessingStack.h"
#include "vectors/EmbeddingRecordIds.h"
#include "vectors/VectorStoreDeletion.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace glimmerdeck::processing {
namespace {

using Ids = QSet<QString>;

const QString kFull = QStringLiteral("/pics/full.png");         // every record
const QString kBlank = QStringLiteral("/pics/blank.png");       // blank text and a marker only
const QString kDescribed = QStringLiteral("/pics/described.png"); // a visual description only
const QString kGone = QStringLiteral("/pics/gone.png");         // every record, waiting for its index deletion

// The live catalogue, counting the snapshots it has handed out.
class CountedCatalog final : public SearchIndexCatalogProviding {
public:
    // Keeps only a reference, so the wrapped catalogue must outlive this object.
    explicit CountedCatalog(SearchIndexCatalogProviding& live) : m_live(live) {}
    QCoro::Task<SearchIndexCatalogSnapshot> catalogSnapshot() override {
        SearchIndexCatalogSnapshot snapshot = co_await m_live.catalogSnapshot();
        // Counted after the live read has ended, so whoever waits for a count knows that the
        // snapshot is complete.
        ++snapshots;
        co_return snapshot;
    }
    QCoro::Task<library::PersistentIDCatalogSnapshot> fingerprintCatalogSnapshot() override {
        return m_live.fingerprintCatalogSnapshot();
    }
    QCoro::Task<QSet<QString>> rebuildProcessingMarkers(QStringList assetIds) override {
        return m_live.rebuildProcessingMarkers(std::move(assetIds));
    }
    int snapshots = 0;

private:
    SearchIndexCatalogProviding& m_live;
};

class LiveSearchIndexCatalogTest : public test::ProcessingLogTest {
protected:
    void SetUp() override {
        ProcessingLogTest::SetUp();
        open();
    }
    void TearDown() override {
        close();
        ProcessingLogTest::TearDown();
    }

    // The order follows the dependencies: maintenance works on the stack, and the catalogue on
    // both.
    void open() {
        stack = std::make_unique<fixtures::LiveProcessingStack>(root());
        // The query service is passed as a shared_ptr that aliases an empty owner: it points into
        // the stack but neither counts nor deletes. The stack must therefore stay alive as long as
        // maintenance does.
        maintenance = std::make_unique<library::LibraryMaintenanceService>(
            stack->cache, library::LibraryMaintenanceService::Services{
                              std::make_shared<VectorStoreDeletion>(stack->semanticSearch, stack->store),
                              std::make_shared<OCRTextRecognitionCache>(stack->ocr), stack->captureContext,
                              std::shared_ptr<library::QueryService>(std::shared_ptr<void>(), &stack->query)});
        // The lambda reads siglipResolves whenever it is called, so a test can flip the flag
        // without reopening the stores.
        catalog = std::make_unique<LiveSearchIndexCatalog>(
            std::make_shared<LivePhotosPersister>(stack->cache),
            LiveSearchIndexCatalog::Services{*maintenance, stack->store, stack->ocr, stack->query, stack->semanticSearch,
                                             [this] { return siglipResolves; }});
    }
    // Tears down in reverse order. Resetting an empty pointer does nothing, so calling this twice
    // is harmless.
    void close() {
        catalog.reset();
        maintenance.reset();
        stack.reset();
    }

    // A failed ASSERT only returns from this function, not from the test, so callers check
    // HasFatalFailure() afterwards.
    void fill() {
        for (const QString& id : {kFull, kGone}) {
            ASSERT_TRUE(blockingWait(stack->store.addEmbedding(id, {1.0f, 0.0f, 0.0f, 0.0f}, QStringLiteral("doc"), 0)));
            // Two variants for one asset, yet the catalogue has to list its id once. Both vectors
            // have length 1, as 0.8² + 0.6² = 1.
            ASSERT_TRUE(blockingWait(stack->store.addVisualEmbeddingVariants(
                id, {{QStringLiteral("t0"), {0.8f, 0.0f, 0.6f, 0.0f}}, {QStringLiteral("t1"), {0.0f, 0.8f, 0.6f, 0.0f}}}, 0)));
            blockingWait(stack->ocrTexts->writeText(QStringLiteral("Opening hours"), id));
            blockingWait(stack->cache.setString(library::QueryService::markerData, id, library::QueryService::markerTable));
            blockingWait(stack->cache.recordFingerprint(QStringLiteral("custom://900x150_%1_0123456789abcdef").arg(id.size()), id));
        }
        // Whitespace only: the row counts as recognised text but gives nothing to embed as a
        // document.
        blockingWait(stack->ocrTexts->writeText(QStringLiteral("  \n "), kBlank));
        blockingWait(stack->cache.setString(library::QueryService::markerData, kBlank, library::QueryService::markerTable));
        for (const QString& id : {kDescribed, kGone}) {
            blockingWait(stack->cache.setCodableValue(
                library::LowOCRVisualDescriptionRecord{QStringLiteral("A bar chart"), library::LowOCRVisualDescriptionRecord::currentModelID,
                                                       QStringLiteral("digest:input")},
                id, library::QueryService::descriptionTable));
        }
        // Marked last, once every record of the asset exists, so the catalogue has something to
        // leave out in each store.
        blockingWait(stack->cache.markPendingIndexDeletion(kGone));
        // The vector catalogue refuses to let the tombstoned asset go, so its deletion stays pending.
        executeElsewhere(vectorCatalogue(), "CREATE TRIGGER keep_gone BEFORE DELETE ON records WHEN OLD.record_id LIKE '/pics/gone.png%' "
                                     "BEGIN SELECT RAISE(ABORT, 'kept'); END;");
    }

    QString cachePath() const { return root() + QStringLiteral("/support/screenshot_cache.sqlite"); }
    QString vectorCatalogue() const { return root() + QStringLiteral("/chroma_data/catalogue.sqlite3"); }

    // Every read of the cache table ends in an SQLite error.
    void makeTableUnreadable(const QString& table) {
        // A view takes over the table's name, and its filter overflows on abs() of the smallest
        // 64-bit integer. The term 0 * length(asset_id) ties the filter to each row without
        // changing its value. The error needs at least one row to be evaluated on, so call fill()
        // first; an empty table would just read as empty.
        executeElsewhere(cachePath(), QStringLiteral("ALTER TABLE %1 RENAME TO %1_rows;"
                                              "CREATE VIEW %1 AS SELECT * FROM %1_rows"
                                              " WHERE abs(-9223372036854775807 - 1 + 0 * length(asset_id)) > 0;")
                                   .arg(table)
                                   .toUtf8());
    }

    // The vector collection is gone and cannot be made again, so the store cannot read it.
    void makeCollectionUnreadable(const QString& name) {
        // The stores are shut while the catalogue file is changed, so the reopened ones start from
        // the damaged state rather than from anything held in memory.
        close();
        // The order matters. keep_gone goes first because it would abort the deletion of the
        // tombstoned records, and the collection row goes after the rows that look up its id by
        // name. The refuse trigger then stops the reopened store from creating the collection
        // again.
        executeElsewhere(vectorCatalogue(), QStringLiteral("DROP TRIGGER keep_gone;"
                                                    "DELETE FROM records WHERE collection_id = (SELECT id FROM collections WHERE name = '%1');"
                                                    "DELETE FROM free_labels WHERE collection_id = (SELECT id FROM collections WHERE name = '%1');"
                                                    "DELETE FROM collections WHERE name = '%1';"
                                                    "CREATE TRIGGER refuse BEFORE INSERT ON collections WHEN NEW.name = '%1'"
                                                    " BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                                         .arg(name)
                                         .toUtf8());
        open();
    }

    // Declared in build order, so even without close() the catalogue would be destroyed first and
    // the stack last.
    std::unique_ptr<fixtures::LiveProcessingStack> stack;
    std::unique_ptr<library::LibraryMaintenanceService> maintenance;
    std::unique_ptr<LiveSearchIndexCatalog> catalog;
    bool siglipResolves = true;
};

// The catalogue of the filled stores with nothing damaged.
SearchIndexCatalogSnapshot readable() {
    SearchIndexCatalogSnapshot snapshot;
    snapshot.semanticIDs = {kFull};
    snapshot.visualIDs = {kFull};
    // A blank text still counts as recognised: the asset was read, there was just nothing on it.
    snapshot.ocrIDs = {kFull, kBlank};
    // A document can come from recognised text or from a visual description: kFull has the first,
    // kDescribed the second. The whitespace of kBlank makes none.
    snapshot.semanticDocumentIDs = {kFull, kDescribed};
    // kDescribed has no processed marker, so it is missing here although it has a document.
    snapshot.queryIDs = {kFull, kBlank};
    snapshot.fingerprintIDs = {kFull};
    snapshot.canProcessSemanticEmbeddings = true;
    snapshot.canProcessVisualEmbeddings = true;
    snapshot.semanticCatalogAvailable = true;
    snapshot.visualCatalogAvailable = true;
    snapshot.sqliteCatalogsAvailable = true;
    return snapshot;
}

// Compares field by field, so a failure names the part that differs. A new snapshot field has to
// be added here too, or no test will notice it.
void expectSnapshot(const SearchIndexCatalogSnapshot& actual, const SearchIndexCatalogSnapshot& expected) {
    EXPECT_EQ(actual.semanticIDs, expected.semanticIDs);
    EXPECT_EQ(actual.visualIDs, expected.visualIDs);
    EXPECT_EQ(actual.ocrIDs, expected.ocrIDs);
    EXPECT_EQ(actual.semanticDocumentIDs, expected.semanticDocumentIDs);
    EXPECT_EQ(actual.queryIDs, expected.queryIDs);
    EXPECT_EQ(actual.fingerprintIDs, expected.fingerprintIDs);
    EXPECT_EQ(actual.canProcessSemanticEmbeddings, expected.canProcessSemanticEmbeddings);
    EXPECT_EQ(actual.canProcessVisualEmbeddings, expected.canProcessVisualEmbeddings);
    EXPECT_EQ(actual.semanticCatalogAvailable, expected.semanticCatalogAvailable);
    EXPECT_EQ(actual.visualCatalogAvailable, expected.visualCatalogAvailable);
    EXPECT_EQ(actual.sqliteCatalogsAvailable, expected.sqliteCatalogsAvailable);
}

TEST_F(LiveSearchIndexCatalogTest, EveryCatalogueIsReadAndTheAssetWaitingForDeletionIsInNone) {
    fill();
    // Stops here if the stores were only partly filled, as the comparisons would then fail for the
    // wrong reason.
    ASSERT_FALSE(HasFatalFailure());
    expectSnapshot(blockingWait(catalog->catalogSnapshot()), readable());
    // The deletion was retried and is still pending: every store still holds the asset.
    EXPECT_EQ(blockingWait(stack->cache.readPendingIndexDeletions()), Ids{kGone});
    EXPECT_TRUE(blockingWait(stack->store.hasTextEmbedding(kGone)));
    EXPECT_TRUE(blockingWait(stack->query.isProcessed(kGone)));
    // The fingerprint snapshot on its own does not leave out assets waiting for deletion, unlike
    // fingerprintIDs in the full snapshot.
    EXPECT_EQ(blockingWait(catalog->fingerprintCatalogSnapshot()).ids, (Ids{kFull, kGone}));

    siglipResolves = false;
    EXPECT_FALSE(blockingWait(catalog->catalogSnapshot()).canProcessVisualEmbeddings);
}

TEST_F(LiveSearchIndexCatalogTest, EmptyStoresAreAvailableAndEmpty) {
    SearchIndexCatalogSnapshot empty = readable();
    // Only the id sets are emptied; the flags keep their true values from readable(), since an
    // empty store is still a readable one.
    empty.semanticIDs = empty.visualIDs = empty.ocrIDs = empty.semanticDocumentIDs = empty.queryIDs = empty.fingerprintIDs = {};
    expectSnapshot(blockingWait(catalog->catalogSnapshot()), empty);
    const auto fingerprints = blockingWait(catalog->fingerprintCatalogSnapshot());
    EXPECT_TRUE(fingerprints.isAvailable);
    EXPECT_TRUE(fingerprints.ids.isEmpty());
    EXPECT_TRUE(reportedErrors().isEmpty());
}

// Each catalogue unreadable in turn: only its part of the snapshot is lost, never taken for empty.
TEST_F(LiveSearchIndexCatalogTest, AnUnreadableCatalogueIsUnavailableAndTheOthersStayIntact) {
    // One way to break a store: damage runs on freshly filled stores, and expect edits a copy of
    // readable() to show what may be lost. An empty logLine skips the log check.
    struct Case {
        const char* name;
        std::function<void()> damage;
        std::function<void(SearchIndexCatalogSnapshot&)> expect;
        QString logLine; // part of a line the failure leaves
    };
    // The lambdas only capture the fixture here; the damage is done when the loop below calls
    // them.
    const std::vector<Case> cases = {
        {"pending deletions", [this] { makeTableUnreadable(QStringLiteral("pending_index_deletions")); },
         [](SearchIndexCatalogSnapshot& s) {
             // Nothing is known to wait for deletion, so nothing is left out.
             s.sqliteCatalogsAvailable = false;
             // kGone has every kind of record, so it turns up in all six sets once the list of
             // pending deletions cannot be read.
             s.semanticIDs << kGone;
             s.visualIDs << kGone;
             s.ocrIDs << kGone;
             s.semanticDocumentIDs << kGone;
             s.queryIDs << kGone;
             s.fingerprintIDs << kGone;
         },
         QStringLiteral("Could not load pending index deletions: ")},
        {"recognised text", [this] { makeTableUnreadable(QStringLiteral("ocr_cache")); },
         [](SearchIndexCatalogSnapshot& s) {
             s.sqliteCatalogsAvailable = false;
             s.ocrIDs = {};
             // kFull loses its document because text was its only source, while kDescribed keeps
             // the one from its description.
             s.semanticDocumentIDs = {kDescribed};
         },
         {}},
        {"visual descriptions", [this] { makeTableUnreadable(library::QueryService::descriptionTable); },
         [](SearchIndexCatalogSnapshot& s) {
             s.sqliteCatalogsAvailable = false;
             // The reverse of the previous case: kDescribed drops out and kFull stays through its
             // text.
             s.semanticDocumentIDs = {kFull};
         },
         {}},
        {"processed markers", [this] { makeTableUnreadable(library::QueryService::markerTable); },
         [](SearchIndexCatalogSnapshot& s) {
             s.sqliteCatalogsAvailable = false;
             s.queryIDs = {};
         },
         QStringLiteral("Failed to get processed asset IDs: ")},
        {"fingerprints", [this] { makeTableUnreadable(QStringLiteral("asset_fingerprints")); },
         [](SearchIndexCatalogSnapshot& s) {
             s.sqliteCatalogsAvailable = false;
             s.fingerprintIDs = {};
         },
         QStringLiteral("SQLite: Fingerprint asset catalog unavailable; startup reconciliation deferred")},
        {"text embeddings", [this] { makeCollectionUnreadable(EmbeddingRecordIds::textCollectionName()); },
         [](SearchIndexCatalogSnapshot& s) {
             // The SQLite flag stays true, as the vector collections are judged apart from the
             // cache tables, and the visual flag is not touched either.
             s.semanticCatalogAvailable = false;
             s.semanticIDs = {};
         },
         QStringLiteral("existingIDs error: ")},
        {"SigLIP 2 embeddings",
         [this] { makeCollectionUnreadable(EmbeddingRecordIds::visualCollectionName); },
         [](SearchIndexCatalogSnapshot& s) {
             s.visualCatalogAvailable = false;
             s.visualIDs = {};
         },
         QStringLiteral("existingVisualEmbeddingIDs error: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from new files, since damage such as a renamed table would otherwise
        // carry over to the next. The stores are closed first so that no open database sits in the
        // directories being removed.
        close();
        ASSERT_TRUE(QDir(root() + QStringLiteral("/support")).removeRecursively());
        ASSERT_TRUE(QDir(root() + QStringLiteral("/chroma_data")).removeRecursively());
        open();
        fill();
        ASSERT_FALSE(HasFatalFailure());
        c.damage();
        ASSERT_FALSE(HasFatalFailure());

        // Taken after the damage, because breaking a collection reopens the stores and may log
        // lines of its own.
        const qsizetype before = logMessages().size();
        SearchIndexCatalogSnapshot expected = readable();
        c.expect(expected);
        expectSnapshot(blockingWait(catalog->catalogSnapshot()), expected);
        if (!c.logLine.isEmpty()) {
            const QStringList lines = logMessages().mid(before);
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return line.contains(c.logLine); }))
                << lines.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// Startup reconciliation over the real stores: a screenshot indexed in full but for its processed
// marker gets the marker back from its cached text, and the Photos screenshot's metadata fingerprint
// is read from the cache database.
TEST_F(LiveSearchIndexCatalogTest, StartupReconciliationRebuildsAMissingMarkerFromTheCachedText) {
    // Gets embeddings, text and a fingerprint below, but no marker; the photo gets all four, so
    // only this asset needs repair.
    const QString repaired = QStringLiteral("/pics/repaired.png");
    const QString photo = QStringLiteral("photos://P1/L0/001");
    fill();
    ASSERT_FALSE(HasFatalFailure());
    for (const QString& id : {repaired, photo}) {
        ASSERT_TRUE(blockingWait(stack->store.addEmbedding(id, {0.0f, 1.0f, 0.0f, 0.0f}, QStringLiteral("doc"), 0)));
        ASSERT_TRUE(blockingWait(stack->store.addVisualEmbeddingVariants(id, {{QStringLiteral("t0"), {0.0f, 0.0f, 1.0f, 0.0f}}}, 0)));
        blockingWait(stack->ocrTexts->writeText(QStringLiteral("Invoice total"), id));
    }
    blockingWait(stack->cache.recordFingerprint(QStringLiteral("custom://900x150_7_0123456789abcdef"), repaired));
    // Three parts joined by underscores; the ledger is expected to keep only the first two,
    // 1718000000_2880x1800.
    blockingWait(stack->cache.recordFingerprint(QStringLiteral("1718000000_2880x1800_00ff13a7c0e1f0f8"), photo));
    blockingWait(stack->cache.setString(library::QueryService::markerData, photo, library::QueryService::markerTable));
    // Makes sure the marker really is missing, so that finding it later proves the repair.
    ASSERT_FALSE(blockingWait(stack->query.isProcessed(repaired)));

    // A machine over these stores, the rest of it from the rig.
    QDir().mkpath(root() + QStringLiteral("/machine"));
    // The rig gets a directory of its own, apart from the files of the stack.
    test::StateMachineRig rig(root() + QStringLiteral("/machine"));
    const auto counted = std::make_shared<CountedCatalog>(*catalog);
    ScreenshotStateMachineDependencies dependencies = rig.dependencies();
    // Only the catalogue and the Photos persistence are swapped for live ones; the other
    // dependencies stay those of the rig.
    dependencies.searchIndexCatalog = counted;
    dependencies.photosPersistence = std::make_shared<LivePhotosPersister>(stack->cache);
    // Declared before the machine, which gets a pointer to it, so it is destroyed after the
    // machine.
    NotificationCenter notifications;
    ScreenshotStateMachine machine(std::move(dependencies), rig.ledger, nullptr, rig.settings, rig.clock,
                                   ScreenshotStateMachine::NotificationOptions{&notifications, true});
    const qsizetype before = logMessages().size();
    blockingWait(machine.reconcileStartupState());

    // Read from the store rather than the ledger: the marker has to be written back, not just
    // assumed for this session.
    EXPECT_TRUE(blockingWait(stack->query.isProcessed(repaired)));
    // kBlank has a marker but no embedding, and kDescribed has neither, so both stay out of the
    // processed set.
    EXPECT_EQ(rig.ledger->processedAssetIDs, (Ids{kFull, repaired, photo}));
    EXPECT_EQ(rig.ledger->knownEmbeddingIDs, (Ids{kFull, repaired, photo}));
    EXPECT_EQ(rig.ledger->knownMetadataFingerprints, Ids{QStringLiteral("1718000000_2880x1800")});
    QStringList lines;
    // The machine's lines; the stores write their own.
    for (const QString& line : logMessages().mid(before)) {
        if (line.startsWith(QStringLiteral("StateMachine: "))) lines << line;
    }
    EXPECT_EQ(logged(QStringLiteral("Rebuilt cached processing markers from OCR cache for 1 asset(s)")), 1);
    // The numbers follow from the stores. Markers: kFull, kBlank, photo and the rebuilt one, so
    // query is 4. Text embeddings, visual embeddings and fingerprints: kFull, repaired and photo,
    // so 3 each. The one without an embedding is kBlank, which also lacks a visual embedding and a
    // fingerprint. The list is compared whole, so the order of the lines counts as well.
    EXPECT_EQ(lines, (QStringList{
                         "StateMachine: Loaded isInitialLoadComplete = false from UserDefaults",
                         "StateMachine: Loaded isSearchIndexReady = false from UserDefaults",
                         "StateMachine: 1 asset(s) have OCR text but no text embedding — re-enqueuing for backfill (no image "
                         "decode required)",
                         "StateMachine: Healing startup readiness from 3 cached searchable assets",
                         "StateMachine: Saved isInitialLoadComplete = true to UserDefaults",
                         "StateMachine: Saved isSearchIndexReady = true to UserDefaults",
                         "StateMachine: Repairing cached query metadata for 1 startup asset(s)",
                         "StateMachine: 1 asset(s) have query metadata but no SigLIP 2 embedding — re-enqueuing for source-aware "
                         "visual backfill",
                         "StateMachine: 1 asset(s) have query metadata but no durable fingerprint — re-enqueuing for fingerprint "
                         "repair",
                         "StateMachine: Loaded 3 processed assets (query: 4, semantic: 3, siglip2: 3, fingerprints: 3, no "
                         "embedding: 1)",
                         "StateMachine: Loaded 1 metadata fingerprints for processed iCloud assets",
                         "StateMachine: 1 processed assets have no stored embedding",
                         "StateMachine: 1 of 3 processed IDs are Photos library assets",
                     }))
        << lines.join(QLatin1Char('\n')).toStdString();
    // The models are ready: the backfill reads the stores once more and finds nothing to queue.
    ASSERT_TRUE(test::pumpUntil([&] { return counted->snapshots == 2; }));
    // The second snapshot has only just been read; these turns let the backfill act on it, so that
    // the empty queues below mean something.
    test::runMainThreadTurns();
    EXPECT_TRUE(rig.processing->batches.empty());
    EXPECT_TRUE(rig.ledger->pendingAssets.isEmpty());
}

} // namespace
} // namespace glimmerdeck::processing
