/*
 * Drives a state machine's startup pass on rigs whose catalogue, stores, ledger, settings and
 * model readiness are set by hand, then compares what the pass logged, saved and put in the
 * ledger. The usual path is to describe the stores in a snapshot, wait for the pass to finish, and
 * check flags, processed ids and launch phases. The later tests go on to the backfill that follows
 * the pass or a readiness edge, and to the rebuild after store damage. Gates hold the work at a
 * chosen wait so that a reset can be raised, or a status read, at a known moment. Stores and
 * ledger must be filled before the pass starts.
 */
#include "support/processing/StateMachineRig.h"

#include "core/AsyncKit.h"
#include "processing/ProcessingLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::processing;
using namespace glimmerdeck::processing::test;

namespace {

using Ids = QSet<QString>;
using Phases = std::vector<LaunchPhase>;

// The order counts, since the recorded phases are compared as a sequence. A pass that stops early
// expects a shorter list of its own.
const Phases kEveryPhase{LaunchPhase::checkpointEnd, LaunchPhase::catalogSnapshotEnd, LaunchPhase::catalogRepairEnd,
                         LaunchPhase::catalogFingerprintsEnd};

// The id is just a string: shotId(0) is "/shots/0.png" and no file is created for it. Tests that
// need a screenshot to resolve on disk use writeShot instead.
QString shotId(int i) { return QStringLiteral("/shots/%1.png").arg(i); }

// shotIds(3) holds the ids 0 to 2, and a count of 0 gives an empty set.
Ids shotIds(int count) {
    Ids ids;
    for (int i = 0; i < count; ++i) ids.insert(shotId(i));
    return ids;
}

// Every id fully indexed, every catalogue readable and both embedding models usable.
SearchIndexCatalogSnapshot indexed(const Ids& ids) {
    // A test starts from this complete state and then removes ids from single sets, so each gap it
    // describes stands out. The overrides must come after this call, because it fills all the
    // sets.
    SearchIndexCatalogSnapshot snapshot;
    snapshot.semanticIDs = snapshot.visualIDs = snapshot.ocrIDs = snapshot.semanticDocumentIDs = snapshot.queryIDs =
        snapshot.fingerprintIDs = ids;
    snapshot.canProcessSemanticEmbeddings = snapshot.canProcessVisualEmbeddings = true;
    snapshot.semanticCatalogAvailable = snapshot.visualCatalogAvailable = snapshot.sqliteCatalogsAvailable = true;
    return snapshot;
}

// The lines that close every pass that ran to its end.
QStringList summary(int processed, int query, int semantic, int siglip2, int fingerprints, int noEmbedding,
                    int metadataFingerprints, int photos) {
    // The counts follow the catalogues and not the processed set: summary(1, 2, 2, 1, 2, 0, 0, 0)
    // is one processed screenshot beside two query markers. "No embedding" goes by the text
    // vectors alone, so the row with one processed screenshot that has just a SigLIP 2 vector
    // still expects 1 there.
    QStringList lines{QStringLiteral("StateMachine: Loaded %1 processed assets (query: %2, semantic: %3, siglip2: %4, "
                                     "fingerprints: %5, no embedding: %6)")
                          .arg(processed)
                          .arg(query)
                          .arg(semantic)
                          .arg(siglip2)
                          .arg(fingerprints)
                          .arg(noEmbedding),
                      QStringLiteral("StateMachine: Loaded %1 metadata fingerprints for processed iCloud assets").arg(metadataFingerprints)};
    // With a count of zero this line is left out, so the summary has three lines instead of four.
    if (noEmbedding > 0) lines << QStringLiteral("StateMachine: %1 processed assets have no stored embedding").arg(noEmbedding);
    // The arguments are in the order of the sentence, photos first: photos 2 and processed 3 read
    // "2 of 3 processed IDs".
    lines << QStringLiteral("StateMachine: %1 of %2 processed IDs are Photos library assets").arg(photos).arg(processed);
    return lines;
}

// Expect this line just for a flag the pass writes. A flag that already has the right value is not
// saved again when the other one is healed.
QString saved(const char* flag, bool value) {
    return QStringLiteral("StateMachine: Saved %1 = %2 to UserDefaults").arg(QLatin1String(flag), ProcessingLog::boolText(value));
}

// The count 1 is part of the text, so this constant and the next fit rows where exactly one
// screenshot has the gap.
const QString kVisualBackfill = QStringLiteral(
    "StateMachine: 1 asset(s) have query metadata but no SigLIP 2 embedding — re-enqueuing for source-aware visual backfill");
const QString kFingerprintBackfill =
    QStringLiteral("StateMachine: 1 asset(s) have query metadata but no durable fingerprint — re-enqueuing for fingerprint repair");

class StartupReconciliationTest : public ProcessingLogTest {
protected:
    // Both flags default to false, so loaded({}) describes a first launch with nothing stored. The
    // defaulted comparison lets one expectation check the pair.
    struct Flags {
        bool initialLoadComplete = false;
        bool searchIndexReady = false;
        bool operator==(const Flags&) const = default;
    };

