/*
 * Checks the wrappers for SQLite statements, cached statements and transactions against a real
 * database file. The fixture creates the table t, and each test opens its own connections to that
 * file; where two are open, a lock held through one makes a step, begin or commit on the other
 * fail with SQLITE_BUSY. An expected failure is caught by failureOf and returned as a value, so a
 * test can compare its operation and result code. The tests declare connections ahead of the
 * statements and transactions that use them, so those are destroyed first.
 */
#include "core/SQLiteResultError.h"
#include "core/SQLiteStatement.h"
#include "core/SQLiteStatementCache.h"
#include "core/SQLiteTransaction.h"
#include "support/TempRoot.h"

#include <QFile>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <stdexcept>

using namespace glimmerdeck;
using glimmerdeck::test::TempRootTest;

namespace {

// A plain connection to a real file; no busy timeout, so a lock held elsewhere fails at once.
class Connection {
public:
    explicit Connection(const QString& path) {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // open is recorded and the test goes on.
        EXPECT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
    }
    // Unlike sqlite3_close, this call accepts statements that are not finalized yet and frees the
    // connection once the last of them is gone.
    ~Connection() { sqlite3_close_v2(m_db); }
    // A copy would close the same handle a second time.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* db() const { return m_db; }
    // ASSERT leaves only this function, so after a failure the calling test still continues.
    void exec(const char* sql) const { ASSERT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
    std::int64_t count(const QString& table) const {
        // The table name is joined into the text because SQLite binds values, not identifiers.
        SQLiteStatement select(m_db, QStringLiteral("SELECT count(*) FROM ") + table);
        EXPECT_TRUE(select.step());
        return select.int64(0);
    }

private:
    sqlite3* m_db = nullptr;
};

// Exceptions of other types pass through to the test. When nothing is thrown, the returned error
// carries SQLITE_OK, which matches none of the codes the tests expect.
SQLiteResultError failureOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const SQLiteResultError& error) {
        return error;
    }
    ADD_FAILURE() << "no SQLiteResultError";
    return SQLiteResultError(SQLiteResultError::Operation::prepare, SQLITE_OK, QString());
}

class SQLiteStatementTest : public TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        file = path(QStringLiteral("wrapper.sqlite"));
        // The temporary connection closes at the end of this statement, so the fixture holds no
        // lock during a test.
        Connection(file).exec("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, data BLOB, value REAL)");
    }
    QString file;
};

} // namespace

TEST_F(SQLiteStatementTest, BindsAndReadsEveryType) {
    Connection c(file);
    SQLiteStatement insert(c.db(), QStringLiteral("INSERT INTO t (id, name, data, value) VALUES (?, ?, ?, ?)"));
    // Parameters are numbered from 1, result columns from 0. The id 2^40 would not survive a
    // 32-bit integer, and the explicit length 3 keeps the blob's leading zero byte, at which a C
    // string would end.
    insert.bind(1, std::int64_t(1) << 40).bind(2, QStringLiteral("Grüße ✓")).bind(3, QByteArray("\0\1\2", 3)).bind(4, 2.5);
    insert.execute();
    EXPECT_EQ(insert.changes(), 1);

    SQLiteStatement nulls(c.db(), QStringLiteral("INSERT INTO t (id, name, data, value) VALUES (?, ?, ?, ?)"));
    nulls.bind(1, 7).bind(2, QString()).bind(3, std::optional<QByteArray>()).bind(4, nullptr).execute();

    // The descending order puts the row with id 2^40 first and the one with id 7 second.
    SQLiteStatement select(c.db(), QStringLiteral("SELECT id, name, data, value FROM t ORDER BY id DESC"));
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.int64(0), std::int64_t(1) << 40);
    EXPECT_EQ(select.text(1), QStringLiteral("Grüße ✓"));
    // The count is in UTF-8 bytes, not characters: the text has 7 characters but takes 11 bytes,
    // two each for ü and ß and three for the check mark.
    EXPECT_EQ(select.byteCount(1), QStringLiteral("Grüße ✓").toUtf8().size());
    EXPECT_EQ(select.blob(2), QByteArray("\0\1\2", 3));
    EXPECT_EQ(select.real(3), 2.5);
    ASSERT_TRUE(select.step());
    // A null QString is bound as empty text, which reads back as empty, not as NULL.
    EXPECT_FALSE(select.isNull(1));
    EXPECT_FALSE(select.text(1).isNull());
    EXPECT_TRUE(select.text(1).isEmpty());
    EXPECT_TRUE(select.isNull(2));
    EXPECT_TRUE(select.isNull(3));
    // NULL reads back as a null QString, which keeps it apart from the empty text of column 1.
    EXPECT_TRUE(select.text(3).isNull());
    EXPECT_FALSE(select.step());
}

