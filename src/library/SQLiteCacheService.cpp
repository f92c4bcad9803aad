/*
 * Opens, migrates, repairs and closes the cache database, and provides the generic key and value
 * operations on its tables. Public operations go through perform to the store thread and call
 * ensureInitializedOnStore first, which leads to openOnStore when no connection is ready. Damage
 * met while opening, while running an operation or by the background check ends in
 * recoverFromDamage, which closes the connection and tries to move the files aside. Because the
 * connection, the statement cache and the initialized flag are used on that one thread, they need
 * no lock; the reset flag and the epoch are atomic.
 */
#include "library/SQLiteCacheService.h"

#include "core/DamagedStoreCopy.h"
#include "core/SQLiteTransaction.h"
#include "library/CacheIntegrityCheck.h"
#include "logging/FileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

#include <stdexcept>

namespace glimmerdeck::library {

namespace {

QString codeDescription(SQLiteError::Code code) {
    // No message of its own: like any error without one, it names its type and case number.
    return QStringLiteral("The operation couldn’t be completed. (Glimmerdeck.SQLiteError error %1.)")
        .arg(static_cast<int>(code));
}

} // namespace

SQLiteError::SQLiteError(Code code) : GlimmerdeckError(codeDescription(code)), m_code(code) {}

// Only records the settings and creates the thread; the file is first touched by an operation. The
// default path is built from m_fileUtils, so that member must stay declared before m_dbPath in the
// class.
SQLiteCacheService::SQLiteCacheService(std::optional<QString> databasePath, std::shared_ptr<FileUtils> fileUtils,
                                       IntegrityCheck integrityCheck)
    : m_thread(std::make_unique<ActorThread>(QStringLiteral("sqlite-cache"))),
      m_fileUtils(fileUtils ? std::move(fileUtils) : FileUtils::sharedPointer()),
      m_dbPath(databasePath ? *databasePath
                            : m_fileUtils->applicationSupportDirectory() + QLatin1Char('/') + databaseFileName),
      m_integrityCheckMode(integrityCheck) {}

SQLiteCacheService::~SQLiteCacheService() {
    // The thread finishes the work already queued, which still checks that it runs there; after that
    // nothing else touches the connection. A background check ends first: it posts to that thread.
    m_integrityCheck.reset();
    m_thread->stop();
    // Runs on the destroying thread, since the store thread has stopped. This is why close()
    // itself does not call requireStoreThread.
    close();
}

// The local static is initialized once even when several threads call at the same time. It is
// never deleted, so the destructor does not run during process exit.
SQLiteCacheService& SQLiteCacheService::shared() {
    static auto* store = new SQLiteCacheService();
    return *store;
}

// Statements go before the connection: sqlite3_close_v2 keeps a connection half alive until its
// last statement is finalized. Calling this twice does no harm, as the pointers are cleared.
void SQLiteCacheService::close() {
    m_integrityCheck.reset();
    m_statements.reset();
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_isInitialized = false;
}

// Keeps only whether preparing or a later step failed; the SQLite message is not carried on to the
// caller.
SQLiteError SQLiteCacheService::storeError(const SQLiteResultError& error) {
    return SQLiteError(error.operation() == SQLiteResultError::Operation::prepare ? SQLiteError::Code::cannotPrepareStatement
                                                                                  : SQLiteError::Code::cannotExecuteStatement);
}

// Throws logic_error rather than SQLiteError because a call from the wrong thread is a programming
// mistake, not a database failure.
void SQLiteCacheService::requireStoreThread() const {
    if (!m_thread->executor().isCurrent()) throw std::logic_error("SQLiteCacheService: store internals used off the store thread");
}

// Null until the database has been opened, so callers run ensureInitializedOnStore first.
sqlite3* SQLiteCacheService::connection() const {
    requireStoreThread();
    return m_db;
}

double SQLiteCacheService::nowSeconds() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

double SQLiteCacheService::seconds(const QDateTime& date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }

// The cast drops any part below a millisecond: 12.3456 seconds becomes 12345 ms. The result is in
// UTC.
QDateTime SQLiteCacheService::dateFromSeconds(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC);
}

// Table and column names are pasted into SQL text because they cannot be bound. Going through this
// lookup means only names from the definitions get there, never a caller's string.
const SQLiteCacheTableDefinition& SQLiteCacheService::tableDefinition(const QString& table) {
    const auto& all = SQLiteCacheTables::definitions();
    const auto it = all.constFind(table);
    if (it == all.cend()) throw SQLiteError(SQLiteError::Code::invalidTableName);
    return *it;
}

