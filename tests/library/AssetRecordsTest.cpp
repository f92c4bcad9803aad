/*
 * Exercises the store's per-asset records against a real SQLite database: fingerprints and the
 * duplicate signatures derived from them, hidden flags, dates, tombstones, embedding metadata, the
 * Photos cache and the startup snapshot. Tests write through the store, waiting for each call, and
 * then read the tables through a separate probe, so they see what was stored and not just what the
 * store reports. Triggers planted through the probe make a chosen statement fail, which shows
 * whether a change of several steps is undone as a whole. SignatureChanges records the
 * notifications that go with changes to signatures.
 */
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "library/AppNotifications.h"
#include "library/AssetFingerprints.h"
#include "library/SQLiteCacheService.h"
#include "library/LibraryFakes.h"
#include "support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::library::test::CacheStoreTest;
using glimmerdeck::library::test::DatabaseProbe;

namespace {

// Collects "AssetDuplicateSignatureDidChange" as the main thread receives it.
class SignatureChanges {
public:
    // The callback captures this, so the object has to stay where it was built. The context is
    // declared before the observation, because the observation is registered with its address, and
    // it also outlives the observation on destruction.
    SignatureChanges()
        : m_observation(NotificationCenter::defaultCenter().addObserver(
              AppNotification::assetDuplicateSignatureDidChange, nullptr, &m_context, [this](const Notification& n) {
                  posts.append(n.userInfo.contains(AppNotificationKey::assetIds)
                                   ? std::optional<QStringList>(n.userInfo.value(AppNotificationKey::assetIds).toStringList())
                                   : std::nullopt);
              })) {}
    // Returns the posts since the previous call and empties the list, so a later check for no
    // posts is not disturbed by earlier ones.
    QList<std::optional<QStringList>> take() {
        // Deliveries wait in this thread's event queue until it is run. The second pass gives a
        // turn to what was queued while the first was running.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return std::exchange(posts, {});
    }
    // An entry of nullopt means that the post had no assetIds key; an empty list means that the
    // key was there without ids.
    QList<std::optional<QStringList>> posts;

private:
    QObject m_context;
    NotificationObservation m_observation;
};

class AssetRecordsTest : public CacheStoreTest {
protected:
    // Writes one row to a cache table through the store. The table comes first here but last in
    // setString, and since all three are strings the compiler would not notice a swap.
    void putRow(const QString& table, const QString& id, const QString& data) {
        blockingWait(store->setString(data, id, table));
    }
};

// Runs the call and returns the code of the SQLiteError it throws. Another type of exception
// passes through and fails the test by itself.
SQLiteError::Code failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const SQLiteError& e) {
        return e.code();
    }
    // A call that succeeds is recorded as a failure here. The code returned after it only
    // satisfies the return type; no test in these records expects it.
    ADD_FAILURE() << "no SQLiteError";
    return SQLiteError::Code::invalidTableName;
}

} // namespace

// A signature is the pixel size and the sixteen-digit hash, taken from the end of the fingerprint
// and normalised: hash letters become lower case and 0640x0480 becomes 640x480. There is none when
// the hash is missing or malformed, when a side is zero, or when the size is missing or has three
// parts.
TEST(DuplicateSignature, FromFingerprints) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"1718000000_2880x1800_00FF13A7C0E1F0F8", "2880x1800_00ff13a7c0e1f0f8"},
        {"custom://2880x1800_412345_00ff13a7c0e1f0f8", "2880x1800_00ff13a7c0e1f0f8"},
        {"unknown_0640x0480_00ff13a7c0e1f0f8", "640x480_00ff13a7c0e1f0f8"},
        {"unknown_+12x7_00ff13a7c0e1f0f8", "12x7_00ff13a7c0e1f0f8"},
        {"custom://2880x1800_412345", std::nullopt},
        {"1718000000_0x1800_00ff13a7c0e1f0f8", std::nullopt},
        {"1718000000_2880x1800_QUJDREVGR0hJSktMTU5P", std::nullopt},
        {"1718000000_2880x1800x3_00ff13a7c0e1f0f8", std::nullopt},
        {"00ff13a7c0e1f0f8", std::nullopt},
    };
    for (const auto& [fingerprint, expected] : cases) {
        EXPECT_EQ(duplicateSignature(fingerprint), expected) << fingerprint.toStdString();
    }
    // The marker is made from the asset id alone, so it can stand for an asset whose content
    // fingerprint is unknown or belongs to another.
    EXPECT_EQ(presenceMarkerFingerprint(QStringLiteral("photos://ABC")), QStringLiteral("glimmerdeck-presence://cGhvdG9zOi8vQUJD"));
}