TEST_F(SQLiteStatementTest, StepThrowsWhenAnotherConnectionHoldsTheLock) {
    Connection c(file);
    Connection holder(file);
    c.exec("INSERT INTO t (id, name) VALUES (1, 'a'), (2, 'b')");
    // Both prepared while the file is free, so that the failure comes from the step.
    SQLiteStatement read(c.db(), QStringLiteral("SELECT name FROM t"));
    SQLiteStatement write(c.db(), QStringLiteral("INSERT INTO t (name) VALUES ('c')"));
    // In the default rollback journal mode an exclusive lock shuts out readers as well, so both
    // the SELECT and the INSERT fail.
    holder.exec("BEGIN EXCLUSIVE");

    for (SQLiteStatement* statement : {&read, &write}) {
        const auto error = failureOf([&] { statement->step(); });
        EXPECT_EQ(error.primaryResultCode(), SQLITE_BUSY);
        EXPECT_EQ(error.operation(), SQLiteResultError::Operation::step);
        EXPECT_EQ(error.sqliteMessage(), QStringLiteral("database is locked"));
        EXPECT_TRUE(error.description().contains(QStringLiteral("database is locked")));
    }
    // The lock must be gone before the count, whose own step would fail as well.
    holder.exec("ROLLBACK");
    EXPECT_EQ(c.count(QStringLiteral("t")), 2);
}

TEST_F(SQLiteStatementTest, StepThrowsOnAConstraintViolation) {
    Connection c(file);
    c.exec("INSERT INTO t (id, name) VALUES (1, 'a')");
    // The first text repeats the primary key, the second the UNIQUE name.
    for (const char* sql : {"INSERT INTO t (id, name) VALUES (1, 'other')", "INSERT INTO t (id, name) VALUES (2, 'a')"}) {
        SQLiteStatement insert(c.db(), QString::fromLatin1(sql));
        const auto error = failureOf([&] { insert.execute(); });
        EXPECT_EQ(error.primaryResultCode(), SQLITE_CONSTRAINT) << sql;
        // The extended code holds the primary one in its low byte: SQLITE_CONSTRAINT_UNIQUE is
        // 2067 = 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT.
        EXPECT_NE(error.resultCode(), SQLITE_CONSTRAINT) << "the extended code names the constraint";
        EXPECT_TRUE(error.sqliteMessage().contains(QStringLiteral("constraint failed"))) << sql;
    }
    EXPECT_EQ(c.count(QStringLiteral("t")), 1);
}

TEST_F(SQLiteStatementTest, PrepareAndBindFailuresThrow) {
    Connection c(file);
    const auto prepare = failureOf([&] { SQLiteStatement(c.db(), QStringLiteral("SELEKT 1")); });
    EXPECT_EQ(prepare.operation(), SQLiteResultError::Operation::prepare);
    EXPECT_EQ(prepare.primaryResultCode(), SQLITE_ERROR);

    SQLiteStatement one(c.db(), QStringLiteral("SELECT ?"));
    // The text has a single parameter, so index 2 is out of range.
    const auto bind = failureOf([&] { one.bind(2, 1); });
    EXPECT_EQ(bind.operation(), SQLiteResultError::Operation::bind);
    EXPECT_EQ(bind.primaryResultCode(), SQLITE_RANGE);
}

