/*
 * Checks how removed, edited and newly processed screenshots change the rows kept for them, with
 * real services over a real store and fakes for vectors, text, context and descriptions. Removal
 * writes a tombstone first, then has the vectors deleted, then the remaining rows, with the
 * tombstone kept until all of it succeeds so that a retry can finish the work. Processing runs the
 * other way: the query step stores its results and the marker is written last. The tests set
 * failures on the fakes or through SQL triggers, then read the tables directly through the probe.
 */
#include "core/AsyncKit.h"
#include "library/LibraryFakes.h"
#include "library/LibraryMaintenanceService.h"
#include "library/QueryService.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using namespace glimmerdeck::library::test;

namespace {

const QString kOCR = QStringLiteral("ocr_cache");
const QString kQuery = QStringLiteral("query_cache");
const QString kDescriptions = QStringLiteral("visual_description_cache");

// Both services share one store and one set of fakes, so a row written or a refusal set in a test
// is seen by both.
class LibraryMaintenanceTest : public CacheStoreTest {
protected:
    void SetUp() override {
        // The base comes first because the text fake and both services are built on *store; the
        // query service comes before the maintenance service, which takes it as a dependency.
        CacheStoreTest::SetUp();
        text = std::make_shared<FakeTextRecognition>(*store);
        queries = std::make_shared<QueryService>(*store, QueryService::Services{text, context, descriptions});
        maintenance = std::make_unique<LibraryMaintenanceService>(
            *store, LibraryMaintenanceService::Services{vectors, text, context, queries});
    }
    void TearDown() override {
        // The services were built on *store, so they are released before the base tears down.
        maintenance.reset();
        queries.reset();
        CacheStoreTest::TearDown();
    }
    // A fully processed screenshot: text, marker, description, fingerprint, date, hidden flag.
    void addProcessed(const QString& id) {
        blockingWait(store->setString(QStringLiteral("words"), id, kOCR));
        blockingWait(store->setString(QStringLiteral("{}"), id, kQuery));
        blockingWait(store->setString(QStringLiteral("{}"), id, QStringLiteral("context_cache")));
        // Five calls fill six tables: this one accounts for both asset_fingerprints and
        // asset_duplicate_signatures.
        blockingWait(store->recordFingerprint(QStringLiteral("1_2x3_00ff13a7c0e1f0f8"), id));
        blockingWait(store->upsertAssetDates({{id, QDateTime::currentDateTimeUtc(), AssetDateRecord::SourceKind::folder}}));
    }
    // Lists the tables that hold a row for the id, in the fixed order of the array below, so
    // expected lists must use that order. An untouched processed screenshot gives six names; a
    // seventh means a tombstone was left.
    QStringList rowsOf(const QString& id) const {
        QStringList tables;
        for (const char* table : {"query_cache", "ocr_cache", "context_cache", "asset_fingerprints", "asset_duplicate_signatures",
                                  "asset_dates", "pending_index_deletions"}) {
            // The two-argument arg() fills both places in one pass, so a "%1" inside an id would
            // stay as it is.
            if (!probe->rows(QStringLiteral("SELECT 1 FROM %1 WHERE asset_id = '%2'").arg(QLatin1String(table), id)).isEmpty()) {
                tables.append(QLatin1String(table));
            }
        }
        return tables;
    }

    std::shared_ptr<FakeVectorIndex> vectors = std::make_shared<FakeVectorIndex>();
    std::shared_ptr<FakeCaptureContext> context = std::make_shared<FakeCaptureContext>();
    std::shared_ptr<FakeVisualDescriptions> descriptions = std::make_shared<FakeVisualDescriptions>();
    std::shared_ptr<FakeTextRecognition> text;
    std::shared_ptr<QueryService> queries;

    // The query step and then, as the processing does once the vectors are stored, the marker.
    void processAndMark(const ScreenshotSource& source) {
        // A false result leaves the screenshot unmarked, so that a later run takes it up again.
        if (blockingWait(queries->processScreenshot(source, QImage()))) blockingWait(queries->markProcessed(source.id()));
    }
    std::unique_ptr<LibraryMaintenanceService> maintenance;
};

// Without a description the key is left out altogether, while an empty string gives
// "description":"". The values go in unescaped, so callers pass only text that needs no JSON
// escaping.
QString descriptionJSON(const QString& model, const QString& hash, const std::optional<QString>& description) {
    QString json = QStringLiteral("{");
    if (description) json += QStringLiteral("\"description\":\"%1\",").arg(*description);
    return json + QStringLiteral("\"modelID\":\"%1\",\"inputHash\":\"%2\",\"failureCount\":0}").arg(model, hash);
}

} // namespace

