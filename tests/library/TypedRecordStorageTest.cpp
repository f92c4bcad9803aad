/*
 * Fixes the stored text of typed records in the SQLite cache store and how reads treat rows that
 * do not fit. Two small record types supply to_json and from_json, which nlohmann finds by
 * argument-dependent lookup when the store converts a value. Written rows are checked through a
 * separate read-only connection, while awkward rows are planted as raw text with setString. A
 * single read throws on a bad row and a batch read skips it; unknown tables and text that cannot
 * be encoded are refused with SQLiteError codes.
 */
#include "core/AsyncKit.h"
#include "core/RecordJSON.h"
#include "library/SQLiteCacheService.h"
#include "support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::test::TempRootTest;

namespace {

// Records shaped like the ones other parts of the app keep here.
struct StatsRecord {
    int folderScreenshotsCount = 0;
    friend bool operator==(const StatsRecord&, const StatsRecord&) = default;
};
void to_json(nlohmann::ordered_json& j, const StatsRecord& r) { j["folderScreenshotsCount"] = r.folderScreenshotsCount; }
// at() throws when the key is missing, so a document such as {"other":1} counts as a bad row and
// not as a count of zero.
void from_json(const nlohmann::ordered_json& j, StatsRecord& r) { j.at("folderScreenshotsCount").get_to(r.folderScreenshotsCount); }

struct DatedRecord {
    QString assetId;
    QDateTime capturedAt;
    QString note;
    friend bool operator==(const DatedRecord&, const DatedRecord&) = default;
};
// ordered_json keeps insertion order, so the order of these assignments is the key order in the
// stored text that the tests compare.
void to_json(nlohmann::ordered_json& j, const DatedRecord& r) {
    j["assetId"] = RecordJSON::encodeText(r.assetId);
    j["capturedAt"] = RecordJSON::encodeDate(r.capturedAt);
    j["note"] = RecordJSON::encodeText(r.note);
}
// Fields are looked up by name, so neither their order in the document nor extra keys matter.
void from_json(const nlohmann::ordered_json& j, DatedRecord& r) {
    r.assetId = RecordJSON::decodeText(j.at("assetId"));
    r.capturedAt = RecordJSON::decodeDate(j.at("capturedAt"));
    r.note = RecordJSON::decodeText(j.at("note"));
}

// Reads the data column over its own connection, so the check does not lean on the store's reading
// code. A missing row gives a null string, which fails the caller's comparison.
QString storedData(const QString& dbPath, const QString& table, const QString& keyColumn, const QString& key) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // Table and column names cannot be bound as parameters, so they are formatted in; the key is
    // bound.
    sqlite3_prepare_v2(db, QStringLiteral("SELECT data, created_at = updated_at FROM %1 WHERE %2 = ?").arg(table, keyColumn).toUtf8().constData(),
                       -1, &st, nullptr);
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(st, 1, k.constData(), -1, SQLITE_TRANSIENT);
    QString data;
    if (sqlite3_step(st) == SQLITE_ROW) {
        // SQLite owns this text and drops it when the statement is finalised, so it is copied into
        // the QString first.
        data = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        // This holds for overwritten rows too: the dated cases below save four times under one
        // key, so a replacing write renews created_at along with updated_at.
        EXPECT_EQ(sqlite3_column_int(st, 1), 1) << "created_at equals updated_at";
    }
    // The statement goes first, because sqlite3_close_v2 keeps a connection alive while statements
    // remain on it.
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return data;
}

class TypedRecordStorageTest : public TempRootTest {
protected:
    QString dbPath() const { return path(QStringLiteral("cache.sqlite")); }
};

QDateTime at(qint64 msecsSince1970) { return QDateTime::fromMSecsSinceEpoch(msecsSince1970, Qt::UTC); }

} // namespace

