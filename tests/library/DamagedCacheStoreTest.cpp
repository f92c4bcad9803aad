#include "core/AsyncKit.h"
#include "library/LibraryFakes.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "library/SQLiteRepositories.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::library::test::CacheStoreTest;
using glimmerdeck::library::test::DatabaseProbe;
using glimmerdeck::library::test::FakeVisualDescriptions;

namespace {

constexpr int kRows = 400;
const QString kPad = QString(60, QLatin1Char('0')); // hex(zeroblob(30)) in the SQL below

// Ids long enough that every table and index spans several b-tree leaves; ascending with i in key
// order and in insertion order alike, so the last one sits on the last leaf of both.
QString assetId(int i) { return QStringLiteral("photos://%1-%2").arg(i, 5, 10, QLatin1Char('0')).arg(kPad); }
QString localIdentifier(int i) { return QStringLiteral("%1-%2").arg(i, 5, 10, QLatin1Char('0')).arg(kPad); }
QString fingerprint(int i) {
    return QStringLiteral("%1_2880x1800_%2").arg(i, 10, 10, QLatin1Char('0')).arg(i, 16, 16, QLatin1Char('0'));
}
const QString kAssetSQL = QStringLiteral("printf('photos://%05d-%s', i, hex(zeroblob(30)))");

// The tables read below, with what fills them: column list and SELECT expressions over i.
const std::vector<std::pair<QString, QString>> kContents = {
    {QStringLiteral("query_cache (asset_id, data, created_at, updated_at)"), kAssetSQL + QStringLiteral(", '{}', 0, 0")},
    {QStringLiteral("visual_description_cache (asset_id, data, created_at, updated_at)"),
     kAssetSQL + QStringLiteral(", '{\"description\":\"d\",\"modelID\":\"LFM2.5-VL-450M\",\"inputHash\":\"d1gest:x\",\"failureCount\":0}', 0, 0")},
    {QStringLiteral("ocr_cache (asset_id, data, created_at, updated_at)"), kAssetSQL + QStringLiteral(", 'text', 0, 0")},
    {QStringLiteral("context_cache (asset_id, data, created_at, updated_at)"), kAssetSQL + QStringLiteral(", '{}', 0, 0")},
    {QStringLiteral("processing_stats_cache (key, data, created_at, updated_at)"), kAssetSQL + QStringLiteral(", '{}', 0, 0")},
    {QStringLiteral("embedding_metadata_cache (asset_id, dimensions, magnitude, document_length, created_at, updated_at)"),
     kAssetSQL + QStringLiteral(", 1024, 1.0, 10, i, i")},
    {QStringLiteral("siglip2_embedding_metadata_cache (asset_id, dimensions, magnitude, document_length, created_at, updated_at)"),
     kAssetSQL + QStringLiteral(", 768, 1.0, 0, i, i")},
    {QStringLiteral("asset_fingerprints (fingerprint, asset_id, created_at)"),
     QStringLiteral("printf('%010d_2880x1800_%016x', i, i), ") + kAssetSQL + QStringLiteral(", 0")},
    {QStringLiteral("asset_duplicate_signatures (asset_id, signature, created_at)"),
     kAssetSQL + QStringLiteral(", printf('2880x1800_%016x', i), 0")},
    {QStringLiteral("photos_cache (local_identifier, creation_date, pixel_width, pixel_height, cached_at)"),
     QStringLiteral("printf('%05d-%s', i, hex(zeroblob(30))), i * 1000.0, 100, 200, 0")},
    {QStringLiteral("hidden_assets (asset_id, hidden_at)"), QStringLiteral("printf('photos://h%05d-%s', i, hex(zeroblob(30))), 0")},
    {QStringLiteral("asset_dates (asset_id, created_at, source_kind, recorded_at)"), kAssetSQL + QStringLiteral(", i, 'photos', 0")},
    {QStringLiteral("pending_index_deletions (asset_id, created_at)"),
     QStringLiteral("printf('photos://p%05d-%s', i, hex(zeroblob(30))), 0")},
};
const QString kHashlessAsset = QStringLiteral("photos://0"); // sorts before every other id

QString tableOf(const QString& contents) { return contents.section(QLatin1Char(' '), 0, 0); }

SQLiteError::Code failureOf(const std::function<qsizetype()>& read) {
    try {
        const qsizetype count = read();
        ADD_FAILURE() << "no SQLiteError; the read returned " << count << " item(s)";
    } catch (const SQLiteError& error) {
        return error.code();
    }
    return SQLiteError::Code::invalidTableName;
}

// Rows a plain scan of the table returns before it stops, and the result code it stops with.
std::pair<int, int> scan(const QString& path, const QString& table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM %1").arg(table).toUtf8().constData(), -1, &st, nullptr);
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) ++rows;
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return {rows, rc};
}