TEST_F(LibraryMaintenanceTest, TombstonePurgeRetryLifecycle) {
    const QString kept = QStringLiteral("/s/stubborn.png");
    const QString gone = QStringLiteral("/s/easy.png");
    addProcessed(kept);
    addProcessed(gone);
    // The index refuses to delete vectors for ids in this set, so the batch holds one refused
    // asset and one that goes through.
    vectors->failing = {kept};

    blockingWait(maintenance->cleanupRemovedAssetIDs({kept, gone}));
    // The refused asset keeps every row and its tombstone; the other is gone entirely.
    EXPECT_EQ(rowsOf(kept), (QStringList{"query_cache", "ocr_cache", "context_cache", "asset_fingerprints",
                                         "asset_duplicate_signatures", "asset_dates", "pending_index_deletions"}));
    EXPECT_TRUE(rowsOf(gone).isEmpty());
    // Text removal is not even requested for the refused asset: it waits until the vectors are
    // gone.
    EXPECT_FALSE(text->removed.contains(kept));

    // Still refused: the retry reports it as left.
    EXPECT_EQ(blockingWait(maintenance->retryPendingIndexDeletions()), (QSet<QString>{kept}));

    vectors->failing.clear();
    // An empty set means that nothing is left to delete, which differs from std::nullopt, where
    // the pending list could not be read.
    EXPECT_EQ(blockingWait(maintenance->retryPendingIndexDeletions()), QSet<QString>());
    EXPECT_TRUE(rowsOf(kept).isEmpty());
    // Two refused attempts and one successful one add up to a single call, so only the completed
    // purge reports the asset to the descriptions.
    EXPECT_EQ(descriptions->revised.count(kept), 1);
    // With no tombstone left, a further retry has nothing to do and still succeeds.
    EXPECT_EQ(blockingWait(maintenance->retryPendingIndexDeletions()), QSet<QString>());
}

// A file edited in place loses what processing stored, and keeps its capture context and date.
TEST_F(LibraryMaintenanceTest, DiscardedResultsLeaveTheContextAndDateAndNeedTheVectorsGone) {
    const QString edited = QStringLiteral("/s/edited.png");
    const QString stuck = QStringLiteral("/s/stuck.png");
    addProcessed(edited);
    addProcessed(stuck);
    vectors->failing = {stuck};

    EXPECT_TRUE(blockingWait(maintenance->discardProcessingResults(edited)));
    EXPECT_EQ(rowsOf(edited), (QStringList{"context_cache", "asset_dates"}));
    EXPECT_TRUE(text->removed.contains(edited));
    EXPECT_EQ(descriptions->revised.count(edited), 1);
    // Without its marker the edited file is due for processing again.
    EXPECT_FALSE(blockingWait(queries->isProcessed(edited)));

    // Refused vectors make the discard return false before any row is touched. Unlike a purge it
    // leaves no tombstone, so the caller has to act on the result.
    EXPECT_FALSE(blockingWait(maintenance->discardProcessingResults(stuck)));
    EXPECT_EQ(rowsOf(stuck), (QStringList{"query_cache", "ocr_cache", "context_cache", "asset_fingerprints",
                                          "asset_duplicate_signatures", "asset_dates"}));
}