TEST_F(SQLiteStatementTest, ACachedStatementIsReusedByTextAndLeftResetAndUnbound) {
    Connection c(file);
    c.exec("INSERT INTO t (id, name) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    SQLiteStatementCache cache(c.db());
    const QString sql = QStringLiteral("SELECT name FROM t WHERE id >= ? ORDER BY id");
    // Walks the prepared statements of the connection itself, so the state of the cached handle
    // can be read after the wrapper is gone. Gives nullptr when none has this text.
    const auto cached = [&] {
        for (sqlite3_stmt* st = sqlite3_next_stmt(c.db(), nullptr); st; st = sqlite3_next_stmt(c.db(), st)) {
            if (QString::fromUtf8(sqlite3_sql(st)) == sql) return st;
        }
        return static_cast<sqlite3_stmt*>(nullptr);
    };
    {
        auto select = cache.statement(sql);
        // Binding 2 matches the rows b and c and only b is read, so the statement is still active
        // when the scope ends.
        ASSERT_TRUE(select.bind(1, 2).step());
        EXPECT_EQ(select.text(0), QStringLiteral("b"));
        ASSERT_NE(cached(), nullptr);
        EXPECT_TRUE(sqlite3_stmt_busy(cached())) << "left in the middle of its rows";
    }
    EXPECT_FALSE(sqlite3_stmt_busy(cached()));
    // A parameter without a binding expands to NULL. A reset by itself would keep the 2, so this
    // shows that the bindings were cleared too. SQLite allocates the string and the caller has to
    // free it.
    char* expanded = sqlite3_expanded_sql(cached());
    EXPECT_STREQ(expanded, "SELECT name FROM t WHERE id >= NULL ORDER BY id");
    sqlite3_free(expanded);

    // The same also when a failure ends the use.
    EXPECT_THROW(
        {
            auto select = cache.statement(sql);
            select.bind(1, 1).step();
            throw std::runtime_error("interrupted");
        },
        std::runtime_error);
    EXPECT_FALSE(sqlite3_stmt_busy(cached()));
    {
        auto select = cache.statement(sql);
        EXPECT_FALSE(select.step()) << "the old binding is gone: id >= NULL matches nothing";
    }
    EXPECT_EQ(cache.size(), 1);

    cache.statement(QStringLiteral("SELECT 1"));
    EXPECT_EQ(cache.size(), 2);
    // A text that cannot be prepared must leave no entry behind, so the size stays at 2.
    const auto refused = failureOf([&] { cache.statement(QStringLiteral("SELECT nothing FROM nowhere")); });
    EXPECT_EQ(refused.operation(), SQLiteResultError::Operation::prepare);
    EXPECT_EQ(cache.size(), 2);
}

TEST_F(SQLiteStatementTest, ATransactionRollsBackWhenAnExceptionLeavesItsScope) {
    Connection c(file);
    EXPECT_THROW(
        {
            SQLiteTransaction transaction(c.db(), SQLiteTransaction::Mode::immediate);
            SQLiteStatement(c.db(), QStringLiteral("INSERT INTO t (name) VALUES ('lost')")).execute();
            throw std::runtime_error("interrupted");
        },
        std::runtime_error);
    // Autocommit is on only while no transaction is open, so this shows that the rollback has
    // already run.
    EXPECT_TRUE(sqlite3_get_autocommit(c.db()));
    EXPECT_EQ(c.count(QStringLiteral("t")), 0);

    {
        SQLiteTransaction transaction(c.db(), SQLiteTransaction::Mode::deferred);
        SQLiteStatement(c.db(), QStringLiteral("INSERT INTO t (name) VALUES ('kept')")).execute();
        transaction.commit();
    }
    // A new connection sees only what was committed to the file.
    EXPECT_EQ(Connection(file).count(QStringLiteral("t")), 1);

    {
        SQLiteTransaction transaction(c.db(), SQLiteTransaction::Mode::immediate);
        SQLiteStatement(c.db(), QStringLiteral("INSERT INTO t (name) VALUES ('undone')")).execute();
        // The explicit rollback returns the SQLite code. The destructor runs afterwards with the
        // transaction already ended.
        EXPECT_EQ(transaction.rollback(), SQLITE_OK);
    }
    EXPECT_EQ(c.count(QStringLiteral("t")), 1);
}

TEST_F(SQLiteStatementTest, ImmediateTakesTheWriteLockAtBeginAndDeferredAtTheFirstWrite) {
    Connection c(file);
    Connection writer(file);
    // An immediate transaction reserves the right to write: others can still read, but cannot
    // begin a write of their own.
    writer.exec("BEGIN IMMEDIATE");
    const auto begin = failureOf([&] { SQLiteTransaction(c.db(), SQLiteTransaction::Mode::immediate); });
    EXPECT_EQ(begin.operation(), SQLiteResultError::Operation::begin);
    EXPECT_EQ(begin.primaryResultCode(), SQLITE_BUSY);
    EXPECT_TRUE(sqlite3_get_autocommit(c.db())) << "a failed begin leaves nothing open";
    {
        // A deferred begin takes no lock yet, so it succeeds and the count can read beside the
        // writer; only the insert meets the lock.
        SQLiteTransaction transaction(c.db(), SQLiteTransaction::Mode::deferred);
        EXPECT_EQ(c.count(QStringLiteral("t")), 0);
        SQLiteStatement insert(c.db(), QStringLiteral("INSERT INTO t (name) VALUES ('x')"));
        EXPECT_EQ(failureOf([&] { insert.execute(); }).primaryResultCode(), SQLITE_BUSY);
    }
    EXPECT_TRUE(sqlite3_get_autocommit(c.db()));
    writer.exec("ROLLBACK");
}

TEST_F(SQLiteStatementTest, AFailedCommitThrowsAndTheDestructorRollsBack) {
    Connection c(file);
    Connection reader(file);
    c.exec("INSERT INTO t (id, name) VALUES (1, 'a'), (2, 'b')");
    // A read in progress on another connection keeps its shared lock, so the commit cannot write.
    SQLiteStatement read(reader.db(), QStringLiteral("SELECT name FROM t"));
    // Only the first of two rows is read. Stepping to the end would give up the shared lock and
    // let the commit through.
    ASSERT_TRUE(read.step());
    {
        SQLiteTransaction transaction(c.db(), SQLiteTransaction::Mode::immediate);
        // The insert still succeeds, since changes stay in memory beside a reader; the exclusive
        // lock is needed only when the commit writes to the file.
        SQLiteStatement(c.db(), QStringLiteral("INSERT INTO t (id, name) VALUES (3, 'c')")).execute();
        const auto commit = failureOf([&] { transaction.commit(); });
        EXPECT_EQ(commit.operation(), SQLiteResultError::Operation::commit);
        EXPECT_EQ(commit.primaryResultCode(), SQLITE_BUSY);
        EXPECT_FALSE(sqlite3_get_autocommit(c.db())) << "still open after the failed commit";
    }
    EXPECT_TRUE(sqlite3_get_autocommit(c.db()));
    // Reading to the end finishes the statement and gives up its shared lock. The count of 2 then
    // shows that row 3 was rolled back.
    while (read.step()) {
    }
    EXPECT_EQ(c.count(QStringLiteral("t")), 2);
}