class DamagedCacheStoreTest : public CacheStoreTest {
protected:
    void SetUp() override {
        CacheStoreTest::SetUp();
        const QString rows = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) ").arg(kRows);
        for (const auto& [into, values] : kContents) probe->exec(rows + QStringLiteral("INSERT INTO %1 SELECT %2 FROM n").arg(into, values));
        probe->exec(QStringLiteral("INSERT INTO asset_fingerprints VALUES ('custom://nohash', '%1', 0)").arg(kHashlessAsset));
        // Far larger than a page: the snapshot lives on a chain of overflow pages.
        probe->exec(QStringLiteral("INSERT INTO startup_presentation VALUES (1, '{\"pad\":\"' || hex(zeroblob(30000)) || '\"}')"));
    }

    // Closes every connection and overwrites each page of the tables' b-trees (rows, keys, overflow)
    // except the root and the first leaf, so a scan returns the first leaf's rows and then fails, and
    // a look-up of a late key fails at once. Opens the store again on the damaged file.
    void damage(const QStringList& tables) {
        store.reset();
        probe.reset();
        int pageSize = 0;
        std::map<QString, QStringList> pathsByTree;
        std::map<std::pair<QString, QString>, std::pair<int, QString>> pages; // (tree, path) -> (number, type)
        {
            DatabaseProbe db(dbPath());
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            pageSize = db.rows(QStringLiteral("PRAGMA page_size")).value(0).toInt();
            QStringList quoted;
            for (const QString& table : tables) quoted << QLatin1Char('\'') + table + QLatin1Char('\'');
            for (const QString& row : db.rows(QStringLiteral("SELECT d.name, d.path, d.pageno, d.pagetype FROM dbstat d "
                                                             "JOIN sqlite_master m ON m.name = d.name WHERE m.tbl_name IN (%1)")
                                                  .arg(quoted.join(QLatin1Char(','))))) {
                const QStringList cells = row.split(QLatin1Char('|'));
                pathsByTree[cells[0]].append(cells[1]);
                pages[{cells[0], cells[1]}] = {cells[2].toInt(), cells[3]};
            }
        }
        ASSERT_GT(pageSize, 0);
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        for (auto& [tree, paths] : pathsByTree) {
            paths.sort();
            const auto firstLeaf = std::find_if(paths.cbegin(), paths.cend(),
                                                [&, name = tree](const QString& p) { return pages[{name, p}].second == "leaf"; });
            ASSERT_NE(firstLeaf, paths.cend()) << tree.toStdString();
            int damaged = 0;
            for (const QString& p : std::as_const(paths)) {
                if (firstLeaf->startsWith(p)) continue; // the root and the first leaf, with the pages between
                ASSERT_TRUE(file.seek(qint64(pages[{tree, p}].first - 1) * pageSize));
                ASSERT_EQ(file.write(QByteArray(pageSize, '\xA5')), pageSize);
                ++damaged;
            }
            damagedPages[tree] = damaged;
        }
        file.close();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        damagedBytes = file.readAll();
        file.close();
        reopenDamaged();
    }

    // A store on the damaged file as damage() left it, without the background check, so that each read
    // meets the damage itself.
    void reopenDamaged() {
        store.reset();
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(dbPath() + suffix);
            QFile::remove(dbPath() + QStringLiteral(".damaged") + suffix);
        }
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(damagedBytes), damagedBytes.size());
        file.close();
        store = std::make_unique<SQLiteCacheService>(dbPath(), nullptr, SQLiteCacheService::IntegrityCheck::none);
        blockingWait(store->ensureInitialized());
        m_logAfterOpening = logBytes();
    }

    // Whether the damaged file is now the store's one copy aside, byte for byte, with nothing written
    // into it.
    bool movedAsideUnwritten() const {
        QFile copy(store->damagedCopyPath());
        return !QFileInfo::exists(dbPath()) && copy.open(QIODevice::ReadOnly) && copy.readAll() == damagedBytes &&
               !wroteSinceOpening();
    }

    // Whether anything reached the write-ahead log since the damaged store opened (the opening itself
    // writes the first page again), where it is or where it was moved aside.
    bool wroteSinceOpening() const { return logBytes() != m_logAfterOpening; }

    std::map<QString, int> damagedPages;
    QByteArray damagedBytes;