TEST_F(LibraryMaintenanceTest, AFailedPurgeTransactionKeepsTheTombstone) {
    const QString id = QStringLiteral("/s/a.png");
    addProcessed(id);
    // The trigger makes the delete from asset_dates fail, which stops the purge in its last stage,
    // after the vectors and text have been dealt with.
    probe->exec("CREATE TRIGGER refuse BEFORE DELETE ON asset_dates BEGIN SELECT RAISE(ABORT, 'no'); END");
    // The context_cache row outlasts this attempt as well: the context fake is built without the
    // store, so here that row goes only with the purge's own deletes.
    EXPECT_FALSE(blockingWait(maintenance->purgeRemovedAsset(id)));
    // Vectors, text, context and marker went; what only the purge deletes stays, tombstone included.
    EXPECT_EQ(rowsOf(id), (QStringList{"context_cache", "asset_fingerprints", "asset_duplicate_signatures", "asset_dates",
                                       "pending_index_deletions"}));
    probe->exec("DROP TRIGGER refuse");
    // The kept tombstone alone is enough for the retry to find the asset and finish.
    EXPECT_EQ(blockingWait(maintenance->retryPendingIndexDeletions()), QSet<QString>());
    EXPECT_TRUE(rowsOf(id).isEmpty());
}

TEST_F(LibraryMaintenanceTest, MissingFolderSparesNestedSurvivorAndLookalikeSiblings) {
    const QString missing = path(QStringLiteral("shots"));
    const QString nested = path(QStringLiteral("shots/keep"));
    QDir().mkpath(nested); // the surviving folder exists; the missing one only holds it
    // canonicalPath resolves symbolic links, so the ids carry the real path even when the
    // temporary directory is reached through a link. The folders are passed to the service as
    // path() spells them.
    const QString base = QDir(root()).canonicalPath();
    const QStringList orphans = {base + "/shots/a.png", base + "/shots/deep/b.png"};
    // Each survivor is a near miss. The first lies in the folder that still exists, "shots_" and
    // "shotsX" would match a prefix compared without its slash, and "Shots" and "SHOTS" would
    // match SQLite's LIKE, which ignores the case of ASCII letters.
    const QStringList survivors = {base + "/shots/keep/c.png", base + "/shots_/d.png", base + "/shotsX/e.png",
                                   base + "/Shots/f.png", base + "/SHOTS/g.png"};
    for (const QString& id : orphans + survivors) addProcessed(id);

    blockingWait(maintenance->cleanupMissingFolderCache(missing, {nested}));
    for (const QString& id : orphans) EXPECT_TRUE(rowsOf(id).isEmpty()) << id.toStdString();
    // Six tables means that every row is intact and no tombstone was written.
    for (const QString& id : survivors) EXPECT_EQ(rowsOf(id).size(), 6) << id.toStdString();

    // A "_" in the missing folder's own name is no wildcard either.
    blockingWait(maintenance->cleanupMissingFolderCache(path(QStringLiteral("shots_")), {}));
    EXPECT_TRUE(rowsOf(base + "/shots_/d.png").isEmpty());
    // In a LIKE pattern "_" stands for any one character, so an unescaped "shots_/" would also
    // have taken "shotsX/".
    EXPECT_EQ(rowsOf(base + "/shotsX/e.png").size(), 6);
}