// Both directions can be repeated: hiding twice leaves one row, and showing an asset that was not
// hidden is no error. The last check shows that a hidden id is dropped from the available ones.
TEST_F(AssetRecordsTest, HiddenFlagsHideTwiceKeepOneRowAndUnhideAnythingSucceeds) {
    blockingWait(store->setAssetHidden(QStringLiteral("/s/a.png"), true));
    blockingWait(store->setAssetHidden(QStringLiteral("/s/a.png"), true));
    blockingWait(store->setAssetHidden(QStringLiteral("/s/b.png"), true));
    EXPECT_EQ(probe->rows("SELECT asset_id FROM hidden_assets"), (QStringList{"/s/a.png", "/s/b.png"}));
    blockingWait(store->setAssetHidden(QStringLiteral("/s/a.png"), false));
    EXPECT_NO_THROW(blockingWait(store->setAssetHidden(QStringLiteral("/s/never.png"), false)));
    EXPECT_EQ(probe->rows("SELECT asset_id FROM hidden_assets"), (QStringList{"/s/b.png"}));
    EXPECT_EQ(blockingWait(store->isAssetAvailable({"/s/a.png", "/s/b.png"})), (QSet<QString>{"/s/a.png"}));
}

// One fingerprint text belongs to one asset at a time, so recording it for B takes the row from A.
// A stays known through its presence marker, and its signature remains, which is how the two are
// still recognised as duplicates.
TEST_F(AssetRecordsTest, SameContentMovesTheFingerprintButBothKeepMarkerAndSignature) {
    SignatureChanges changes;
    const QString fp = QStringLiteral("1718000000_2880x1800_00ff13a7c0e1f0f8");
    blockingWait(store->recordFingerprint(fp, QStringLiteral("photos://A")));
    blockingWait(store->recordFingerprint(fp, QStringLiteral("photos://B")));
    EXPECT_EQ(probe->rows("SELECT fingerprint, asset_id FROM asset_fingerprints"),
              (QStringList{fp + "|photos://B", presenceMarkerFingerprint("photos://A") + "|photos://A",
                           presenceMarkerFingerprint("photos://B") + "|photos://B"}));
    EXPECT_EQ(probe->rows("SELECT asset_id, signature FROM asset_duplicate_signatures"),
              (QStringList{"photos://A|2880x1800_00ff13a7c0e1f0f8", "photos://B|2880x1800_00ff13a7c0e1f0f8"}));

    // A newer fingerprint without a hash takes the signature away, and still announces it.
    blockingWait(store->recordFingerprint(QStringLiteral("photos://QUJD"), QStringLiteral("photos://A")));
    EXPECT_EQ(probe->rows("SELECT asset_id FROM asset_duplicate_signatures"), (QStringList{"photos://B"}));
    const auto posts = changes.take();
    // One post for each of the three recordFingerprint calls. The third names only A, the asset
    // whose signature went away.
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts[2], QStringList{"photos://A"});
    EXPECT_EQ(blockingWait(store->loadDuplicateSignatures({"photos://A", "photos://B"})),
              (QHash<QString, QString>{{"photos://B", "2880x1800_00ff13a7c0e1f0f8"}}));
    // The Photos form of a fingerprint is the part before the hash, so
    // 1718000000_2880x1800_00ff13a7c0e1f0f8 is read back as 1718000000_2880x1800.
    EXPECT_EQ(blockingWait(store->loadPhotosMetadataFingerprints({"photos://B"})), (QSet<QString>{"1718000000_2880x1800"}));
}

// ABORT undoes only the statement that hit the trigger. A fingerprint row inserted by an earlier
// statement would therefore remain unless the signature and the fingerprint are written in one
// transaction.
TEST_F(AssetRecordsTest, AFailedFingerprintWriteLeavesNothing) {
    probe->exec("CREATE TRIGGER refuse BEFORE INSERT ON asset_duplicate_signatures BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(failureOf([&] { blockingWait(store->recordFingerprint("1_2x3_00ff13a7c0e1f0f8", "/s/a.png")); }),
              SQLiteError::Code::cannotExecuteStatement);
    EXPECT_EQ(probe->count("asset_fingerprints"), 0);
}