TEST_F(TypedRecordStorageTest, RecordsAreStoredAsTheAppHasAlwaysWrittenThem) {
    SQLiteCacheService store(dbPath());
    blockingWait(store.setCodableValue(StatsRecord{42}, QStringLiteral("stats"), QStringLiteral("processing_stats_cache")));
    // The key column differs by table: here it is called key, in context_cache asset_id.
    EXPECT_EQ(storedData(dbPath(), QStringLiteral("processing_stats_cache"), QStringLiteral("key"), QStringLiteral("stats")),
              QStringLiteral(R"({"folderScreenshotsCount":42})"));

    // For example, 1718000000000 ms is 1718000000 s, and less 978307200 that leaves 739692800. The
    // instant 978307199900 ms lies 100 ms before the reference date and is written as -0.1.
    struct Case {
        qint64 msecs;
        const char* json;
    };
    // Seconds since 2001-01-01 00:00:00 UTC (978307200 s after 1970): whole numbers without a fraction.
    const std::vector<Case> cases = {
        {978307200000LL, R"({"assetId":"photos:\/\/A\/L0\/001","capturedAt":0,"note":"✓ \"q\""})"},
        {1718000000000LL, R"({"assetId":"photos:\/\/A\/L0\/001","capturedAt":739692800,"note":"✓ \"q\""})"},
        {1718000000500LL, R"({"assetId":"photos:\/\/A\/L0\/001","capturedAt":739692800.5,"note":"✓ \"q\""})"},
        {978307199900LL, R"({"assetId":"photos:\/\/A\/L0\/001","capturedAt":-0.1,"note":"✓ \"q\""})"},
    };
    for (const auto& c : cases) {
        const DatedRecord record{QStringLiteral("photos://A/L0/001"), at(c.msecs), QStringLiteral("✓ \"q\"")};
        blockingWait(store.setCodableValue(record, record.assetId, QStringLiteral("context_cache")));
        EXPECT_EQ(storedData(dbPath(), QStringLiteral("context_cache"), QStringLiteral("asset_id"), record.assetId),
                  QString::fromUtf8(c.json));
        // The round trip must return the same millisecond, even for -0.1, which no double holds
        // exactly.
        EXPECT_EQ(blockingWait(store.getCodableValue<DatedRecord>(record.assetId, QStringLiteral("context_cache"))), record);
    }
}

TEST_F(TypedRecordStorageTest, ReadsRecordsWrittenByEarlierVersions) {
    SQLiteCacheService store(dbPath());
    // Unescaped slashes, a fractional date and an extra key all read back.
    blockingWait(store.setString(QStringLiteral(R"({"note":"n","capturedAt":739692800.25,"assetId":"/x/a.png","extra":1})"),
                                 QStringLiteral("/x/a.png"), QStringLiteral("visual_description_cache")));
    const auto record = blockingWait(
        store.getCodableValue<DatedRecord>(QStringLiteral("/x/a.png"), QStringLiteral("visual_description_cache")));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->assetId, QStringLiteral("/x/a.png"));
    // 739692800.25 + 978307200 = 1718000000.25 s, so the quarter second comes back as 250 ms.
    EXPECT_EQ(record->capturedAt, at(1718000000250LL));
}

TEST_F(TypedRecordStorageTest, SingleReads) {
    SQLiteCacheService store(dbPath());
    const QString table = QStringLiteral("visual_description_cache");
    // A key without a row is an empty result, not an error.
    EXPECT_FALSE(blockingWait(store.getCodableValue<StatsRecord>(QStringLiteral("none"), table)));

    // Three kinds of bad row: a lone brace, valid JSON of the wrong shape, and a document that
    // breaks off inside a literal. The first raises SQLiteError with decodingError, the other two
    // RecordDecodingError.
    blockingWait(store.setString(QStringLiteral("{"), QStringLiteral("short"), table));
    blockingWait(store.setString(QStringLiteral("[1, 2]"), QStringLiteral("wrong shape"), table));
    blockingWait(store.setString(QStringLiteral("{\"folderScreenshotsCount\": tru"), QStringLiteral("broken"), table));
    try {
        blockingWait(store.getCodableValue<StatsRecord>(QStringLiteral("short"), table));
        // Reached when nothing was thrown; without it the test would pass in silence.
        ADD_FAILURE() << "no error";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.code(), SQLiteError::Code::decodingError);
    }
    EXPECT_THROW(blockingWait(store.getCodableValue<StatsRecord>(QStringLiteral("wrong shape"), table)), RecordDecodingError);
    try {
        blockingWait(store.getCodableValue<StatsRecord>(QStringLiteral("broken"), table));
        ADD_FAILURE() << "no error";
    } catch (const RecordDecodingError& e) {
        // The parser's own message quotes the last token it read, here "tru", so passing that
        // message on unchanged would reveal stored content.
        EXPECT_FALSE(e.description().contains(QLatin1String("tru"))) << "the payload stays out of the message";
    }
}