void SQLiteCacheService::ensureInitializedOnStore() {
    requireStoreThread();
    // Tested before the reset flag, so the flag stops only a new opening; a connection that is
    // already open stays usable.
    if (m_isInitialized) return;
    if (m_resetInProgress.load()) throw SQLiteError(SQLiteError::Code::cannotOpenDatabase);
    try {
        // Damage found here gets one recovery and one second attempt. Other errors go straight to
        // the caller and leave m_isInitialized false, so the next operation tries to open again.
        openOnStore();
    } catch (const DamagedFile& damaged) {
        recoverFromDamage(damaged.message);
        try {
            openOnStore(); // a new, empty database
        } catch (const DamagedFile&) {
            // Reached for instance when the damaged file could not be moved aside and was opened
            // again. The conversion keeps the internal DamagedFile type from reaching callers.
            throw SQLiteError(SQLiteError::Code::cannotOpenDatabase);
        }
    }
    startIntegrityCheck();
}

void SQLiteCacheService::recoverFromDamage(const QString& reason) {
    requireStoreThread();
    // Closing must not fold the log into the damaged file: it is kept as it was found.
    if (m_db) sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // The connection must be closed before its files are moved. This also clears m_isInitialized,
    // which makes the next operation open the database again.
    close();
    const QString name = QFileInfo(m_dbPath).fileName();
    // The "-wal" and "-shm" files move with the main file: a log left behind would sit beside the
    // new database, and the copy would lack its latest commits. If the move fails, the observer is
    // not told, since nothing was replaced.
    if (!keepDamagedCopy(m_dbPath, damagedCopyPath(), {QStringLiteral("-wal"), QStringLiteral("-shm")})) {
        logAppLifecycle(LogLevel::error,
                        QStringLiteral("SQLite: The cache database %1 is damaged (%2) and could not be moved aside").arg(name, reason),
                        true);
        return;
    }
    logAppLifecycle(LogLevel::error,
                    QStringLiteral("SQLite: The cache database %1 is damaged (%2); it was moved aside as %3 and the library is "
                                   "indexed again from its screenshots")
                        .arg(name, reason, QFileInfo(damagedCopyPath()).fileName()),
                    true);
    if (m_damageObserver) m_damageObserver(reason);
}

void SQLiteCacheService::startIntegrityCheck() {
    if (m_integrityCheckMode == IntegrityCheck::none) return;
    // Numbers each opening. If the check of opening 1 complains after opening 2 has begun, 1 no
    // longer equals 2 and the verdict is ignored.
    const quint64 generation = ++m_openGeneration;
    const Executor store = m_thread->executor();
    m_integrityCheck = std::make_unique<CacheIntegrityCheck>(m_dbPath, [this, store, generation](const QString& complaint) {
        // Posting instead of recovering directly matters twice: the members are read on the store
        // thread, and recovery destroys the check object through close(), which must not happen
        // inside that object's own callback.
        store.post([this, generation, complaint] {
            // A later opening is about another file.
            if (generation == m_openGeneration && m_isInitialized) recoverFromDamage(complaint);
        });
    });
}