// The rows are inserted by plain SQL, past the store, so they have fingerprints but no signatures.
// Loading the index has to derive the missing ones.
TEST_F(AssetRecordsTest, SignaturesAreBackFilledWithExactlyOneNotification) {
    const double now = 1718000000;
    // The first arg call fills each %1 with the time. The second has two strings, which go to the
    // lowest markers left, %2 and %3.
    probe->exec(QStringLiteral("INSERT INTO asset_fingerprints VALUES ('1_2880x1800_00ff13a7c0e1f0f8', '/s/a.png', %1),"
                               "('%2', '/s/a.png', %1), ('2_640x480_aaaaaaaaaaaaaaaa', 'photos://P', %1),"
                               "('custom://1x1_99', '/s/nohash.png', %1), ('%3', '/s/marker-only.png', %1)")
                    .arg(now)
                    .arg(presenceMarkerFingerprint("/s/a.png"), presenceMarkerFingerprint("/s/marker-only.png")));
    SignatureChanges changes;
    const auto index = blockingWait(store->loadFingerprintIndex());
    // A content fingerprint without a hash still counts; a lone presence marker does not.
    EXPECT_EQ(index, (QSet<QString>{"/s/a.png", "photos://P", "/s/nohash.png"}));
    EXPECT_EQ(probe->rows("SELECT asset_id, signature FROM asset_duplicate_signatures"),
              (QStringList{"/s/a.png|2880x1800_00ff13a7c0e1f0f8", "photos://P|640x480_aaaaaaaaaaaaaaaa"}));
    const auto posts = changes.take();
    ASSERT_EQ(posts.size(), 1);
    ASSERT_TRUE(posts[0]);
    // Both assets arrive in a single post. They are compared as a set because their order in it is
    // not part of the contract.
    EXPECT_EQ(QSet<QString>(posts[0]->cbegin(), posts[0]->cend()), (QSet<QString>{"/s/a.png", "photos://P"}));

    // A second load finds the signatures in place, returns the same index and posts nothing.
    EXPECT_EQ(blockingWait(store->loadFingerprintIndex()), index);
    EXPECT_TRUE(changes.take().isEmpty());

    // The answer tells whether the asset has a content fingerprint, not whether a signature
    // exists: nohash.png gives true although no signature can be made for it. None of the three
    // calls changes a signature, so none posts.
    EXPECT_FALSE(blockingWait(store->ensureDuplicateSignature("/s/marker-only.png")));
    EXPECT_TRUE(blockingWait(store->ensureDuplicateSignature("/s/nohash.png")));
    EXPECT_TRUE(blockingWait(store->ensureDuplicateSignature("/s/a.png")));
    EXPECT_TRUE(changes.take().isEmpty());
}

// The old asset's OCR row could move freely, but its query row collides with the one already
// stored under the new id. The move has to fail as a whole, so that an asset's rows are not split
// between two ids.
TEST_F(AssetRecordsTest, PlainMigrationConflictRollsEverythingBack) {
    putRow("ocr_cache", "/s/old.png", "old text");
    putRow("query_cache", "/s/old.png", "{}");
    putRow("query_cache", "/s/new.png", "{}");
    blockingWait(store->recordFingerprint("1_2x3_00ff13a7c0e1f0f8", "/s/old.png"));
    // UNION ALL keeps repeated ids, so the comparison also notices a lost or doubled row. Here it
    // lists five: one OCR row, two query rows, and the fingerprint and marker of the old asset.
    const QStringList before = probe->rows("SELECT asset_id FROM ocr_cache UNION ALL SELECT asset_id FROM query_cache "
                                           "UNION ALL SELECT asset_id || fingerprint FROM asset_fingerprints");
    EXPECT_EQ(failureOf([&] { blockingWait(store->migrateAssetIdentity("/s/old.png", "/s/new.png")); }),
              SQLiteError::Code::cannotExecuteStatement);
    EXPECT_EQ(probe->rows("SELECT asset_id FROM ocr_cache UNION ALL SELECT asset_id FROM query_cache "
                          "UNION ALL SELECT asset_id || fingerprint FROM asset_fingerprints"),
              before);
}

