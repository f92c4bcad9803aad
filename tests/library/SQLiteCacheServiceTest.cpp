/*
 * Exercises the SQLite cache store through its awaitable operations, blocking on each result so
 * that the tests read as plain sequences. What the store wrote is checked through its own reads
 * and through a second raw connection that sees the schema and rows without its help. A peer class
 * hands work to the store's thread, where the connection may be touched, and brings back plain
 * copies. Several tests build a file first, as an older layout or with damaged pages, and then
 * open it. Others close one store and open another on the same path, so that values come from disk
 * and not from memory.
 */
#include "core/AsyncKit.h"
#include "library/SQLiteCacheService.h"
#include "logging/FileUtils.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::test::TempRootTest;

namespace {

// A second, plain connection to the same file, to look at what the store wrote.
class Inspector {
public:
    // Opens for reading and writing but without the create flag, so that looking at a missing
    // database does not bring one into being. Write access is needed because tests also insert
    // rows and plant tables through exec.
    explicit Inspector(const QString& path) { sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr); }
    ~Inspector() { sqlite3_close_v2(m_db); }

    // Runs one query and returns its values as text, so numbers are compared as strings: an
    // integer 2 comes back as "2". When preparing fails, the statement stays null; stepping it
    // gives an error code instead of a row and finalizing it does nothing, so the caller gets an
    // empty list after the failed expectation.
    std::vector<std::vector<QString>> rows(const QString& sql) const {
        std::vector<std::vector<QString>> out;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK) << sql.toStdString();
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::vector<QString> row;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // SQLite owns this text and may drop it at the next step, so it is copied into a
                // QString at once. A null pointer means SQL NULL, which is written as a marker to
                // keep it apart from an empty string.
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                row.push_back(t ? QString::fromUtf8(t) : QStringLiteral("<null>"));
            }
            out.push_back(row);
        }
        sqlite3_finalize(st);
        return out;
    }
    QString value(const QString& sql) const {
        const auto r = rows(sql);
        return r.empty() ? QString() : r.front().front();
    }
    // Returns SQLite's result code instead of expecting success, because some tests want the
    // statement to be refused. Several statements may be given at once, separated by semicolons.
    int exec(const QString& sql) const { return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

// Runs the operation and returns the code of the SQLiteError it throws; an exception of another
// type passes through to the test. If nothing is thrown, the failure is recorded here and a code
// is returned only because one must be. No caller below expects that code, so its own comparison
// fails as well.
SQLiteError::Code codeOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const SQLiteError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no SQLiteError";
    return SQLiteError::Code::cannotCreateTable;
}

class SQLiteCacheServiceTest : public TempRootTest {
protected:
    // Lies two folders below the temporary root. Neither folder is made by the fixture code here,
    // so opening the store has to create both.
    QString dbPath() const { return path(QStringLiteral("support/nested/screenshot_cache.sqlite")); }

    // A database as an older release left it, made by `sql` before the store first opens it.
    void writeOlderDatabase(const char* sql) const {
        // SQLite creates a database file but not the folders above it, so they have to exist
        // before the open call.
        QDir().mkpath(QFileInfo(dbPath()).absolutePath());
        sqlite3* db = nullptr;
        // An ASSERT macro returns from the function it stands in, which is why this helper returns
        // void. A failure ends the helper, not the test that called it.
        ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dbPath()).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close_v2(db);
    }
};

// The order matters as well as the names: the list is compared with sqlite_master sorted by rowid,
// which in a new database is the order in which the tables were created. A table added to the
// store has to be added here at the same place.
const QStringList kTables = {
    QStringLiteral("startup_presentation"),       QStringLiteral("query_cache"),
    QStringLiteral("visual_description_cache"),   QStringLiteral("ocr_cache"),
    QStringLiteral("context_cache"),              QStringLiteral("processing_stats_cache"),
    QStringLiteral("embedding_metadata_cache"),   QStringLiteral("siglip2_embedding_metadata_cache"),
    QStringLiteral("asset_fingerprints"),         QStringLiteral("asset_duplicate_signatures"),
    QStringLiteral("photos_cache"),               QStringLiteral("hidden_assets"),
    QStringLiteral("asset_dates"),                QStringLiteral("pending_index_deletions"),
};

} // namespace

