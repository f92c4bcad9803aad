/*
 * Groups dated screenshots into sessions, where a pause of more than ten minutes between
 * neighbours starts a new one. Dates come from rows in a real cache database; a file without a row
 * is dated by its creation time. The fixture fills the rows and reduces each session to its member
 * ids, and the last test calls the static sorting and grouping functions without a database.
 */
#include "processing/CaptureSessionLookup.h"

#include "core/AsyncKit.h"
#include "library/CustomAsset.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace glimmerdeck::processing {
namespace {

using library::AssetDateRecord;
using library::CaptureSession;
using library::CustomAsset;
using library::SQLiteCacheService;

const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, QTimeZone::utc());

QString photo(const QString& name) { return QStringLiteral("photos://") + name; }

class CaptureSessionLookupTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        cache = std::make_unique<SQLiteCacheService>(path(QStringLiteral("cache/screenshot_cache.sqlite")));
    }
    void TearDown() override {
        // Closes the database before the base class clears up; left to the destructor, it would
        // outlive TearDown.
        cache.reset();
        TempRootTest::TearDown();
    }

    // A nullopt date still writes a row, which is how an asset that is known but undated comes
    // about.
    void addDates(const QList<std::pair<QString, std::optional<QDateTime>>>& dates) {
        QList<AssetDateRecord> records;
        for (const auto& [id, date] : dates) records.append({id, date, AssetDateRecord::SourceKind::photos});
        blockingWait(cache->upsertAssetDates(records));
    }
    // An empty list means that no session was found.
    QStringList sessionIds(CaptureSessionLookup& lookup, const QString& id) {
        const auto session = blockingWait(lookup.captureSession(id));
        if (!session) return {};
        QStringList ids;
        for (const auto& member : session->members) ids.append(member.assetId);
        return ids;
    }
    // A screenshot file that exists, by its asset id.
    CustomAsset writeFile(const QString& name) {
        // Creates the folder on demand; mkpath also succeeds when it already exists.
        QDir().mkpath(path(QStringLiteral("shots")));
        QFile file(path(QStringLiteral("shots/") + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
        file.close();
        return CustomAsset(QUrl::fromLocalFile(file.fileName()));
    }

    std::unique_ptr<SQLiteCacheService> cache;
};

TEST_F(CaptureSessionLookupTest, NeighboursMoreThanTenMinutesApartStartANewSession) {
    // The limit is inclusive: 600 s from a to b joins them, 600.001 s from b to c does not. The
    // row for y is added before x so that insertion order cannot pass for the order by id.
    addDates({
        {photo("a"), kStart},
        {photo("b"), kStart.addMSecs(600'000)},   // exactly the gap: the same burst
        {photo("c"), kStart.addMSecs(1'200'001)}, // 600.001 s after b
        {photo("y"), kStart.addSecs(5000)},
        {photo("x"), kStart.addSecs(5000)},
        {QStringLiteral("/gone/undated.png"), std::nullopt},
    });
    CaptureSessionLookup lookup(*cache);
    EXPECT_EQ(sessionIds(lookup, photo("a")), QStringList({photo("a"), photo("b")}));
    EXPECT_EQ(sessionIds(lookup, photo("b")), QStringList({photo("a"), photo("b")}));
    EXPECT_EQ(sessionIds(lookup, photo("c")), QStringList({photo("c")}));
    EXPECT_EQ(sessionIds(lookup, photo("y")), QStringList({photo("x"), photo("y")})); // equal dates: by id
    EXPECT_EQ(sessionIds(lookup, QStringLiteral("/gone/undated.png")), QStringList());
    EXPECT_EQ(sessionIds(lookup, photo("unknown")), QStringList()); // a Photos id without a row
    const auto session = blockingWait(lookup.captureSession(photo("b")));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->members.last().date, kStart.addMSecs(600'000));
}

TEST_F(CaptureSessionLookupTest, AChainOfCloseNeighboursIsOneSessionHoweverLong) {
    QList<std::pair<QString, std::optional<QDateTime>>> chain;
    QStringList expected;
    // Each step is 599 s, below the limit, though the first and last are 599 * 59 = 35341 s apart,
    // nearly ten hours. Only the distance between neighbours counts, not the length of the
    // session.
    for (int i = 0; i < 60; ++i) {
        const QString id = photo(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')));
        chain.append({id, kStart.addSecs(599 * i)});
        expected.append(id);
    }
    // 601 s after the last link, just enough to break the chain.
    chain.append({photo("later"), kStart.addSecs(599 * 59 + 601)});
    addDates(chain);
    CaptureSessionLookup lookup(*cache);
    // Asked from the middle, the session has to extend in both directions.
    EXPECT_EQ(sessionIds(lookup, photo("030")), expected);
    EXPECT_EQ(sessionIds(lookup, photo("later")), QStringList({photo("later")}));
}

TEST_F(CaptureSessionLookupTest, AFileWithoutARowIsDatedByItsCreation) {
    const CustomAsset file = writeFile(QStringLiteral("shot.png"));
    // Not every file system reports a birth time, and without one there is no date to test.
    ASSERT_TRUE(file.creationDate) << "the file system records no birth time";
    // The first lies 300 s before the file and joins it. The second lies 2700 s before the first,
    // so it falls outside the session.
    addDates({{photo("before"), file.creationDate->addSecs(-300)}, {photo("far"), file.creationDate->addSecs(-3000)}});
    CaptureSessionLookup lookup(*cache);
    EXPECT_EQ(sessionIds(lookup, file.id), QStringList({photo("before"), file.id}));

    // The answer holds the dated rows of the database, asked for or not, plus the asked files that
    // exist. An unknown Photos id and a missing file are left out instead of getting an empty
    // date.
    const auto dates = blockingWait(lookup.captureDates({file.id, photo("nowhere"), path(QStringLiteral("shots/none.png"))}));
    const auto ids = dates.keys();
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()), (QSet<QString>{photo("before"), photo("far"), file.id}));
    EXPECT_EQ(dates.value(file.id), *file.creationDate);
}

TEST_F(CaptureSessionLookupTest, WithoutTheDatabaseOnlyTheAskedFileHasADate) {
    // A regular file stands where the database's folder would have to be, so the database cannot
    // be opened.
    QFile blocker(path(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SQLiteCacheService unopenable(path(QStringLiteral("blocker/screenshot_cache.sqlite")));
    CaptureSessionLookup lookup(unopenable);
    const CustomAsset file = writeFile(QStringLiteral("alone.png"));
    ASSERT_TRUE(file.creationDate);
    // The failed database does not surface as an error: the file is still dated from the disk and
    // forms a session of its own, while a Photos id has nowhere else to get a date.
    EXPECT_EQ(sessionIds(lookup, file.id), QStringList({file.id}));
    EXPECT_EQ(sessionIds(lookup, photo("a")), QStringList());
    EXPECT_EQ(blockingWait(lookup.captureDates({photo("a"), file.id})).keys(), QList<QString>{file.id});
}

TEST(CaptureSessionGrouping, MembersAreOrderedByDateThenIdAndFoundInTheirSession) {
    // The id "a" appears twice with different dates, which shows that the date decides first and
    // the id only breaks ties.
    QList<CaptureSession::Member> members{{QStringLiteral("b"), kStart}, {QStringLiteral("a"), kStart.addSecs(1)},
                                          {QStringLiteral("a"), kStart}};
    CaptureSessionLookup::sortMembers(members);
    EXPECT_EQ(members, (QList<CaptureSession::Member>{{QStringLiteral("a"), kStart}, {QStringLiteral("b"), kStart},
                                                      {QStringLiteral("a"), kStart.addSecs(1)}}));

    // With a limit of 10 s, the gaps of 11 s and 19 s both split, so each member ends up alone.
    const auto sessions = CaptureSessionLookup::groupSessions(
        {{QStringLiteral("p"), kStart}, {QStringLiteral("q"), kStart.addSecs(11)}, {QStringLiteral("r"), kStart.addSecs(30)}},
        10.0);
    ASSERT_EQ(sessions.size(), 3);
    EXPECT_EQ(CaptureSessionLookup::sessionContaining(QStringLiteral("q"), sessions), sessions[1]);
    EXPECT_FALSE(CaptureSessionLookup::sessionContaining(QStringLiteral("z"), sessions));
    EXPECT_TRUE(CaptureSessionLookup::groupSessions({}, 600.0).isEmpty());
}

} // namespace
} // namespace glimmerdeck::processing