// With nothing stored under the new id, the OCR row and the hidden flag simply change their id.
TEST_F(AssetRecordsTest, MigrationMovesRowsAndTheMarker) {
    putRow("ocr_cache", "/s/old.png", "old text");
    blockingWait(store->recordFingerprint("1_2x3_00ff13a7c0e1f0f8", "/s/old.png"));
    blockingWait(store->setAssetHidden("/s/old.png", true));
    blockingWait(store->migrateAssetIdentity("/s/old.png", "/s/new.png"));
    EXPECT_EQ(probe->rows("SELECT asset_id FROM ocr_cache UNION ALL SELECT asset_id FROM hidden_assets"),
              (QStringList{"/s/new.png", "/s/new.png"}));
    // The content fingerprint keeps its text because the content is the same, while the marker is
    // rebuilt, since its text is derived from the id.
    EXPECT_EQ(probe->rows("SELECT fingerprint FROM asset_fingerprints"),
              (QStringList{"1_2x3_00ff13a7c0e1f0f8", presenceMarkerFingerprint("/s/new.png")}));
    // To itself: nothing at all.
    EXPECT_NO_THROW(blockingWait(store->migrateAssetIdentity("/s/new.png", "/s/new.png")));
}

// Between two Photos ids, rows already stored under the new id do not stop the move, unlike the
// conflict between file paths above. The old asset's text replaces the new one's.
TEST_F(AssetRecordsTest, PhotosMigrationReplacesTextAndMergesDates) {
    putRow("ocr_cache", "photos://OLD", "old text");
    putRow("ocr_cache", "photos://NEW", "new text");
    const QDateTime oldDate = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QDateTime newDate = QDateTime::fromSecsSinceEpoch(2000, Qt::UTC);
    blockingWait(store->upsertAssetDates({{"photos://OLD", oldDate, AssetDateRecord::SourceKind::photos},
                                          {"photos://NEW", newDate, AssetDateRecord::SourceKind::photos}}));
    blockingWait(store->cachePhotosAssets({{"OLD", oldDate, 10, 20}, {"NEW", newDate, 30, 40}}));
    blockingWait(store->migrateAssetIdentity("photos://OLD", "photos://NEW"));
    EXPECT_EQ(probe->rows("SELECT asset_id, data FROM ocr_cache"), (QStringList{"photos://NEW|old text"}));
    // One date is left, the later of the two: 2000 seconds and not 1000.
    EXPECT_EQ(blockingWait(store->readAssetDates()), (QHash<QString, QDateTime>{{"photos://NEW", newDate}}));
    EXPECT_EQ(probe->rows("SELECT local_identifier, pixel_width FROM photos_cache"), (QStringList{"NEW|10"}));
}

// The result counts the copied rows, here one from each of three tables. A source without rows, or
// a copy onto itself, gives 0 and is not an error.
TEST_F(AssetRecordsTest, CloneIsOneTransaction) {
    putRow("ocr_cache", "/s/a.png", "text");
    putRow("visual_description_cache", "/s/a.png", "{}");
    putRow("query_cache", "/s/a.png", "{}");
    EXPECT_EQ(blockingWait(store->cloneAssetData("/s/a.png", "/s/copy.png")), 3);
    EXPECT_EQ(probe->rows("SELECT asset_id FROM ocr_cache"), (QStringList{"/s/a.png", "/s/copy.png"}));
    EXPECT_EQ(blockingWait(store->cloneAssetData("/s/none.png", "/s/other.png")), 0);
    EXPECT_EQ(blockingWait(store->cloneAssetData("/s/a.png", "/s/a.png")), 0);
}

// The trigger refuses only the copy's row in query_cache. Each of the three tables must then show
// the original alone, so copies already made in the other tables have to be rolled back.
TEST_F(AssetRecordsTest, AFailedCloneLeavesNothingHalfCopied) {
    putRow("ocr_cache", "/s/a.png", "text");
    putRow("visual_description_cache", "/s/a.png", "{}");
    putRow("query_cache", "/s/a.png", "{}");
    probe->exec("CREATE TRIGGER refuse BEFORE INSERT ON query_cache WHEN NEW.asset_id = '/s/copy.png' "
                "BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(failureOf([&] { blockingWait(store->cloneAssetData("/s/a.png", "/s/copy.png")); }),
              SQLiteError::Code::cannotExecuteStatement);
    EXPECT_EQ(probe->rows("SELECT asset_id FROM ocr_cache UNION ALL SELECT asset_id FROM visual_description_cache "
                          "UNION ALL SELECT asset_id FROM query_cache"),
              (QStringList{"/s/a.png", "/s/a.png", "/s/a.png"}));
}