namespace glimmerdeck::library {

// Reaches the store's internals: its connection's cached statements, and its thread check.
class SQLiteCacheServiceTestPeer {
public:
    // Plain copies of what SQLite reports about one statement. No statement pointer leaves the
    // store's thread, so the test thread can read these freely.
    struct CachedStatement {
        QString sql;
        int parameters = 0;
        bool busy = false;
    };
    // Walks the prepared statements of the store's connection, on the store's own thread. It does
    // not open the database: a store that has not been opened has no connection, and the list is
    // empty.
    static std::vector<CachedStatement> cachedStatements(SQLiteCacheService& store) {
        return blockingWait(store.perform([&store] {
            std::vector<CachedStatement> all;
            sqlite3* db = store.connection();
            // Passing null to sqlite3_next_stmt asks for the first statement, and passing a
            // statement asks for the one after it. The walk ends at null.
            for (sqlite3_stmt* st = db ? sqlite3_next_stmt(db, nullptr) : nullptr; st; st = sqlite3_next_stmt(db, st)) {
                // A statement counts as busy when it has been stepped but neither run to its end
                // nor reset.
                all.push_back({QString::fromUtf8(sqlite3_sql(st)), sqlite3_bind_parameter_count(st), sqlite3_stmt_busy(st) != 0});
            }
            return all;
        }));
    }
    // One use of the cached statement for `sql`, on the store.
    static void useStatement(SQLiteCacheService& store, const QString& sql) {
        // Blocking until the work is done keeps the captured store reference valid. An error
        // thrown on the store's thread surfaces here in the caller, which the test of bad SQL
        // relies on.
        blockingWait(store.perform([&store, sql] {
            store.ensureInitializedOnStore();
            store.statement(sql);
        }));
    }
    // The same, wrongly, from the calling thread.
    static void useStatementOffTheStoreThread(SQLiteCacheService& store, const QString& sql) { store.statement(sql); }
    static void initializeOffTheStoreThread(SQLiteCacheService& store) { store.ensureInitializedOnStore(); }
};

} // namespace glimmerdeck::library

using glimmerdeck::library::SQLiteCacheServiceTestPeer;