private:
    qint64 logBytes() const {
        const QString log = dbPath() + QStringLiteral("-wal");
        return QFileInfo::exists(log) ? QFileInfo(log).size() : QFileInfo(store->damagedCopyPath() + QStringLiteral("-wal")).size();
    }
    qint64 m_logAfterOpening = 0;
};

} // namespace

// Every read of the store, run once on the intact file and once on the damaged one. On the damaged
// file each either fails, or gives its documented neutral answer; none returns the rows it got
// before the damage as if they were all, and none writes anything. A read that fails has moved the
// damaged file aside, unchanged, for the next operation to begin a new database.
TEST_F(DamagedCacheStoreTest, EveryReadFailsOnADamagedFileInsteadOfGivingPartOfTheRows) {
    QStringList allIds;
    QSet<QString> idSet;
    for (int i = 0; i < kRows; ++i) {
        allIds << assetId(i);
        idSet.insert(assetId(i));
    }
    const QString last = assetId(kRows - 1);
    const auto queries = [this] {
        return QueryService(*store, {nullptr, nullptr, std::make_shared<FakeVisualDescriptions>()});
    };
    const auto snapshotSize = [](const PersistentIDCatalogSnapshot& s) { return s.isAvailable ? s.ids.size() : qsizetype(-1); };
    constexpr std::optional<qsizetype> throws = std::nullopt;

    struct Read {
        const char* name;
        std::function<qsizetype()> read;
        qsizetype intact;
        std::optional<qsizetype> damaged; // the neutral answer, or nullopt: fails with cannotExecuteStatement
    };
    const std::vector<Read> reads = {
        {"allKeys query_cache", [&] { return blockingWait(store->allKeys("query_cache")).size(); }, kRows, throws},
        {"allKeys visual_description_cache", [&] { return blockingWait(store->allKeys("visual_description_cache")).size(); }, kRows, throws},
        {"allKeys ocr_cache", [&] { return blockingWait(store->allKeys("ocr_cache")).size(); }, kRows, throws},
        {"allKeys context_cache", [&] { return blockingWait(store->allKeys("context_cache")).size(); }, kRows, throws},
        {"allKeys processing_stats_cache", [&] { return blockingWait(store->allKeys("processing_stats_cache")).size(); }, kRows, throws},
        {"getStrings", [&] { return blockingWait(store->getStrings(allIds, "ocr_cache")).size(); }, kRows, throws},
        {"getString", [&] { return qsizetype(blockingWait(store->getString(last, "query_cache")).has_value()); }, 1, throws},
        {"getCodableValue",
         [&] {
             return qsizetype(
                 blockingWait(store->getCodableValue<LowOCRVisualDescriptionRecord>(last, "visual_description_cache")).has_value());
         },
         1, throws},
        {"getCodableValues",
         [&] { return blockingWait(store->getCodableValues<LowOCRVisualDescriptionRecord>(allIds, "visual_description_cache")).size(); },
         kRows, throws},
        {"processed ids", [&] { return snapshotSize(blockingWait(queries().getProcessedAssetIDs())); }, kRows, -1},
        {"useful visual descriptions", [&] { return snapshotSize(blockingWait(queries().usefulVisualDescriptionAssetIDs())); }, kRows, -1},
        {"prefix look-up", [&] { return blockingWait(store->readAssetIdsMatching("photos://")).size(); }, kRows, throws},
        {"hidden assets", [&] { return blockingWait(SQLiteHiddenAssetsRepository(*store).hiddenAssetIds()).size(); }, kRows, throws},
        {"availability", [&] { return blockingWait(store->isAssetAvailable({"photos://zzz"})).size(); }, 1, throws},
        {"fingerprint index", [&] { return blockingWait(store->loadFingerprintIndex()).size(); }, kRows + 1, throws},
        {"Photos metadata fingerprints", [&] { return blockingWait(store->loadPhotosMetadataFingerprints(idSet)).size(); }, kRows, 0},
        {"duplicate signatures", [&] { return blockingWait(store->loadDuplicateSignatures(idSet)).size(); }, kRows, throws},
        {"ensure duplicate signature",
         [&] { return qsizetype(blockingWait(store->ensureDuplicateSignature(kHashlessAsset))); }, 1, 0},
        {"asset for fingerprint",
         [&] {
             return qsizetype(blockingWait(SQLitePhotosRepository(*store).assetIdForFingerprint(fingerprint(kRows - 1))).has_value());
         },
         1, 0},
        {"asset dates", [&] { return blockingWait(store->readAssetDates()).size(); }, kRows, throws},
        {"asset date catalog", [&] { return blockingWait(store->readAssetDateIDs()).size(); }, kRows, throws},
        {"tombstones", [&] { return blockingWait(store->readPendingIndexDeletions()).size(); }, kRows, throws},
        {"text embedding metadata", [&] { return qsizetype(blockingWait(store->loadEmbeddingMetadata(last)).has_value()); }, 1, throws},
        {"SigLIP 2 embedding metadata",
         [&] { return qsizetype(blockingWait(store->loadSigLIP2EmbeddingMetadata(last)).has_value()); }, 1, throws},
        {"image-embedded assets", [&] { return blockingWait(SQLiteEmbeddingRepository(*store).imageEmbeddedAssetIds()).size(); }, kRows,
         throws},
        {"cached Photos assets", [&] { return blockingWait(store->loadCachedPhotosAssets()).size(); }, kRows, 0},
        {"Photos preview rows", [&] { return blockingWait(store->readPhotosAssetRows(100)).size(); }, 48, throws},
        {"Photos snapshot look-up",
         [&] { return blockingWait(store->cachedPhotosAssets({PhotosAsset::idPrefix + localIdentifier(kRows - 1)})).size(); }, 1,
         throws},
        {"start-up presentation", [&] { return qsizetype(blockingWait(store->readStartupPresentationData()).data.has_value()); }, 1,
         throws},
    };

    for (const Read& r : reads) EXPECT_EQ(r.read(), r.intact) << "intact: " << r.name;

    QStringList tables;
    for (const auto& contents : kContents) tables << tableOf(contents.first);
    tables << QStringLiteral("startup_presentation");
    damage(tables);
    ASSERT_FALSE(HasFatalFailure());
    for (const auto& contents : kContents) {
        // The damage leaves the partial read every path must refuse: some rows, then a failure.
        const QString table = tableOf(contents.first);
        const auto [rows, rc] = scan(dbPath(), table);
        EXPECT_GT(rows, 0) << table.toStdString();
        EXPECT_LT(rows, kRows) << table.toStdString();
        EXPECT_EQ(rc, SQLITE_CORRUPT) << table.toStdString();
    }
    EXPECT_GT(damagedPages["startup_presentation"], 0);

    for (const Read& r : reads) {
        reopenDamaged();
        ASSERT_FALSE(HasFatalFailure());
        if (r.damaged) {
            EXPECT_EQ(r.read(), *r.damaged) << "damaged: " << r.name;
            EXPECT_FALSE(wroteSinceOpening()) << "written by: " << r.name;
        } else {
            EXPECT_EQ(failureOf(r.read), SQLiteError::Code::cannotExecuteStatement) << "damaged: " << r.name;
            EXPECT_TRUE(movedAsideUnwritten()) << "not moved aside as it was by: " << r.name;
        }
    }
}

// A signature table that reads only in part must not make the index back-fill the signatures it
// missed: the whole call fails and writes nothing into the damaged file.
TEST_F(DamagedCacheStoreTest, TheFingerprintIndexWritesNoSignatureWhenItsReadFails) {
    EXPECT_EQ(blockingWait(store->loadFingerprintIndex()).size(), kRows + 1);
    damage({QStringLiteral("asset_duplicate_signatures")});
    ASSERT_FALSE(HasFatalFailure());
    const auto [rows, rc] = scan(dbPath(), QStringLiteral("asset_duplicate_signatures"));
    ASSERT_GT(rows, 0);
    ASSERT_EQ(rc, SQLITE_CORRUPT);

    EXPECT_EQ(failureOf([&] { return blockingWait(store->loadFingerprintIndex()).size(); }), SQLiteError::Code::cannotExecuteStatement);
    EXPECT_TRUE(movedAsideUnwritten());
    // The next operation begins a new database.
    EXPECT_EQ(blockingWait(store->assetIdForFingerprint(fingerprint(kRows - 1))), std::nullopt);
    EXPECT_TRUE(QFileInfo::exists(dbPath()));
}