// The prefix is plain text, not a LIKE pattern. As a pattern, the underscore in /w/shots_ would
// also match /w/shotsX/c.png, and the percent sign in /w/s% would match the ids under /w/shots.
TEST_F(AssetRecordsTest, PrefixMatchingIsExactAndCaseSensitive) {
    for (const char* id : {"/w/shots/a.png", "/w/shots/deep/b.png", "/w/shotsX/c.png", "/w/Shots/d.png", "/w/s%ots/e.png"}) {
        putRow("ocr_cache", id, "t");
    }
    // This row is in a different table, so finding it below shows that the search looks beyond
    // ocr_cache.
    putRow("context_cache", "/w/shots_1/f.png", "t");
    EXPECT_EQ(blockingWait(store->readAssetIdsMatching("/w/shots/")), (QSet<QString>{"/w/shots/a.png", "/w/shots/deep/b.png"}));
    EXPECT_EQ(blockingWait(store->readAssetIdsMatching("/w/shots_")), (QSet<QString>{"/w/shots_1/f.png"}));
    EXPECT_TRUE(blockingWait(store->readAssetIdsMatching("/w/s%")).contains("/w/s%ots/e.png"));
    EXPECT_EQ(blockingWait(store->readAssetIdsMatching("/w/s%")).size(), 1);
}

// An asset without a date still gets its row, with NULL in created_at, which the probe prints as
// ∅. Reading the dates leaves it out, so a caller does not meet an entry without a value.
TEST_F(AssetRecordsTest, DatesAndTombstones) {
    blockingWait(store->upsertAssetDates({{"/s/a.png", std::nullopt, AssetDateRecord::SourceKind::folder}}));
    EXPECT_EQ(probe->rows("SELECT asset_id, created_at, source_kind FROM asset_dates"), (QStringList{"/s/a.png|∅|folder"}));
    EXPECT_TRUE(blockingWait(store->readAssetDates()).isEmpty());
    blockingWait(store->markPendingIndexDeletions({"/s/a.png", "/s/b.png"}));
    EXPECT_EQ(blockingWait(store->readPendingIndexDeletions()), (QSet<QString>{"/s/a.png", "/s/b.png"}));
    // A pending deletion makes an asset unavailable just as hiding does. An id that is in no
    // table, like c.png, counts as available.
    EXPECT_EQ(blockingWait(store->isAssetAvailable({"/s/a.png", "/s/c.png"})), (QSet<QString>{"/s/c.png"}));
}

// The two kinds of metadata treat the creation time differently: the SigLIP2 row returns the time
// it was given, while the text row comes back with a later one than the caller passed.
TEST_F(AssetRecordsTest, EmbeddingMetadataRowsAndDeletesThatMustFinish) {
    const QDateTime past = QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC);
    blockingWait(store->saveSigLIP2EmbeddingMetadata({"/s/a.png", 768, 1.5, past, 0}));
    const auto visual = blockingWait(store->loadSigLIP2EmbeddingMetadata("/s/a.png"));
    ASSERT_TRUE(visual);
    EXPECT_EQ(visual->createdAt, past);
    EXPECT_EQ(visual->dimensions, 768);
    blockingWait(store->saveEmbeddingMetadata({"/s/a.png", 1024, 1.0, past, 42}));
    const auto text = blockingWait(store->loadEmbeddingMetadata("/s/a.png"));
    ASSERT_TRUE(text);
    EXPECT_GT(text->createdAt, past);
    EXPECT_EQ(text->documentLength, 42);
    EXPECT_FALSE(blockingWait(store->loadEmbeddingMetadata("/s/none.png")));

    // With the a.png row saved above, these 1001 rows make the 1002 counted after the failed
    // delete.
    QSet<QString> many;
    for (int i = 0; i < 1001; ++i) {
        const QString id = QStringLiteral("/s/%1.png").arg(i);
        many.insert(id);
        blockingWait(store->saveSigLIP2EmbeddingMetadata({id, 1, 1, past, 0}));
    }
    // A delete of several chunks that fails in its last one leaves every row.
    probe->exec("CREATE TRIGGER refuseLast BEFORE DELETE ON siglip2_embedding_metadata_cache "
                "WHEN old.asset_id = '/s/999.png' BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(failureOf([&] { blockingWait(store->deleteSigLIP2EmbeddingMetadata(many)); }),
              SQLiteError::Code::cannotExecuteStatement);
    EXPECT_EQ(probe->count("siglip2_embedding_metadata_cache"), 1002);
    probe->exec("DROP TRIGGER refuseLast");
    // Without the trigger the same delete goes through, and a.png stays because it is not in the
    // set.
    blockingWait(store->deleteSigLIP2EmbeddingMetadata(many));
    EXPECT_EQ(probe->rows("SELECT asset_id FROM siglip2_embedding_metadata_cache"), (QStringList{"/s/a.png"}));

    // A refused delete has to reach the caller as an error. Otherwise the caller would take the
    // row for gone while it is still there.
    probe->exec("CREATE TRIGGER refuse BEFORE DELETE ON embedding_metadata_cache BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(failureOf([&] { blockingWait(store->deleteEmbeddingMetadata("/s/a.png")); }),
              SQLiteError::Code::cannotExecuteStatement);
    EXPECT_EQ(probe->count("embedding_metadata_cache"), 1);
}