TEST_F(SQLiteCacheServiceTest, OpeningCreatesTheFolderAndExactlyTheFourteenTables) {
    {
        // The inner scope closes the store before anything is inspected, so the checks below see
        // what reached the disk and not the state of a live connection.
        SQLiteCacheService store(dbPath());
        blockingWait(store.ensureInitialized());
    }
    ASSERT_TRUE(QFileInfo::exists(dbPath()));
    Inspector db(dbPath());
    QStringList names;
    for (const auto& r : db.rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"))) {
        names << r[0];
    }
    EXPECT_EQ(names, kTables);
    // SQLite itself makes an sqlite_autoindex_ entry for each TEXT primary key. Those are left
    // out, and no other index, trigger or view is expected.
    EXPECT_EQ(db.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type IN ('index', 'trigger', 'view') "
                                      "AND name NOT LIKE 'sqlite_autoindex_%'")),
              QStringLiteral("0"));

    // Column name, type, not-null and primary key of every table, as one line per table.
    const std::map<QString, QString> expected = {
        {QStringLiteral("startup_presentation"), QStringLiteral("key INTEGER 0 1|data TEXT 1 0")},
        {QStringLiteral("query_cache"), QStringLiteral("asset_id TEXT 0 1|data TEXT 1 0|created_at REAL 1 0|updated_at REAL 1 0")},
        {QStringLiteral("processing_stats_cache"), QStringLiteral("key TEXT 0 1|data TEXT 1 0|created_at REAL 1 0|updated_at REAL 1 0")},
        {QStringLiteral("siglip2_embedding_metadata_cache"),
         QStringLiteral("asset_id TEXT 0 1|dimensions INTEGER 1 0|magnitude REAL 1 0|document_length INTEGER 1 0|"
                        "created_at REAL 1 0|updated_at REAL 1 0")},
        {QStringLiteral("asset_fingerprints"), QStringLiteral("fingerprint TEXT 0 1|asset_id TEXT 1 0|created_at REAL 1 0")},
        {QStringLiteral("asset_duplicate_signatures"), QStringLiteral("asset_id TEXT 0 1|signature TEXT 1 0|created_at REAL 1 0")},
        {QStringLiteral("photos_cache"), QStringLiteral("local_identifier TEXT 0 1|creation_date REAL 0 0|pixel_width INTEGER 1 0|"
                                                        "pixel_height INTEGER 1 0|cached_at REAL 1 0|relative_path TEXT 0 0|"
                                                        "content_revision TEXT 0 0")},
        {QStringLiteral("hidden_assets"), QStringLiteral("asset_id TEXT 0 1|hidden_at REAL 1 0")},
        {QStringLiteral("asset_dates"), QStringLiteral("asset_id TEXT 0 1|created_at REAL 0 0|source_kind TEXT 1 0|recorded_at REAL 1 0")},
        {QStringLiteral("pending_index_deletions"), QStringLiteral("asset_id TEXT 0 1|created_at REAL 1 0")},
    };
    for (const auto& [table, columns] : expected) {
        QStringList parts;
        // The column name notnull is also an SQLite keyword, so it has to be quoted.
        for (const auto& r : db.rows(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info('%1')").arg(table))) {
            parts << QStringLiteral("%1 %2 %3 %4").arg(r[0], r[1], r[2], r[3]);
        }
        EXPECT_EQ(parts.join(QLatin1Char('|')), columns) << table.toStdString();
    }
    // SQLite keeps the column list as it was written, so this comparison is exact down to the
    // spaces: rewording the CREATE statement without changing its meaning still fails here.
    EXPECT_EQ(db.value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'embedding_metadata_cache'")),
              QStringLiteral("CREATE TABLE embedding_metadata_cache (asset_id TEXT PRIMARY KEY, dimensions INTEGER NOT NULL, "
                             "magnitude REAL NOT NULL, document_length INTEGER NOT NULL, created_at REAL NOT NULL, "
                             "updated_at REAL NOT NULL)"));
    // WAL mode is recorded in the database file, so a different connection reports it too.
    EXPECT_EQ(db.value(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    // The value 2 is SQLite's incremental mode. It is stored in the file, and a database that
    // already has tables takes such a change only through a VACUUM, so the store has to choose it
    // before creating its first table.
    EXPECT_EQ(db.value(QStringLiteral("PRAGMA auto_vacuum")), QStringLiteral("2"));
    // Only key 1 fits the one-row table.
    EXPECT_NE(db.exec(QStringLiteral("INSERT INTO startup_presentation (key, data) VALUES (2, '{}')")), SQLITE_OK);
    // The same insert with key 1 succeeds, which shows that the refusal above came from the key
    // and not from the data or the connection.
    EXPECT_EQ(db.exec(QStringLiteral("INSERT INTO startup_presentation (key, data) VALUES (1, '{}')")), SQLITE_OK);
}

TEST_F(SQLiteCacheServiceTest, ReopeningKeepsRowsAndDropsLegacyTables) {
    {
        SQLiteCacheService store(dbPath());
        blockingWait(store.setString(QStringLiteral("kept"), QStringLiteral("photos://A/1"), QStringLiteral("ocr_cache")));
    }
    {
        Inspector db(dbPath());
        for (const char* legacy : {"keywords_cache", "concept_cache", "semantic_concept_cache", "agent_themes", "agent_runs",
                                   "agent_cluster_snapshot"}) {
            // Both %1 markers are replaced by the single arg call. Each old table gets a row, so
            // the cleanup is tested on tables that are not empty.
            ASSERT_EQ(db.exec(QStringLiteral("CREATE TABLE %1 (x TEXT); INSERT INTO %1 VALUES ('old')").arg(QLatin1String(legacy))),
                      SQLITE_OK);
        }
    }
    SQLiteCacheService store(dbPath());
    // No explicit initialisation comes first: this read opens the database, and the old tables are
    // dropped as part of that opening. The value also proves that the cleanup left the current
    // tables alone.
    EXPECT_EQ(blockingWait(store.getString(QStringLiteral("photos://A/1"), QStringLiteral("ocr_cache"))), QStringLiteral("kept"));
    Inspector db(dbPath());
    EXPECT_EQ(db.value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table'")), QStringLiteral("14"));
}

// Writes still queued when the store goes run on its thread before the connection closes, and land.
TEST_F(SQLiteCacheServiceTest, WritesQueuedWhenTheStoreGoesStillLand) {
    auto store = std::make_unique<SQLiteCacheService>(dbPath());
    // Opening is finished first, so that what waits in the queue below is the fifty writes and not
    // the initialisation.
    blockingWait(store->ensureInitialized());
    // The tasks are kept so that each write can still be awaited, and its error seen, after the
    // store is gone.
    std::vector<QCoro::Task<>> writes;
    for (int i = 0; i < 50; ++i) {
        writes.push_back(store->setString(QStringLiteral("text %1").arg(i), QStringLiteral("/shots/%1.png").arg(i),
                                          QStringLiteral("ocr_cache")));
    }
    // The store has to go before anything waits on the writes. Waiting first would drain the
    // queue, and the destructor would have nothing left to finish.
    store.reset();
    for (QCoro::Task<>& write : writes) blockingWait(std::move(write));

    // A second store on the same path reads the values from the file, so a write that completed
    // but was not saved would show.
    SQLiteCacheService reopened(dbPath());
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(blockingWait(reopened.getString(QStringLiteral("/shots/%1.png").arg(i), QStringLiteral("ocr_cache"))),
                  QStringLiteral("text %1").arg(i));
    }
}

// A database of the release before file names: its Photos rows, which have none, go with the upgrade
// (the next listing caches the items again), everything else stays, and the upgrade runs once.
TEST_F(SQLiteCacheServiceTest, AnOlderPhotosCacheGainsTheFileNameColumnOnce) {
    writeOlderDatabase("CREATE TABLE photos_cache (local_identifier TEXT PRIMARY KEY, creation_date REAL, "
                       "pixel_width INTEGER NOT NULL, pixel_height INTEGER NOT NULL, cached_at REAL NOT NULL);"
                       "INSERT INTO photos_cache VALUES ('OLD', 1700000000, 10, 20, 0);"
                       "CREATE TABLE ocr_cache (asset_id TEXT PRIMARY KEY, data TEXT NOT NULL, created_at REAL NOT NULL, "
                       "updated_at REAL NOT NULL);"
                       "INSERT INTO ocr_cache VALUES ('photos://OLD', 'kept text', 0, 0);");
    // Opens a new connection for each call and so sees the columns as they are at that moment. The
    // rows are returned by value, so they outlive the temporary Inspector in the loop header.
    const auto columnsOfPhotos = [&] {
        QStringList names;
        for (const auto& r : Inspector(dbPath()).rows(QStringLiteral("SELECT name FROM pragma_table_info('photos_cache')"))) {
            names << r[0];
        }
        return names;
    };
    // A whole number of seconds, so that the date comes back equal after being stored in a REAL
    // column.
    const QDateTime created = QDateTime::fromSecsSinceEpoch(1'710'000'000, Qt::UTC);
    {
        SQLiteCacheService store(dbPath());
        // This first read triggers the upgrade. The OLD row is already gone from its result, so
        // callers do not see an item with no file name.
        EXPECT_TRUE(blockingWait(store.loadCachedPhotosAssets()).isEmpty());
        EXPECT_EQ(columnsOfPhotos(), (QStringList{"local_identifier", "creation_date", "pixel_width", "pixel_height",
                                                  "cached_at", "relative_path", "content_revision"}));
        EXPECT_EQ(blockingWait(store.getString(QStringLiteral("photos://OLD"), QStringLiteral("ocr_cache"))),
                  QStringLiteral("kept text"));
        blockingWait(store.cachePhotosAssets({PhotosAsset{QStringLiteral("NEW"), created, 30, 40, QStringLiteral("a/b.png")}}));
    }
    // The second opening finds the new columns in place. NEW must survive it: an upgrade that ran
    // again would clear the Photos rows once more.
    SQLiteCacheService reopened(dbPath());
    const QList<PhotosAsset> rows = blockingWait(reopened.loadCachedPhotosAssets());
    // An ASSERT, because the lines below index the first row.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].localIdentifier, QStringLiteral("NEW"));
    EXPECT_EQ(rows[0].relativePath, QStringLiteral("a/b.png"));
    EXPECT_EQ(rows[0].creationDate, created);
    EXPECT_EQ(columnsOfPhotos().count(QStringLiteral("relative_path")), 1);
}

// A database of the release before content revisions keeps its Photos rows: they read back without a
// revision until the next listing caches one, and the upgrade runs once.
TEST_F(SQLiteCacheServiceTest, AnOlderPhotosCacheGainsTheContentRevisionColumnOnceAndKeepsItsRows) {
    writeOlderDatabase("CREATE TABLE photos_cache (local_identifier TEXT PRIMARY KEY, creation_date REAL, "
                       "pixel_width INTEGER NOT NULL, pixel_height INTEGER NOT NULL, cached_at REAL NOT NULL, "
                       "relative_path TEXT);"
                       "INSERT INTO photos_cache VALUES ('OLD', 1700000000, 10, 20, 0, 'old.png');");
    // Flattens a row to "identifier=path@revision", so that one comparison covers all three. A row
    // without a revision ends at the @, as in "OLD=old.png@".
    const auto revisionsOf = [](const QList<PhotosAsset>& rows) {
        QStringList revisions;
        for (const PhotosAsset& row : rows) {
            revisions << row.localIdentifier + '=' + row.relativePath + '@' + row.contentRevision;
        }
        return revisions;
    };
    {
        SQLiteCacheService store(dbPath());
        EXPECT_EQ(revisionsOf(blockingWait(store.loadCachedPhotosAssets())), QStringList{"OLD=old.png@"});
        // Has the same identifier as the stored row, so caching it must replace that row. The
        // result after reopening has one entry, not two.
        const PhotosAsset listedAgain{QStringLiteral("OLD"), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC), 10, 20,
                                      QStringLiteral("old.png"), QStringLiteral("512_1700000000000")};
        blockingWait(store.cachePhotosAssets({listedAgain}));
    }
    SQLiteCacheService reopened(dbPath());
    EXPECT_EQ(revisionsOf(blockingWait(reopened.loadCachedPhotosAssets())), QStringList{"OLD=old.png@512_1700000000000"});
    // Counts the column after the second opening: still 1, so the upgrade neither failed nor
    // repeated itself.
    EXPECT_EQ(Inspector(dbPath()).value(
                  QStringLiteral("SELECT count(*) FROM pragma_table_info('photos_cache') WHERE name = 'content_revision'")),
              QStringLiteral("1"));
}

TEST_F(SQLiteCacheServiceTest, AFailedOpeningIsRetriedByTheNextOperation) {
    // A file where the folder should be: the database cannot be opened inside it.
    QDir().mkpath(path(QStringLiteral("support")));
    // The database path needs a folder named "nested"; an ordinary file of that name makes
    // creating the folder impossible.
    test::writeBytes(path(QStringLiteral("support/nested")), "blocking file");
    SQLiteCacheService store(dbPath());
    EXPECT_EQ(codeOf([&] { blockingWait(store.ensureInitialized()); }), SQLiteError::Code::cannotOpenDatabase);
    QFile::remove(path(QStringLiteral("support/nested")));
    // The same store object is used after the obstacle is removed, with no new call to
    // ensureInitialized. The store must therefore not remember the failed opening as final, and an
    // ordinary write has to try again.
    blockingWait(store.setString(QStringLiteral("v"), QStringLiteral("k"), QStringLiteral("query_cache")));
    EXPECT_EQ(blockingWait(store.getString(QStringLiteral("k"), QStringLiteral("query_cache"))), QStringLiteral("v"));
}

TEST_F(SQLiteCacheServiceTest, KeyValueRoundTrips) {
    SQLiteCacheService store(dbPath());
    const QString table = QStringLiteral("query_cache");
    // Holds both kinds of quote and a whole SQL statement. The key works only if it is bound as a
    // parameter; pasted into the SQL text it would end the string early.
    const QString key = QStringLiteral("/home/me/Pictures/it's \"quoted\"; DROP TABLE query_cache.png");
    blockingWait(store.setString(QStringLiteral("first"), key, table));
    blockingWait(store.setString(QStringLiteral("second ✓"), key, table));
    // A null QString must be stored as empty text, because the data column is NOT NULL and a bound
    // NULL would be refused.
    blockingWait(store.setString(QString(), QStringLiteral("empty"), table));
    EXPECT_EQ(blockingWait(store.getString(key, table)), QStringLiteral("second ✓"));
    // An entry holding empty text is present and compares equal to "", while a missing key gives
    // an empty optional. Callers can therefore tell a cached empty result from one that was not
    // cached.
    EXPECT_EQ(blockingWait(store.getString(QStringLiteral("empty"), table)), QString(""));
    EXPECT_FALSE(blockingWait(store.getString(QStringLiteral("missing"), table)));
    EXPECT_EQ(blockingWait(store.allKeys(table)), (QSet<QString>{key, QStringLiteral("empty")}));

    {
        Inspector db(dbPath());
        const auto rows = db.rows(QStringLiteral("SELECT created_at, updated_at FROM query_cache"));
        ASSERT_EQ(rows.size(), 2u);
        // One of these rows was written twice, and its two times must still agree: a second write
        // renews created_at along with updated_at.
        for (const auto& r : rows) EXPECT_EQ(r[0], r[1]);
    }

    // Deleting a key that is not there is not an error.
    blockingWait(store.deleteValue(QStringLiteral("missing"), table));
    blockingWait(store.deleteValue(key, table));
    EXPECT_EQ(blockingWait(store.allKeys(table)), QSet<QString>{QStringLiteral("empty")});
    blockingWait(store.deleteAll(table));
    EXPECT_TRUE(blockingWait(store.allKeys(table)).isEmpty());
    // Tables without the key/value shape work with the generic key operations.
    EXPECT_TRUE(blockingWait(store.allKeys(QStringLiteral("hidden_assets"))).isEmpty());
    // The table's name is accepted, but it has no data column, so the insert fails when it is
    // prepared. The code therefore differs from the one for an unknown table.
    EXPECT_EQ(codeOf([&] { blockingWait(store.setString(QStringLiteral("v"), QStringLiteral("k"), QStringLiteral("hidden_assets"))); }),
              SQLiteError::Code::cannotPrepareStatement);
}

TEST_F(SQLiteCacheServiceTest, BatchReadsBindAtMostFiveHundredKeysPerStatement) {
    SQLiteCacheService store(dbPath());
    const QString table = QStringLiteral("context_cache");
    QStringList keys;
    for (int i = 0; i < 1201; ++i) keys << QStringLiteral("photos://K/%1").arg(i);
    // Stores every third key, from 0 to 1200, which makes 401 rows.
    for (int i = 0; i < 1201; i += 3) blockingWait(store.setString(QStringLiteral("v%1").arg(i), keys[i], table));

    QStringList asked = keys;
    asked << keys[0]; // listed twice: once in the result
    // The request holds 1202 keys, the repeated one included, so it is split into chunks of 500,
    // 500 and 202.
    const auto values = blockingWait(store.getStrings(asked, table));
    EXPECT_EQ(values.size(), 401);
    for (int i = 0; i < 1201; ++i) {
        // A key without a row is missing from the result altogether; it is not given an empty
        // value.
        if (i % 3 == 0) EXPECT_EQ(values.value(keys[i]), QStringLiteral("v%1").arg(i));
        else EXPECT_FALSE(values.contains(keys[i]));
    }

    // The chunks left one cached statement per chunk size: 500 and 202 placeholders.
    std::multiset<int> placeholderCounts;
    // Both chunks of 500 have the same SQL text and share one statement, so three chunks leave
    // two. The multiset would show a duplicate of equal size, which a set would hide.
    for (const auto& st : SQLiteCacheServiceTestPeer::cachedStatements(store)) {
        if (st.sql.startsWith(QLatin1String("SELECT asset_id, data FROM context_cache WHERE asset_id IN ("))) {
            placeholderCounts.insert(int(st.sql.count(QLatin1Char('?'))));
            EXPECT_EQ(st.parameters, int(st.sql.count(QLatin1Char('?'))));
            EXPECT_FALSE(st.busy) << "left reset";
        }
    }
    EXPECT_EQ(placeholderCounts, (std::multiset<int>{202, 500}));

    // With no keys the answer is empty before the table name is looked at. The same call with a
    // key and an unknown table throws, as the next test shows.
    EXPECT_TRUE(blockingWait(store.getStrings({}, QStringLiteral("no_such_table"))).isEmpty());
}

TEST_F(SQLiteCacheServiceTest, UnknownTablesAreRefusedBeforeAnySQL) {
    SQLiteCacheService store(dbPath());
    // Begins with a valid table name, so a check that compared only the start would let it
    // through.
    const QString bad = QStringLiteral("ocr_cache; DROP TABLE ocr_cache");
    const std::vector<std::function<void()>> operations = {
        [&] { blockingWait(store.deleteValue(QStringLiteral("k"), bad)); },
        [&] { blockingWait(store.allKeys(bad)); },
        [&] { blockingWait(store.getStrings({QStringLiteral("k")}, bad)); },
        [&] { blockingWait(store.deleteAll(bad)); },
        [&] { blockingWait(store.setString(QStringLiteral("v"), QStringLiteral("k"), bad)); },
        [&] { blockingWait(store.getString(QStringLiteral("k"), bad)); },
    };
    for (const auto& op : operations) EXPECT_EQ(codeOf(op), SQLiteError::Code::invalidTableName);
    // None of the six refusals left a prepared statement behind.
    EXPECT_TRUE(SQLiteCacheServiceTestPeer::cachedStatements(store).empty());
    EXPECT_EQ(SQLiteError(SQLiteError::Code::invalidTableName), SQLiteError(SQLiteError::Code::invalidTableName));
}

TEST_F(SQLiteCacheServiceTest, PreparedStatementsAreCachedByText) {
    SQLiteCacheService store(dbPath());
    SQLiteCacheServiceTestPeer::useStatement(store, QStringLiteral("SELECT 1"));
    SQLiteCacheServiceTestPeer::useStatement(store, QStringLiteral("SELECT 1"));
    SQLiteCacheServiceTestPeer::useStatement(store, QStringLiteral("SELECT 2"));
    // Text that cannot be prepared raises an error and must leave no entry in the cache, which the
    // final list confirms.
    EXPECT_EQ(codeOf([&] { SQLiteCacheServiceTestPeer::useStatement(store, QStringLiteral("SELEKT nonsense")); }),
              SQLiteError::Code::cannotPrepareStatement);
    QStringList texts;
    for (const auto& st : SQLiteCacheServiceTestPeer::cachedStatements(store)) texts << st.sql;
    // Sorted because the order in which the connection lists its statements is not part of what is
    // tested.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("SELECT 1"), QStringLiteral("SELECT 2")}));
}

TEST_F(SQLiteCacheServiceTest, TheConnectionIsUsedOnlyOnTheStoreThread) {
    SQLiteCacheService store(dbPath());
    // Misuse from a wrong thread is a std::logic_error and not an SQLiteError, so code that
    // handles database failures does not swallow it.
    EXPECT_THROW(SQLiteCacheServiceTestPeer::initializeOffTheStoreThread(store), std::logic_error);
    // With the database properly opened, the next throw can only come from the thread check and
    // not from a missing connection.
    blockingWait(store.ensureInitialized());
    EXPECT_THROW(SQLiteCacheServiceTestPeer::useStatementOffTheStoreThread(store, QStringLiteral("SELECT 1")), std::logic_error);
    EXPECT_TRUE(SQLiteCacheServiceTestPeer::cachedStatements(store).empty());
}

// A read that meets damage in the middle of a run fails rather than answering empty, and the damaged
// file goes aside: the next operation begins a new database (the library is then indexed again).
TEST_F(SQLiteCacheServiceTest, AReadThatFailsMidwayIsAnErrorNotAnEmptyResult) {
    const QString table = QStringLiteral("ocr_cache");
    QStringList keys;
    {
        // This store, and the Inspector below, are closed before the file is edited. Closing the
        // last connection moves the write-ahead log into the main file; with a log left over,
        // intact pages could be read from it in place of the damaged ones.
        SQLiteCacheService store(dbPath());
        for (int i = 0; i < 400; ++i) {
            keys << QStringLiteral("k%1").arg(i);
            // The values come to 80,000 characters, more than the largest page SQLite allows
            // (65,536 bytes), so the table cannot fit in its root page alone.
            blockingWait(store.setString(QString(200, QLatin1Char('x')), keys.last(), table));
        }
    }
    std::vector<int> rootPages;
    int pageSize = 0;
    {
        Inspector db(dbPath());
        // Filtering on tbl_name finds the table and the index SQLite made for its primary key.
        // Both have to be damaged, because a listing of the keys may be read from either.
        for (const auto& r : db.rows(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE tbl_name = 'ocr_cache'"))) {
            rootPages.push_back(r[0].toInt());
        }
        pageSize = db.value(QStringLiteral("PRAGMA page_size")).toInt();
    }
    ASSERT_EQ(rootPages.size(), 2u) << "the table and its primary-key index";
    {
        // Damage the root pages of both; the schema on page 1 stays readable.
        QFile file(dbPath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        for (int page : rootPages) {
            ASSERT_GT(page, 1);
            // Pages are numbered from 1: with a page size of 4096, page 3 starts at byte 8192.
            ASSERT_TRUE(file.seek(qint64(page - 1) * pageSize));
            file.write(QByteArray(pageSize, '\xA5'));
        }
    }
    // Without the background check, so that the read itself meets the damage.
    SQLiteCacheService store(dbPath(), nullptr, SQLiteCacheService::IntegrityCheck::none);
    int told = 0;
    store.setDamageObserver([&told](const QString&) { ++told; });
    // Opening still succeeds, since page 1 with the header and schema is intact.
    blockingWait(store.ensureInitialized());
    EXPECT_EQ(codeOf([&] { blockingWait(store.allKeys(table)); }), SQLiteError::Code::cannotExecuteStatement);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(QFileInfo::exists(store.damagedCopyPath()));
    // The new database does not hold the old keys, so asking for them gives an empty result and no
    // error.
    EXPECT_TRUE(blockingWait(store.getStrings(keys, table)).isEmpty());
    blockingWait(store.setString(QStringLiteral("v"), QStringLiteral("k"), QStringLiteral("query_cache")));
    EXPECT_EQ(blockingWait(store.getString(QStringLiteral("k"), QStringLiteral("query_cache"))), QStringLiteral("v"));
    // Still 1: work on the new database reports no further damage.
    EXPECT_EQ(told, 1);
}

TEST_F(SQLiteCacheServiceTest, TheSharedStoreLivesInTheSupportFolder) {
    EXPECT_EQ(SQLiteCacheService::shared().databasePath(),
              FileUtils::shared().applicationSupportDirectory() + QStringLiteral("/screenshot_cache.sqlite"));
}

TEST_F(SQLiteCacheServiceTest, NoFolderIsCreatedOnceFolderCreationIsSwitchedOff) {
    auto fileUtils = std::make_shared<FileUtils>(paths());
    fileUtils->suppressDirectoryCreation();
    // Passing the FileUtils object makes the store follow its setting; the store must ask it
    // before creating a folder.
    SQLiteCacheService store(dbPath(), fileUtils);
    EXPECT_EQ(codeOf([&] { blockingWait(store.ensureInitialized()); }), SQLiteError::Code::cannotOpenDatabase);
    // The failed opening left nothing behind, not even the folder.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dbPath()).absolutePath()));

    // A folder that is still there is used as before.
    SQLiteCacheService inRoot(path(QStringLiteral("screenshot_cache.sqlite")), fileUtils);
    // The temporary root already exists, so nothing needs creating and the database opens despite
    // the setting.
    EXPECT_NO_THROW(blockingWait(inRoot.ensureInitialized()));
}