TEST_F(TypedRecordStorageTest, BatchReadsSkipBadRowsAndChunkByFiveHundred) {
    SQLiteCacheService store(dbPath());
    const QString table = QStringLiteral("processing_stats_cache");
    QStringList keys;
    // 1001 keys make chunks of 500, 500 and 1, so the last chunk holds a single key.
    for (int i = 0; i < 1001; ++i) keys << QStringLiteral("key-%1").arg(i);
    // Even indexes from 0 to 1000 give 501 good rows. Of the 500 odd keys two get bad rows below
    // and the other 498 have none.
    for (int i = 0; i < 1001; i += 2) blockingWait(store.setCodableValue(StatsRecord{i}, keys[i], table));
    blockingWait(store.setString(QStringLiteral("{"), keys[1], table));
    blockingWait(store.setString(QStringLiteral("{\"other\":1}"), keys[3], table));

    const auto records = blockingWait(store.getCodableValues<StatsRecord>(keys, table));
    EXPECT_EQ(records.size(), 501);
    // value() returns a default record for an absent key, which would look right for index 0; the
    // size check above covers that case.
    for (int i = 0; i < 1001; i += 2) EXPECT_EQ(records.value(keys[i]).folderScreenshotsCount, i);
    EXPECT_FALSE(records.contains(keys[1]));
    EXPECT_FALSE(records.contains(keys[3]));

    // An empty key list returns before the table name is looked at. With one key, an unknown table
    // is an error, as the next test shows.
    EXPECT_TRUE(blockingWait(store.getCodableValues<StatsRecord>({}, QStringLiteral("not a table"))).isEmpty());
}

TEST_F(TypedRecordStorageTest, UnknownTablesAndTextThatIsNotUTF8AreRefused) {
    SQLiteCacheService store(dbPath());
    const QString bad = QStringLiteral("stats");
    // A write, a single read and a batch read, since each must refuse the table name with the same
    // code.
    const std::vector<std::function<void()>> operations = {
        [&] { blockingWait(store.setCodableValue(StatsRecord{1}, QStringLiteral("k"), bad)); },
        [&] { blockingWait(store.getCodableValue<StatsRecord>(QStringLiteral("k"), bad)); },
        [&] { blockingWait(store.getCodableValues<StatsRecord>({QStringLiteral("k")}, bad)); },
    };
    for (const auto& op : operations) {
        try {
            op();
            ADD_FAILURE() << "no error";
        } catch (const SQLiteError& e) {
            EXPECT_EQ(e.code(), SQLiteError::Code::invalidTableName);
        }
    }
    // A record whose encoder hands over bytes that are not UTF-8.
    nlohmann::ordered_json invalid;
    // The bytes FF and FE do not occur in UTF-8. The JSON value accepts them as they are, and the
    // failure comes when it is turned into text.
    invalid["text"] = std::string("\xFF\xFE");
    try {
        blockingWait(store.setCodableValue(invalid, QStringLiteral("k"), QStringLiteral("query_cache")));
        ADD_FAILURE() << "no error";
    } catch (const SQLiteError& e) {
        EXPECT_EQ(e.code(), SQLiteError::Code::encodingError);
    }
    // The refusal comes before anything is written, so no row is left under the key.
    EXPECT_TRUE(blockingWait(store.allKeys(QStringLiteral("query_cache"))).isEmpty());
}