// A read returns the data together with the current epoch, and a save hands that epoch back.
// Deleting the database files raises the epoch, so a save prepared before the deletion cannot put
// the old snapshot into the new database.
TEST_F(AssetRecordsTest, StartupSnapshotUnderAnOldEpochIsDropped) {
    const QByteArray snapshot = R"({"version":1,"configuration":{},"members":[{"id":"a"},{"id":"b"}]})";
    auto read = blockingWait(store->readStartupPresentationData());
    EXPECT_FALSE(read.data);
    blockingWait(store->saveStartupPresentation(snapshot, read.epoch));
    EXPECT_EQ(blockingWait(store->readStartupPresentationData()).data, snapshot);
    // Member ids have to be unique; a repeated one is refused as an encoding error even though the
    // JSON itself is well formed.
    EXPECT_EQ(failureOf([&] {
                  blockingWait(store->saveStartupPresentation(R"({"version":1,"configuration":{},"members":[{"id":"a"},{"id":"a"}]})",
                                                              read.epoch));
              }),
              SQLiteError::Code::encodingError);

    const quint64 before = read.epoch;
    blockingWait(store->deleteDatabaseFiles());
    EXPECT_FALSE(QFileInfo::exists(dbPath()));
    // The outdated save is dropped without an error, so the caller learns of it only by reading:
    // the epoch is one higher and there is no data.
    EXPECT_NO_THROW(blockingWait(store->saveStartupPresentation(snapshot, before)));
    read = blockingWait(store->readStartupPresentationData());
    EXPECT_EQ(read.epoch, before + 1);
    EXPECT_FALSE(read.data);
}

TEST_F(AssetRecordsTest, WhileAResetRunsTheStoreDoesNotRecreateTheDatabase) {
    // The flag is set before the files are deleted, so that there is no moment in which a late
    // write could open a new database. While it is set, a write fails and no file appears.
    store->setResetInProgress(true);
    blockingWait(store->deleteDatabaseFiles());
    EXPECT_EQ(failureOf([&] { putRow("query_cache", "/s/late.png", "{}"); }), SQLiteError::Code::cannotOpenDatabase);
    EXPECT_FALSE(QFileInfo::exists(dbPath()));
    store->setResetInProgress(false);
    // Once the flag is cleared, the next write creates the file again. The key refused during the
    // reset is not made up for later.
    putRow("query_cache", "/s/after.png", "{}");
    EXPECT_TRUE(QFileInfo::exists(dbPath()));
    EXPECT_EQ(blockingWait(store->allKeys("query_cache")), QSet<QString>{"/s/after.png"});
}