TEST_F(LibraryMaintenanceTest, ATombstoneThatCannotBeWrittenDeletesNothing) {
    const QString id = QStringLiteral("/s/a.png");
    addProcessed(id);
    // The tombstone is the first write of a removal. If it cannot be stored, a later failure would
    // leave nothing for the retry to find, so the removal has to stop here.
    probe->exec("CREATE TRIGGER refuse BEFORE INSERT ON pending_index_deletions BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_FALSE(blockingWait(maintenance->purgeRemovedAsset(id)));
    blockingWait(maintenance->cleanupRemovedAssetIDs({id}));
    // The vector index was not asked to delete anything, by either the single purge or the batch.
    EXPECT_TRUE(vectors->textDeletes.isEmpty());
    EXPECT_EQ(rowsOf(id).size(), 6);
}

TEST_F(LibraryMaintenanceTest, MarkersRebuiltFromRecognisedTextAtStartUp) {
    blockingWait(store->setString(QStringLiteral("hello"), QStringLiteral("/s/a.png"), kOCR));
    // A stored row with empty text still counts as recognised: the existence of the row decides,
    // not its content.
    blockingWait(store->setString(QString(), QStringLiteral("/s/empty.png"), kOCR));
    QStringList ids = {"/s/a.png", "/s/a.png", "/s/empty.png", "/s/notext.png"};
    for (int i = 0; i < 450; ++i) {
        const QString id = QStringLiteral("/s/bulk%1.png").arg(i);
        blockingWait(store->setString(QStringLiteral("t"), id, kOCR));
        ids.append(id);
    }
    const auto rebuilt = blockingWait(queries->rebuildProcessingMarkers(ids));
    // The list has 454 entries: "/s/a.png" appears twice and counts once, and "/s/notext.png" has
    // no text row, which leaves 2 + 450 = 452.
    EXPECT_EQ(rebuilt.size(), 452);
    EXPECT_TRUE(rebuilt.contains("/s/empty.png"));
    EXPECT_FALSE(rebuilt.contains("/s/notext.png"));
    const auto processed = blockingWait(queries->getProcessedAssetIDs());
    EXPECT_TRUE(processed.isAvailable);
    // The returned set matches the markers actually stored, since this one is read back from the
    // database.
    EXPECT_EQ(processed.ids, rebuilt);
    EXPECT_TRUE(blockingWait(queries->rebuildProcessingMarkers({})).isEmpty());
}

TEST_F(LibraryMaintenanceTest, MarkProcessedOnceAndDescriptionsOnlyWhenCurrent) {
    const QString file = path(QStringLiteral("shot.png"));
    QFile(file).open(QIODevice::WriteOnly);
    const auto source = ScreenshotSource::fromAssetId(file);
    ASSERT_TRUE(source);
    processAndMark(*source);
    // The marker from the first run makes the second one stop early, so text and context are each
    // requested once.
    processAndMark(*source);
    EXPECT_EQ(text->recognized.size(), 1);
    EXPECT_EQ(context->captured.size(), 1);
    processAndMark(ScreenshotSource(PhotosAsset{"P1", std::nullopt, 1, 1}));
    EXPECT_EQ(context->captured.size(), 1);
    EXPECT_TRUE(blockingWait(queries->isProcessed("photos://P1")));

    const QString id = source->id();
    const QString digest = descriptions->digest;
    // A description counts only if its model is the current one and its input hash has exactly two
    // pieces, the first equal to the current digest. So digest + ":" passes with an empty second
    // piece, and digest + ":x:y" fails with three. An empty description is returned as it is,
    // while a missing one gives std::nullopt.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {descriptionJSON("LFM2.5-VL-450M", digest + ":", QStringLiteral("a cat")), QStringLiteral("a cat")},
        {descriptionJSON("LFM2.5-VL-450M", digest + ":x:y", QStringLiteral("a cat")), std::nullopt},
        {descriptionJSON("LFM2.5-VL-450M", "old:x", QStringLiteral("a cat")), std::nullopt},
        {descriptionJSON("other", digest + ":x", QStringLiteral("a cat")), std::nullopt},
        {descriptionJSON("LFM2.5-VL-450M", digest + ":x", QString()), QString()},
        {descriptionJSON("LFM2.5-VL-450M", digest + ":x", std::nullopt), std::nullopt},
    };
    for (const auto& [json, expected] : cases) {
        blockingWait(store->setString(json, id, kDescriptions));
        EXPECT_EQ(blockingWait(queries->getCachedInfo(id)), expected) << json.toStdString();
        const auto useful = blockingWait(queries->usefulVisualDescriptionAssetIDs());
        EXPECT_TRUE(useful.isAvailable);
        // The useful set is stricter than getCachedInfo: a current but empty description is left
        // out.
        EXPECT_EQ(useful.ids.contains(id), expected.has_value() && !expected->isEmpty()) << json.toStdString();
    }
    const auto infos = blockingWait(queries->getCachedInfos({id, "photos://P1", "/s/unprocessed.png"}));
    // Processed screenshots get an entry even without a description, and the unprocessed one gets
    // none. The size matters because value() below would give std::nullopt for an absent key too.
    EXPECT_EQ(infos.size(), 2);
    EXPECT_EQ(infos.value("photos://P1"), std::nullopt);
    EXPECT_TRUE(blockingWait(queries->getCachedInfos({})).isEmpty());

    // Removes the marker and the description row together, so neither can survive without the
    // other.
    blockingWait(queries->removeCachedInfo(id));
    EXPECT_FALSE(blockingWait(queries->isProcessed(id)));
    EXPECT_EQ(probe->count(kDescriptions), 0);
}