// Works on a local handle and sets the members only at the end, so a failure at any step leaves
// the store unopened, with no half-prepared connection in m_db.
void SQLiteCacheService::openOnStore() {

    const QString folder = QFileInfo(m_dbPath).absolutePath();
    // Once a reset has begun, a missing folder stays missing and the open below fails.
    if (!QFileInfo::exists(folder) && !m_fileUtils->isDirectoryCreationSuppressed() && !QDir().mkpath(folder)) {
        throw CacheFileError(QStringLiteral("The folder of the cache database could not be created."));
    }

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(m_dbPath).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed to
        // free it.
        if (db) sqlite3_close_v2(db);
        throw SQLiteError(SQLiteError::Code::cannotOpenDatabase);
    }
    // Set-up statements run once each; any failure closes the connection again.
    const auto run = [db](const QString& sql, SQLiteError::Code failure) {
        try {
            // Prepared directly, as the statement cache does not exist yet. The temporary is
            // finalized before the handler below closes the connection.
            SQLiteStatement(db, sql).execute();
        } catch (const SQLiteResultError& error) {
            sqlite3_close_v2(db);
            // Damage gets its own type so that ensureInitializedOnStore can tell it from failures
            // where moving the file aside would not help.
            if (error.meansDamagedFile()) throw DamagedFile{error.sqliteMessage()};
            throw SQLiteError(failure);
        }
    };
    // auto_vacuum comes first because on a new file it takes effect only before tables exist;
    // incrementalVacuum relies on it. With a write-ahead log, synchronous=NORMAL can lose the
    // latest commits in a power cut but does not corrupt the file.
    for (const char* pragma : {"PRAGMA auto_vacuum = INCREMENTAL", "PRAGMA journal_mode=WAL",
                               "PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY"}) {
        run(QString::fromLatin1(pragma), SQLiteError::Code::cannotExecuteStatement);
    }
    // When another connection holds a lock, SQLite keeps trying for up to 5000 ms before it
    // reports busy.
    sqlite3_busy_timeout(db, 5000);
    // These run at every opening, not just for a new file, so each statement has to accept a table
    // that already exists.
    for (const QString& create : SQLiteCacheTables::createStatements()) run(create, SQLiteError::Code::cannotCreateTable);
    for (const QString& legacy : SQLiteCacheTables::legacyTables()) {
        run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(legacy), SQLiteError::Code::cannotExecuteStatement);
    }
    for (const SQLiteCacheTables::AddedColumn& added : SQLiteCacheTables::addedColumns()) {
        bool present = false;
        try {
            // The function form of table_info lets both names be bound as parameters. A row comes
            // back exactly when the column exists.
            present = SQLiteStatement(db, QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"))
                          .bind(1, added.table)
                          .bind(2, added.column)
                          .step();
        } catch (const SQLiteResultError& error) {
            sqlite3_close_v2(db);
            if (error.meansDamagedFile()) throw DamagedFile{error.sqliteMessage()};
            throw SQLiteError(SQLiteError::Code::cannotExecuteStatement);
        }
        if (present) continue;
        // A failure closes the connection, which rolls the transaction back.
        run(QStringLiteral("BEGIN IMMEDIATE"), SQLiteError::Code::cannotExecuteStatement);
        // The column and its companion statements are committed together. A column that is present
        // therefore means its whole step has run, which the test above relies on.
        for (const QString& statement : added.statements) run(statement, SQLiteError::Code::cannotCreateTable);
        run(QStringLiteral("COMMIT"), SQLiteError::Code::cannotExecuteStatement);
        logAppLifecycle(LogLevel::info, QStringLiteral("SQLite: Added column %1 to %2").arg(added.column, added.table));
    }
    // From here the members own the handle, and close() becomes responsible for it.
    m_db = db;
    m_statements = std::make_unique<SQLiteStatementCache>(db);
    m_isInitialized = true;
    logAppLifecycle(LogLevel::info,
                    QStringLiteral("SQLite cache database initialized at ") + QFileInfo(m_dbPath).fileName());
}

SQLiteStatement SQLiteCacheService::statement(const QString& sql) {
    requireStoreThread();
    // No cache means no open connection, for example when ensureInitializedOnStore was not called
    // first.
    if (!m_statements) throw SQLiteError(SQLiteError::Code::cannotPrepareStatement);
    return m_statements->statement(sql);
}

QCoro::Task<> SQLiteCacheService::ensureInitialized() {
    return perform([this] { ensureInitializedOnStore(); });
}

QCoro::Task<> SQLiteCacheService::deleteValue(QString key, QString table) {
    return perform([this, key = std::move(key), table = std::move(table)] {
        ensureInitializedOnStore();
        const auto& def = tableDefinition(table);
        // Deleting a key that has no row succeeds without effect.
        statement(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(def.name, def.primaryKeyColumn)).bind(1, key).execute();
    });
}

QSet<QString> SQLiteCacheService::readTextSet(SQLiteStatement& statement) {
    QSet<QString> values;
    while (statement.step()) {
        if (!statement.isNull(0)) values.insert(statement.text(0));
    }
    return values;
}

QCoro::Task<QSet<QString>> SQLiteCacheService::allKeys(QString table) {
    return perform([this, table = std::move(table)] {
        ensureInitializedOnStore();
        const auto& def = tableDefinition(table);
        auto select = statement(QStringLiteral("SELECT %1 FROM %2").arg(def.primaryKeyColumn, def.name));
        return readTextSet(select);
    });
}

// Splits the keys into chunks: 1200 keys become queries of 500, 500 and 200. Keys without a row
// and rows with null data are left out, and within a chunk the order is SQLite's, so callers must
// match rows by key.
QList<std::pair<QString, QString>> SQLiteCacheService::readDataRows(const QStringList& keys,
                                                                    const SQLiteCacheTableDefinition& def) {
    QList<std::pair<QString, QString>> rows;
    for (qsizetype start = 0; start < keys.size(); start += kMaxBoundParameters) {
        const qsizetype count = std::min<qsizetype>(kMaxBoundParameters, keys.size() - start);
        QString placeholders;
        placeholders.reserve(count * 2);
        // Three keys give "?,?,?". The SQL text depends only on the count, so all full chunks use
        // the same cached statement.
        for (qsizetype i = 0; i < count; ++i) placeholders += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
        auto select = statement(
            QStringLiteral("SELECT %1, data FROM %2 WHERE %1 IN (%3)").arg(def.primaryKeyColumn, def.name, placeholders));
        // Parameters count from 1 while the list counts from 0: in the second chunk keys[500] goes
        // to parameter 1.
        for (qsizetype i = 0; i < count; ++i) select.bind(int(i + 1), keys[start + i]);
        while (select.step()) {
            if (select.isNull(0) || select.isNull(1)) continue;
            rows.append({select.text(0), select.text(1)});
        }
    }
    return rows;
}