    // A machine of its own, on its own settings file.
    std::unique_ptr<StateMachineRig> makeRig(const QString& name) {
        // A separate folder per rig keeps the flags saved by one case from being loaded by the
        // next. The folder is made before the rig that is to use it.
        const QString folder = root() + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        return std::make_unique<StateMachineRig>(folder);
    }
    // As an earlier session left them.
    static void storeFlags(StateMachineRig& rig, Flags flags) {
        // Call this before the pass, which loads both flags first and logs the values it found.
        rig.settings->setBool(ScreenshotStateMachine::initialLoadCompleteKey, flags.initialLoadComplete);
        rig.settings->setBool(ScreenshotStateMachine::searchIndexReadyKey, flags.searchIndexReady);
    }
    // The pass's first lines.
    static QStringList loaded(Flags flags) {
        return {"StateMachine: Loaded isInitialLoadComplete = " + ProcessingLog::boolText(flags.initialLoadComplete) + " from UserDefaults",
                "StateMachine: Loaded isSearchIndexReady = " + ProcessingLog::boolText(flags.searchIndexReady) + " from UserDefaults"};
    }
    // The flags as the machine holds them in memory. Checked together with storedFlags, this
    // catches a heal that reaches one place and not the other.
    static Flags flagsOf(const StateMachineRig& rig) {
        return {rig.machine.isInitialLoadComplete(), rig.machine.isSearchIndexReady()};
    }
    static Flags storedFlags(const StateMachineRig& rig) {
        // A key that was never written reads as false, so this cannot tell an absent flag from one
        // saved as false.
        return {rig.settings->boolValue(ScreenshotStateMachine::initialLoadCompleteKey).value_or(false),
                rig.settings->boolValue(ScreenshotStateMachine::searchIndexReadyKey).value_or(false)};
    }
    // A real file in the test folder; its id.
    QString writeShot(const QString& name) {
        // The file has to exist before its id is taken, because canonicalFilePath returns an empty
        // string for a missing file. It also resolves symbolic links, so the id can differ from
        // the path built here. The content is three bytes and not a decodable image.
        const QString path = root() + QLatin1Char('/') + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
        file.close();
        return QFileInfo(path).canonicalFilePath();
    }
};

// --- the pass ------------------------------------------------------------------------------------

TEST_F(StartupReconciliationTest, ReconciliationTable) {
    const QString a = shotId(0), b = shotId(1), c = shotId(2), d = shotId(3);
    const QString p1 = QStringLiteral("photos://P1/L0/001"), p2 = QStringLiteral("photos://P2/L0/001");
    // One row gives the state before the pass (stored, snapshot, cachedText, metadata) and the
    // state expected after it. The healed flags are checked both in memory and in the settings.
    // The set named known is compared with the ledger's knownEmbeddingIDs, which can be larger or
    // smaller than the processed set.
    struct Case {
        const char* name;
        Flags stored;
        SearchIndexCatalogSnapshot snapshot;
        Ids cachedText;                        // what a marker can be rebuilt from
        QHash<QString, QString> metadata;      // Photos metadata fingerprints in the store
        Flags healed;
        QStringList lines;                     // after the flag loads
        Ids processed, known, fingerprints;
        Phases phases = kEveryPhase;
    };
    // The snapshot is taken by value, so an edit changes that row's copy and leaves the other rows
    // alone.
    const auto with = [](SearchIndexCatalogSnapshot snapshot, const std::function<void(SearchIndexCatalogSnapshot&)>& edit) {
        edit(snapshot);
        return snapshot;
    };
    const Ids forty = shotIds(40);
    // Put in the ledger before the pass as a marker of old content. A pass that gets far enough
    // replaces it; in the row with unreadable SQLite catalogues it must survive in the processed
    // set, although the known embeddings have already been replaced by then.
    const Ids earlier{QStringLiteral("/shots/earlier.png")};
    // Stale flags are cleared when nothing is processed and the catalogues could be read. If the
    // visual or text catalogue is unreadable, an empty result does not prove an empty library, so
    // the stored flags stay as they were. In the other direction, one searchable screenshot is
    // enough to heal: stored {true, false} with one id becomes {true, true}, and just the search
    // flag is saved.
    const std::vector<Case> cases{
        {"empty library, flags stored true", {true, true}, indexed({}), {}, {}, {false, false},
         QStringList{"StateMachine: Clearing stale startup readiness flags with empty processed cache",
                     saved("isInitialLoadComplete", false), saved("isSearchIndexReady", false)} +
             summary(0, 0, 0, 0, 0, 0, 0, 0),
         {}, {}, {}},
        {"empty library, SigLIP 2 catalogue unreadable", {true, true},
         with(indexed({}), [](auto& s) { s.visualCatalogAvailable = false; }), {}, {}, {true, true},
         summary(0, 0, 0, 0, 0, 0, 0, 0), {}, {}, {}},
        {"empty library, text catalogue unreadable, one flag stored", {true, false},
         with(indexed({}), [](auto& s) { s.semanticCatalogAvailable = false; }), {}, {}, {true, false},
         summary(0, 0, 0, 0, 0, 0, 0, 0), {}, {}, {}},
        {"empty library, only search readiness stored", {false, true}, indexed({}), {}, {}, {false, false},
         QStringList{"StateMachine: Clearing stale startup readiness flags with empty processed cache",
                     saved("isInitialLoadComplete", false), saved("isSearchIndexReady", false)} +
             summary(0, 0, 0, 0, 0, 0, 0, 0),
         {}, {}, {}},
        {"40 searchable, flags stored false", {false, false}, indexed(forty), {}, {}, {true, true},
         QStringList{"StateMachine: Healing startup readiness from 40 cached searchable assets",
                     saved("isInitialLoadComplete", true), saved("isSearchIndexReady", true)} +
             summary(40, 40, 40, 40, 40, 0, 0, 0),
         forty, forty, {}},
        {"indexed text first, no model for its vectors yet", {false, false},
         with(indexed({a, b}), [](auto& s) {
             // Neither screenshot has a vector and no model can make one, so the marker is enough
             // to count both as processed. The summary therefore expects 2 processed, 0 semantic,
             // 0 siglip2 and 2 without embedding, while the known embeddings stay empty.
             s.semanticIDs = s.visualIDs = {};
             s.canProcessSemanticEmbeddings = s.canProcessVisualEmbeddings = false;
         }),
         {}, {}, {true, true},
         QStringList{"StateMachine: Healing startup readiness from 2 cached searchable assets",
                     saved("isInitialLoadComplete", true), saved("isSearchIndexReady", true)} +
             summary(2, 2, 0, 0, 2, 2, 0, 0),
         {a, b}, {}, {}},
        {"1 searchable, search readiness stale", {true, false}, indexed({a}), {}, {}, {true, true},
         QStringList{"StateMachine: Healing stale startup search readiness from 1 cached searchable assets",
                     saved("isSearchIndexReady", true)} +
             summary(1, 1, 1, 1, 1, 0, 0, 0),
         {a}, {a}, {}},
        {"searchable through SigLIP 2 alone, flags in order", {true, true},
         with(indexed({a, b}), [&](auto& s) { s.semanticIDs = {}; s.semanticDocumentIDs = {}; s.visualIDs = {a}; }), {}, {},
         {true, true}, QStringList{kVisualBackfill} + summary(1, 2, 0, 1, 2, 1, 0, 0), {a}, {a}, {}},
        {"SQLite catalogues unreadable", {false, false},
         with(indexed({a, b, c}), [](auto& s) { s.sqliteCatalogsAvailable = false; }), {}, {}, {false, false},
         {"StateMachine: SQLite index catalogs unavailable; startup reconciliation deferred"}, earlier, {a, b, c}, {},
         Phases{LaunchPhase::checkpointEnd, LaunchPhase::catalogSnapshotEnd}},
        {"processed without its SigLIP 2 embedding", {true, true},
         with(indexed({a, b}), [&](auto& s) { s.visualIDs = {a}; }), {}, {}, {true, true},
         QStringList{kVisualBackfill} + summary(1, 2, 2, 1, 2, 0, 0, 0), {a}, {a}, {}},
        {"processed without a durable fingerprint and no embedding model", {true, true},
         with(indexed({a, b}), [&](auto& s) {
             // b lacks its fingerprint and leaves both the processed and the known set, though its
             // vectors are stored. Turning the models off shows that the fingerprint repair does
             // not depend on them.
             s.fingerprintIDs = {a};
             s.canProcessSemanticEmbeddings = s.canProcessVisualEmbeddings = false;
         }),
         {}, {}, {true, true}, QStringList{kFingerprintBackfill} + summary(1, 2, 2, 2, 1, 0, 0, 0), {a}, {a}, {}},
        {"recognised text without its text embedding", {true, true},
         with(indexed({a}), [&](auto& s) {
             // d has text but no marker and no vectors. It is logged for the backfill without
             // entering the ledger, so the summary still counts one processed screenshot.
             s.ocrIDs << d;
             s.semanticDocumentIDs << d;
         }),
         {}, {}, {true, true},
         QStringList{"StateMachine: 1 asset(s) have OCR text but no text embedding — re-enqueuing for backfill (no image decode "
                     "required)"} +
             summary(1, 1, 1, 1, 1, 0, 0, 0),
         {a}, {a}, {}},
        {"a marker without embeddings, no embedding model", {true, true},
         with(indexed({a, b}), [&](auto& s) {
             // b keeps its marker but has no vectors. With no model able to supply them it stays
             // processed and is absent from the known embeddings alone. In the row where the
             // models can run, a missing SigLIP 2 vector takes b out of the processed set instead.
             s.semanticIDs = s.visualIDs = {a};
             s.canProcessSemanticEmbeddings = s.canProcessVisualEmbeddings = false;
         }),
         {}, {}, {true, true}, summary(2, 2, 1, 1, 2, 1, 0, 0), {a, b}, {a}, {}},
        {"markers rebuilt from cached text, one without", {false, false},
         with(indexed({a, b, c}), [&](auto& s) { s.queryIDs = {a}; }), {b}, {}, {true, true},
         QStringList{"StateMachine: Healing startup readiness from 3 cached searchable assets",
                     saved("isInitialLoadComplete", true), saved("isSearchIndexReady", true),
                     "StateMachine: Repairing cached query metadata for 2 startup asset(s)"} +
             summary(2, 2, 3, 3, 3, 0, 0, 0),
         {a, b}, {a, b, c}, {}},
        {"a cache database begun anew beside the vector store", {true, true},
         with(indexed({}), [&](auto& s) { s.semanticIDs = s.visualIDs = {a, b}; }), {}, {}, {false, false},
         QStringList{"StateMachine: Clearing stale startup readiness flags with empty processed cache",
                     saved("isInitialLoadComplete", false), saved("isSearchIndexReady", false),
                     "StateMachine: Rebuilding the index: the cache database is empty while the vector store holds 2 screenshot(s)",
                     "Status: Rebuilding the index…"} +
             summary(0, 0, 2, 2, 0, 0, 0, 0),
         {}, {}, {}},
        {"Photos screenshots with their metadata fingerprints", {true, true}, indexed({a, p1, p2}), {},
         {{p1, QStringLiteral("1718000000_2880x1800")}, {p2, QStringLiteral("1718000001_1170x2532")}}, {true, true},
         summary(3, 3, 3, 3, 3, 0, 2, 2), {a, p1, p2}, {a, p1, p2},
         {QStringLiteral("1718000000_2880x1800"), QStringLiteral("1718000001_1170x2532")}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rig = makeRig(QStringLiteral("case%1").arg(index++));
        storeFlags(*rig, c.stored);
        rig->catalog->snapshot = c.snapshot;
        rig->catalog->cachedText = c.cachedText;
        rig->stores->metadataFingerprints = c.metadata;
        rig->ledger->processedAssetIDs = earlier;
        // Log lines pile up over the cases of one test, so the position before the pass is kept
        // and just the lines after it are compared.
        const qsizetype before = logMessages().size();

        blockingWait(rig->machine.reconcileStartupState());

        EXPECT_EQ(logMessages().mid(before), loaded(c.stored) + c.lines);
        EXPECT_EQ(flagsOf(*rig), c.healed);
        EXPECT_EQ(storedFlags(*rig), c.healed);
        EXPECT_EQ(rig->ledger->processedAssetIDs, c.processed);
        EXPECT_EQ(rig->ledger->knownEmbeddingIDs, c.known);
        EXPECT_EQ(rig->ledger->knownMetadataFingerprints, c.fingerprints);
        EXPECT_EQ(rig->launchTiming->phases, c.phases);
        // The models are ready: the stores were read once more for a backfill, which found nothing.
        runMainThreadTurns();
        // One read belongs to the pass and one to the backfill. The count is also 2 for the row
        // whose pass was deferred by unreadable SQLite catalogues, unlike a pass cut short by a
        // reset, which leaves it at 1.
        EXPECT_EQ(rig->catalog->snapshots, 2);
        EXPECT_TRUE(rig->processing->batches.empty());
    }
}

TEST_F(StartupReconciliationTest, TheMarkerRebuildIsAskedOnlyForSearchableIdsWithoutAMarker) {
    const auto rig = makeRig(QStringLiteral("rebuild"));
    // 0 and 1 lack a marker; 1 and 2 lack every vector, so only 0 is searchable and unmarked (and 2,
    // without SigLIP 2 vectors, is left to the backfill).
    rig->catalog->snapshot = indexed(shotIds(3));
    rig->catalog->snapshot.queryIDs = {shotId(2)};
    rig->catalog->snapshot.semanticIDs = rig->catalog->snapshot.visualIDs = {shotId(0)};
    // Text is on offer for all three ids, so a request for 0 alone shows that the pass narrowed
    // the list itself and was not limited by what could be rebuilt.
    rig->catalog->cachedText = shotIds(3);
    blockingWait(rig->machine.reconcileStartupState());
    EXPECT_EQ(rig->catalog->rebuildRequests, std::vector<QStringList>{{shotId(0)}});
    EXPECT_EQ(rig->ledger->processedAssetIDs, Ids{shotId(0)});
    // The Photos look-up is asked about the processed screenshots.
    EXPECT_EQ(rig->stores->fingerprintRequests, std::vector<Ids>{rig->ledger->processedAssetIDs});

    // Nothing to repair: nothing is asked.
    const auto again = makeRig(QStringLiteral("complete"));
    // Both ids already have a marker, so there is no gap for the rebuild to fill.
    again->catalog->snapshot = indexed(shotIds(2));
    blockingWait(again->machine.reconcileStartupState());
    EXPECT_TRUE(again->catalog->rebuildRequests.empty());
}

// A destructive reset that begins while the pass waits: nothing after that wait is written.
TEST_F(StartupReconciliationTest, AResetWhileThePassWaitsWritesNothingMore) {
    struct Case {
        const char* name;
        bool atSnapshot; // else at the fingerprint look-up
        Ids processed, known;
        Phases phases;
        QStringList lines;
    };
    const Ids earlier{QStringLiteral("/shots/earlier.png")};
    // In the second row both ids have vectors but no marker, and text is cached for 0 alone. The
    // repair is thus logged for 2 screenshots, the processed set becomes {0}, and the known
    // embeddings hold both. The reset comes after these writes, so they stay; the fingerprints and
    // the last phase are never written.
    const std::vector<Case> cases{
        {"during the snapshot", true, earlier, earlier, {LaunchPhase::checkpointEnd, LaunchPhase::catalogSnapshotEnd}, {}},
        {"during the fingerprint look-up", false, {shotId(0)}, {shotId(0), shotId(1)},
         {LaunchPhase::checkpointEnd, LaunchPhase::catalogSnapshotEnd, LaunchPhase::catalogRepairEnd},
         {"StateMachine: Healing startup readiness from 2 cached searchable assets", saved("isInitialLoadComplete", true),
          saved("isSearchIndexReady", true), "StateMachine: Repairing cached query metadata for 2 startup asset(s)"}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rig = makeRig(QStringLiteral("reset%1").arg(index++));
        rig->catalog->snapshot = indexed({shotId(0), shotId(1)});
        rig->catalog->snapshot.queryIDs = {};
        rig->catalog->cachedText = {shotId(0)};
        // The store does have a fingerprint to return. Finding the old content in the ledger
        // afterwards therefore means the late answer was dropped, not that there was none.
        rig->stores->metadataFingerprints = {{shotId(0), QStringLiteral("1718000000_2880x1800")}};
        rig->ledger->processedAssetIDs = rig->ledger->knownEmbeddingIDs = rig->ledger->knownMetadataFingerprints = earlier;
        // The conditional below picks which fake gets the gate, so the pass is held at one wait
        // and runs freely through the other.
        const auto gate = std::make_shared<glimmerdeck::test::TestGate>();
        (c.atSnapshot ? rig->catalog->snapshotGate : rig->stores->metadataGate) = gate;
        const qsizetype before = logMessages().size();

        QCoro::Task<> pass = rig->machine.reconcileStartupState();
        // The pass must be waiting at the gate before the reset is raised. Otherwise the reset
        // could come before the pass had got that far, and the row would test a different moment.
        ASSERT_TRUE(pumpUntil([&] { return gate->waiterCount() == 1; }));
        // The reset is raised while the gate is still shut, so the pass finds it as soon as it
        // resumes. Opening the gate first could let the pass write on.
        rig->machine.setDestructiveResetQuiescing(true);
        gate->open();
        blockingWait(std::move(pass));

        EXPECT_EQ(logMessages().mid(before), loaded({}) + c.lines);
        EXPECT_EQ(rig->launchTiming->phases, c.phases);
        EXPECT_EQ(rig->ledger->processedAssetIDs, c.processed);
        EXPECT_EQ(rig->ledger->knownEmbeddingIDs, c.known);
        EXPECT_EQ(rig->ledger->knownMetadataFingerprints, earlier);
        // The rebuild request comes after the snapshot, so the row held at the snapshot must have
        // none and the other row must have one.
        EXPECT_EQ(rig->catalog->rebuildRequests.empty(), c.atSnapshot);
        // No backfill follows a pass a reset cut short.
        runMainThreadTurns();
        EXPECT_EQ(rig->catalog->snapshots, 1);
    }
}

// --- the vector backfill -------------------------------------------------------------------------

// The SigLIP 2 model files arrive with the models: a screenshot processed before, without its SigLIP 2
// vectors, is processed again once, not again on a later edge.
TEST_F(StartupReconciliationTest, AScreenshotProcessedWithoutSigLIP2VectorsIsQueuedOnceAfterTheModelsLoad) {
    const auto rig = makeRig(QStringLiteral("backfill"));
    const QString complete = writeShot(QStringLiteral("complete.png"));
    const QString withoutVisual = writeShot(QStringLiteral("without-visual.png"));
    rig->readiness->setReady(false);
    rig->catalog->snapshot = indexed({complete, withoutVisual});
    rig->catalog->snapshot.visualIDs = {complete};
    // While no model can make SigLIP 2 vectors, the missing one does not keep the screenshot from
    // counting as processed. With true here, the pass would leave it out of the ledger, and there
    // would be no processed screenshot for the backfill to pick up.
    rig->catalog->snapshot.canProcessVisualEmbeddings = false;
    blockingWait(rig->machine.reconcileStartupState());
    rig->launch();
    EXPECT_EQ(rig->ledger->processedAssetIDs, (Ids{complete, withoutVisual}));
    // The single read is the pass's own: with the models not ready, no backfill has looked at the
    // stores.
    EXPECT_EQ(rig->catalog->snapshots, 1);

    // The ability to embed is switched on before readiness rises, because the backfill reads the
    // snapshot on that edge.
    rig->catalog->snapshot.canProcessVisualEmbeddings = true;
    const QString requeued = QStringLiteral("StateMachine: Re-queued 1 processed asset(s) with incomplete search data for backfill");
    rig->readiness->setReady(true);
    ASSERT_TRUE(pumpUntil([&] { return !rig->processing->batches.empty(); }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(logged(requeued), 1);
    ASSERT_EQ(rig->processing->batches.size(), 1u);
    EXPECT_EQ(idsOf(rig->processing->batches[0]), QStringList{withoutVisual});
    EXPECT_EQ(rig->ledger->processedAssetIDs, (Ids{complete, withoutVisual}));

    // The vectors are still missing from the stores: a second edge reads them again and queues nothing.
    rig->readiness->setReady(false);
    // The drop is given time to be handled before readiness rises again, so that the machine meets
    // a second edge.
    runMainThreadTurns();
    rig->readiness->setReady(true);
    // The three reads are the pass, the first edge and this one. Waiting for the third proves that
    // the stores were looked at again, so an unchanged batch count is not just work that has yet
    // to start.
    ASSERT_TRUE(pumpUntil([&] { return rig->catalog->snapshots == 3; }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(logged(requeued), 1);
    EXPECT_EQ(rig->processing->batches.size(), 1u);
    EXPECT_EQ(rig->ledger->processedAssetIDs, (Ids{complete, withoutVisual}));

    // A reset starts the library over: processed again without its vectors, the screenshot is queued
    // for the backfill once more.
    rig->machine.handle(ScreenshotMachineEvent::of(ScreenshotMachineEvent::Kind::resetRequested));
    ASSERT_TRUE(rig->settled());
    rig->detect({*library::ScreenshotSource::fromAssetId(withoutVisual)});
    ASSERT_TRUE(rig->settled());
    // The second batch is the ordinary processing of the newly detected screenshot; the backfill
    // after the next edge makes the third.
    ASSERT_EQ(rig->processing->batches.size(), 2u);
    rig->readiness->setReady(false);
    runMainThreadTurns();
    rig->readiness->setReady(true);
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->batches.size() == 3u; }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(logged(requeued), 2);
    EXPECT_EQ(idsOf(rig->processing->batches[2]), QStringList{withoutVisual});
}

// Launched with the models ready, the backfill reads the stores right after the pass. Only screenshots
// the ledger holds as processed and that still resolve are queued; the others are left as they are.
TEST_F(StartupReconciliationTest, AfterALaunchWithReadyModelsOnlyProcessedScreenshotsThatStillExistAreQueued) {
    const auto rig = makeRig(QStringLiteral("ready"));
    const QString kept = writeShot(QStringLiteral("kept.png"));
    const QString lost = writeShot(QStringLiteral("lost.png"));
    // This file is never written. The pass goes by the catalogues and still counts it as
    // processed, and the backfill is where its absence matters.
    const QString gone = root() + QStringLiteral("/gone.png");
    const QString unprocessed = writeShot(QStringLiteral("unprocessed.png"));
    SearchIndexCatalogSnapshot atLaunch = indexed({kept, lost, gone});
    // With text but no marker, this screenshot stays out of the ledger, although its file exists
    // and it lacks vectors.
    atLaunch.semanticDocumentIDs << unprocessed;
    atLaunch.ocrIDs << unprocessed;
    rig->catalog->upcoming.push_back(atLaunch);
    // By the next read two screenshots have lost their SigLIP 2 vectors.
    rig->catalog->snapshot = atLaunch;
    // Both lost and gone now lack a SigLIP 2 vector. The file of gone does not exist and
    // unprocessed is not in the ledger, which leaves lost as the one screenshot to queue.
    rig->catalog->snapshot.visualIDs = {kept};
    rig->launch();
    blockingWait(rig->machine.reconcileStartupState());
    EXPECT_EQ(rig->ledger->processedAssetIDs, (Ids{kept, lost, gone}));
    ASSERT_TRUE(pumpUntil([&] { return !rig->processing->batches.empty(); }));
    ASSERT_TRUE(rig->settled());
    EXPECT_EQ(rig->catalog->snapshots, 2);
    EXPECT_EQ(logged(QStringLiteral("StateMachine: Re-queued 1 processed asset(s) with incomplete search data for backfill")), 1);
    ASSERT_EQ(rig->processing->batches.size(), 1u);
    EXPECT_EQ(idsOf(rig->processing->batches[0]), QStringList{lost});
    EXPECT_TRUE(rig->ledger->processedAssetIDs.contains(gone));
    EXPECT_TRUE(rig->ledger->knownEmbeddingIDs.contains(gone));
}

// A cache database found damaged while the app runs begins anew without a marker: every screenshot
// done is queued again, and the status names the rebuild with its progress until the work drains.
TEST_F(StartupReconciliationTest, ACacheDatabaseBegunAnewQueuesEveryProcessedScreenshotAndTheStatusSaysSo) {
    const auto rig = makeRig(QStringLiteral("rebuild"));
    const QString a = writeShot(QStringLiteral("a.png"));
    const QString b = writeShot(QStringLiteral("b.png"));
    rig->catalog->snapshot = indexed({a, b});
    rig->launch();
    blockingWait(rig->machine.reconcileStartupState());
    ASSERT_TRUE(rig->settled());
    ASSERT_TRUE(rig->processing->batches.empty());
    EXPECT_FALSE(rig->machine.indexRebuildStatus());

    auto gate = std::make_shared<glimmerdeck::test::TestGate>();
    // Processing is held at the gate so that the status can be read while none of the two
    // screenshots is done.
    rig->processing->processGate = gate;
    rig->machine.handleStoreDamage(ScreenshotStateMachine::DamagedStore::cacheDatabase);
    rig->machine.handleStoreDamage(ScreenshotStateMachine::DamagedStore::cacheDatabase); // the same rebuild
    ASSERT_TRUE(pumpUntil([&] { return rig->processing->running == 1; }));
    ASSERT_EQ(rig->processing->batches.size(), 1u);
    // The order within the batch is not part of the expectation, so the ids are sorted before the
    // comparison.
    QStringList queued = idsOf(rig->processing->batches[0]);
    queued.sort();
    EXPECT_EQ(queued, (QStringList{a, b}));
    // One log line after two damage reports shows that the second report joined the rebuild
    // already under way.
    EXPECT_EQ(logged(QStringLiteral("StateMachine: Rebuilding the index: the cache database was damaged")), 1);
    EXPECT_EQ(rig->machine.statusMessage(), QStringLiteral("Rebuilding the index: 0 of 2 screenshots…"));
    EXPECT_EQ(rig->machine.indexRebuildStatus(), rig->machine.statusMessage());

    gate->open();
    ASSERT_TRUE(rig->settled());
    // The main thread gets some turns after the work has drained, so that updates still waiting
    // there can run before the status is checked.
    runMainThreadTurns();
    EXPECT_FALSE(rig->machine.indexRebuildStatus());
    EXPECT_FALSE(rig->machine.statusMessage().startsWith(QStringLiteral("Rebuilding")));
    EXPECT_EQ(logged(QStringLiteral("StateMachine: The index is rebuilt")), 1);
    EXPECT_EQ(rig->ledger->processedAssetIDs, (Ids{a, b}));
}

} // namespace