TEST_F(LibraryMaintenanceTest, MarkedProcessedOnlyWhenATextRowExistsAfterRecognition) {
    using Outcome = TextRecognitionOutcome;
    // An unset rowBefore means that no text row exists beforehand.
    struct Case {
        const char* name;
        Outcome recognition;
        QString recognizedText;
        std::optional<QString> rowBefore;
        bool marked;
    };
    // Success is judged by the text row, not by the outcome alone: empty text is stored and
    // counts, and in the last case an earlier row is enough although recognition fails.
    const Case cases[] = {
        {"cancelled", Outcome::cancelled, {}, std::nullopt, false},
        {"failed", Outcome::failed, {}, std::nullopt, false},
        {"imageNotLoaded", Outcome::imageNotLoaded, {}, std::nullopt, false},
        {"textNotStored", Outcome::notStored, {}, std::nullopt, false},
        {"emptyText", Outcome::recognized, QString(), std::nullopt, true},
        {"someText", Outcome::recognized, QStringLiteral("harbor schedule"), std::nullopt, true},
        {"rowAlreadyPresent", Outcome::failed, {}, QStringLiteral("read last week"), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case, since all cases share one store and a row from an earlier case
        // would change the result.
        const ScreenshotSource source(PhotosAsset{QStringLiteral("P%1").arg(++n), std::nullopt, 1, 1});
        if (c.rowBefore) blockingWait(store->setString(*c.rowBefore, source.id(), kOCR));
        text->outcome = c.recognition;
        text->text = c.recognizedText;
        // The query step leaves the marker to the processing, which writes it after the vectors.
        EXPECT_EQ(blockingWait(queries->processScreenshot(source, QImage())), c.marked);
        EXPECT_FALSE(blockingWait(queries->isProcessed(source.id())));
        if (c.marked) blockingWait(queries->markProcessed(source.id()));
        EXPECT_EQ(blockingWait(queries->isProcessed(source.id())), c.marked);
        EXPECT_EQ(blockingWait(queries->getProcessedAssetIDs()).ids.contains(source.id()), c.marked);

        // An unmarked screenshot is examined again by the next run, which may then succeed.
        text->outcome = Outcome::recognized;
        processAndMark(source);
        // A marked screenshot is skipped by the second run and stays at one recognition; an
        // unmarked one is recognised again, which makes two.
        EXPECT_EQ(text->recognized.count(source.id()), c.marked ? 1 : 2);
        EXPECT_TRUE(blockingWait(queries->isProcessed(source.id())));
    }
}

TEST(QueryServiceUnavailable, AnUnreadableDatabaseIsUnknownNotEmpty) {
    QTemporaryDir dir;
    // A regular file stands where the database's parent directory would have to be.
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The database would live under a regular file: it can never be opened.
    SQLiteCacheService store(blocker + QStringLiteral("/screenshot_cache.sqlite"));
    auto text = std::make_shared<FakeTextRecognition>(store);
    QueryService queries(store, {text, std::make_shared<FakeCaptureContext>(), std::make_shared<FakeVisualDescriptions>()});
    // isAvailable tells a failed read from an empty result; a caller that mixed them up would
    // treat every screenshot as unprocessed.
    EXPECT_FALSE(blockingWait(queries.getProcessedAssetIDs()).isAvailable);
    EXPECT_FALSE(blockingWait(queries.usefulVisualDescriptionAssetIDs()).isAvailable);
    // A plain bool has no room for "unknown", so a failed read comes back as not processed.
    EXPECT_FALSE(blockingWait(queries.isProcessed("/s/a.png")));
    auto vectors = std::make_shared<FakeVectorIndex>();
    // The query service is a local variable, so the shared pointer gets a deleter that does
    // nothing. It is declared before the maintenance service and therefore outlives it.
    LibraryMaintenanceService maintenance(store, {vectors, text, std::make_shared<FakeCaptureContext>(),
                                                  std::shared_ptr<QueryService>(&queries, [](QueryService*) {})});
    // std::nullopt, not an empty set, because whether deletions are pending cannot be known.
    EXPECT_EQ(blockingWait(maintenance.retryPendingIndexDeletions()), std::nullopt);
}