QCoro::Task<QHash<QString, QString>> SQLiteCacheService::getStrings(QStringList keys, QString table) {
    return perform([this, keys = std::move(keys), table = std::move(table)] {
        ensureInitializedOnStore();
        QHash<QString, QString> result;
        // Returns before the table name is looked up, so an unknown table goes unreported when
        // there are no keys.
        if (keys.isEmpty()) return result;
        for (auto& [key, data] : readDataRows(keys, tableDefinition(table))) result.insert(key, data);
        return result;
    });
}

QCoro::Task<> SQLiteCacheService::deleteAll(QString table) {
    return perform([this, table = std::move(table)] {
        ensureInitializedOnStore();
        statement(QStringLiteral("DELETE FROM %1").arg(tableDefinition(table).name)).execute();
    });
}

// Expects to run inside perform with the database open. REPLACE writes a whole new row, so
// overwriting a key renews created_at along with updated_at.
void SQLiteCacheService::writeRow(const QString& value, const QString& key, const QString& table) {
    const double now = nowSeconds();
    const auto& def = tableDefinition(table);
    statement(QStringLiteral("    INSERT OR REPLACE INTO %1\n    (%2, data, created_at, updated_at)\n    VALUES (?, ?, ?, ?)")
                  .arg(def.name, def.primaryKeyColumn))
        .bind(1, key)
        .bind(2, value)
        .bind(3, now)
        .bind(4, now)
        .execute();
}

QCoro::Task<> SQLiteCacheService::setString(QString value, QString key, QString table) {
    return perform([this, value = std::move(value), key = std::move(key), table = std::move(table)] {
        ensureInitializedOnStore();
        writeRow(value, key, table);
    });
}

std::optional<QString> SQLiteCacheService::readData(const QString& key, const QString& table) {
    const auto& def = tableDefinition(table);
    auto select = statement(QStringLiteral("SELECT data FROM %1 WHERE %2 = ?").arg(def.name, def.primaryKeyColumn));
    select.bind(1, key);
    // A missing row and a row with null data give the same answer, so callers cannot tell them
    // apart.
    if (!select.step() || select.isNull(0)) return std::nullopt;
    return select.text(0);
}

QCoro::Task<std::optional<QString>> SQLiteCacheService::getString(QString key, QString table) {
    return perform([this, key = std::move(key), table = std::move(table)] {
        ensureInitializedOnStore();
        auto value = readData(key, table);
        if (value) {
            // Logs the length of the value, not its content.
            logAppLifecycle(LogLevel::debug,
                            QStringLiteral("SQLite getString: retrieved value (length: %1) for key '%2' from table '%3'")
                                .arg(characterCount(*value))
                                .arg(key, table));
        } else {
            logAppLifecycle(LogLevel::debug,
                            QStringLiteral("SQLite getString: no row found for key '%1' in table '%2'").arg(key, table));
        }
        return value;
    });
}

// Housekeeping that must not disturb its caller: a failed opening ends it silently, and a failed
// vacuum is only logged.
QCoro::Task<> SQLiteCacheService::incrementalVacuum() {
    return perform([this] {
        try {
            ensureInitializedOnStore();
        } catch (const std::exception&) {
            return;
        }
        try {
            SQLiteStatement(connection(), QStringLiteral("PRAGMA incremental_vacuum")).execute();
        } catch (const SQLiteResultError&) {
            logAppLifecycle(LogLevel::error, QStringLiteral("SQLite: incremental_vacuum failed"), true);
        }
    });
}

std::string SQLiteCacheService::encodeRecordText(const nlohmann::ordered_json& json) {
    try {
        return RecordJSON::dump(json);
    } catch (const nlohmann::json::type_error& error) {
        if (error.id == 316) throw SQLiteError(SQLiteError::Code::encodingError); // text that is not UTF-8
        // Other type errors leave unchanged; perform translates only SQLiteResultError, so the
        // caller sees them as they are.
        throw;
    }
}

} // namespace glimmerdeck::library