// The item's file name and content revision survive the cache, through every read; an item without
// them reads back without.
TEST_F(AssetRecordsTest, PhotosRowsKeepTheItemsFileNamesAndContentRevisions) {
    const auto at = [](qint64 s) { return std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(s, Qt::UTC)); };
    // The second item gives no file name or revision. They are stored as NULL and read back as
    // empty strings, which is why its line below is only NAMELESS=@.
    blockingWait(store->cachePhotosAssets(
        {{"NAMED", at(200), 1, 1, "2024/Screenshot from 2024-03-05 14-07-09.png", "2048_1709647629250"},
         {"NAMELESS", at(100), 2, 2}}));
    const auto namesOf = [](const QList<PhotosAsset>& assets) {
        QStringList names;
        for (const PhotosAsset& asset : assets) {
            names.append(asset.localIdentifier + '=' + asset.relativePath + '@' + asset.contentRevision);
        }
        return names;
    };
    const QStringList expected{"NAMED=2024/Screenshot from 2024-03-05 14-07-09.png@2048_1709647629250", "NAMELESS=@"};
    EXPECT_EQ(namesOf(blockingWait(store->loadCachedPhotosAssets())), expected);
    EXPECT_EQ(namesOf(blockingWait(store->readPhotosAssetRows(10))), expected);
    EXPECT_EQ(namesOf(blockingWait(store->cachedPhotosAssets({"photos://NAMED", "photos://NAMELESS"}))), expected);
    EXPECT_EQ(probe->rows("SELECT local_identifier, relative_path, content_revision FROM photos_cache"),
              (QStringList{"NAMED|2024/Screenshot from 2024-03-05 14-07-09.png|2048_1709647629250", "NAMELESS|∅|∅"}));
}

// The preview rows leave out hidden assets and those with a pending deletion. The rest come newest
// first, A before B at the same time, and the undated one at the end.
TEST_F(AssetRecordsTest, PhotosSnapshotsForTheStartUpPreview) {
    const auto at = [](qint64 s) { return std::optional<QDateTime>(QDateTime::fromSecsSinceEpoch(s, Qt::UTC)); };
    QList<PhotosAsset> assets = {{"B", at(200), 1, 1}, {"A", at(200), 2, 2}, {"OLD", at(100), 3, 3},
                                 {"UNDATED", std::nullopt, 4, 4}, {"HID", at(300), 5, 5}, {"TOMB", at(300), 6, 6}};
    // Caching an empty list is allowed.
    blockingWait(store->cachePhotosAssets({}));
    blockingWait(store->cachePhotosAssets(assets));
    blockingWait(store->setAssetHidden("photos://HID", true));
    blockingWait(store->markPendingIndexDeletion("photos://TOMB"));
    putRow("ocr_cache", "photos://A", "t");
    putRow("ocr_cache", "/s/file.png", "t");

    QStringList order;
    for (const auto& a : blockingWait(store->readPhotosAssetRows(100))) order.append(a.localIdentifier);
    EXPECT_EQ(order, (QStringList{"A", "B", "OLD", "UNDATED"}));
    order.clear();
    for (const auto& a : blockingWait(store->loadCachedPhotosAssets())) order.append(a.localIdentifier);
    EXPECT_EQ(order.last(), QStringLiteral("UNDATED"));

    // A file path and an unknown Photos id are passed over without an error, so the result can be
    // shorter than the request.
    const auto found = blockingWait(store->cachedPhotosAssets({"photos://OLD", "/s/file.png", "photos://NONE"}));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].pixelWidth, 3);
    EXPECT_EQ(found[0].creationDate, at(100));
    // Both lookups refuse a list that is too long instead of cutting it short. The lists repeat
    // one id, so it is the number of entries that counts and not the number of different ids.
    EXPECT_EQ(failureOf([&] { blockingWait(store->cachedPhotosAssets(QStringList(49, "photos://X"))); }),
              SQLiteError::Code::cannotExecuteStatement);
    EXPECT_EQ(failureOf([&] { blockingWait(store->isAssetAvailable(QStringList(97, "photos://X"))); }),
              SQLiteError::Code::cannotExecuteStatement);

    // Six rows were cached; removing B leaves five, and the identifier that was not cached is
    // ignored.
    blockingWait(store->removeCachedPhotosAssets({"B", "NEVER"}));
    EXPECT_EQ(probe->count("photos_cache"), 5);

    SignatureChanges changes;
    // Clears the Photos cache and the rows of Photos assets in other tables, while rows of files
    // stay. The pending deletion of a Photos asset stays too, so that the work it stands for is
    // not forgotten.
    blockingWait(store->clearPhotosAssetData());
    EXPECT_EQ(probe->count("photos_cache"), 0);
    EXPECT_EQ(probe->rows("SELECT asset_id FROM ocr_cache"), QStringList{"/s/file.png"});
    EXPECT_EQ(probe->rows("SELECT asset_id FROM pending_index_deletions"), QStringList{"photos://TOMB"});
    const auto posts = changes.take();
    ASSERT_EQ(posts.size(), 1);
    // The single post carries no ids, unlike the posts for single fingerprints, which name their
    // asset.
    EXPECT_FALSE(posts[0].has_value());
}
