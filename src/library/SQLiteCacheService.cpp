#include "library/SQLiteCacheService.h"

#include "library/SQLiteStatementSupport.h"
#include "logging/FileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

namespace glimmerdeck::library {

using namespace sqlitesupport;

namespace {

QString describe(SQLiteError::Code code) {
    // No message of its own: like any error without one, it names its type and case number.
    return QStringLiteral("The operation couldn’t be completed. (Glimmerdeck.SQLiteError error %1.)")
        .arg(static_cast<int>(code));
}

} // namespace

SQLiteError::SQLiteError(Code code) : GlimmerdeckError(describe(code)), m_code(code) {}

SQLiteStatementReset::~SQLiteStatementReset() {
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

SQLiteCacheService::SQLiteCacheService(std::optional<QString> databasePath, std::shared_ptr<FileUtils> fileUtils)
    : m_thread(std::make_unique<ActorThread>(QStringLiteral("sqlite-cache"))),
      m_fileUtils(fileUtils ? std::move(fileUtils) : FileUtils::sharedPointer()),
      m_dbPath(databasePath ? *databasePath
                            : m_fileUtils->applicationSupportDirectory() + QLatin1Char('/') + databaseFileName) {}

SQLiteCacheService::~SQLiteCacheService() {
    // The thread finishes the work already queued; after that nothing else touches the connection.
    m_thread.reset();
    finalizeCachedStatements();
    close();
}

SQLiteCacheService& SQLiteCacheService::shared() {
    static auto* store = new SQLiteCacheService();
    return *store;
}

void SQLiteCacheService::close() {
    if (m_db) sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_isInitialized = false;
}

const SQLiteCacheTableDefinition& SQLiteCacheService::tableDefinition(const QString& table) {
    const auto& all = SQLiteCacheTables::definitions();
    const auto it = all.constFind(table);
    if (it == all.cend()) fail(SQLiteError::Code::invalidTableName);
    return *it;
}

void SQLiteCacheService::ensureInitializedOnStore() {
    if (m_isInitialized) return;
    if (m_resetInProgress.load()) fail(SQLiteError::Code::cannotOpenDatabase);

    const QString folder = QFileInfo(m_dbPath).absolutePath();
    // Once a reset has begun, a missing folder stays missing and the open below fails.
    if (!QFileInfo::exists(folder) && !m_fileUtils->isDirectoryCreationSuppressed() && !QDir().mkpath(folder)) {
        throw CacheFileError(QStringLiteral("The folder of the cache database could not be created."));
    }

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(m_dbPath).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        if (db) sqlite3_close_v2(db);
        fail(SQLiteError::Code::cannotOpenDatabase);
    }
    const auto abandon = [&](SQLiteError::Code code) {
        sqlite3_close_v2(db);
        fail(code);
    };
    for (const char* pragma : {"PRAGMA auto_vacuum = INCREMENTAL", "PRAGMA journal_mode=WAL",
                               "PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY"}) {
        if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
            abandon(SQLiteError::Code::cannotExecuteStatement);
        }
    }
    sqlite3_busy_timeout(db, 5000);
    for (const QString& create : SQLiteCacheTables::createStatements()) {
        if (sqlite3_exec(db, create.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            abandon(SQLiteError::Code::cannotCreateTable);
        }
    }
    for (const QString& legacy : SQLiteCacheTables::legacyTables()) {
        const QByteArray drop = QStringLiteral("DROP TABLE IF EXISTS %1").arg(legacy).toUtf8();
        if (sqlite3_exec(db, drop.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            abandon(SQLiteError::Code::cannotExecuteStatement);
        }
    }
    m_db = db;
    m_isInitialized = true;
    logAppLifecycle(LogLevel::info,
                    QStringLiteral("SQLite cache database initialized at ") + QFileInfo(m_dbPath).fileName());
}

sqlite3_stmt* SQLiteCacheService::preparedStatement(const QString& sql) {
    if (const auto it = m_preparedStatementCache.constFind(sql); it != m_preparedStatementCache.cend()) return *it;
    if (!m_db) fail(SQLiteError::Code::cannotPrepareStatement);
    sqlite3_stmt* statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(m_db, utf8.constData(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail(SQLiteError::Code::cannotPrepareStatement);
    }
    m_preparedStatementCache.insert(sql, statement);
    return statement;
}

void SQLiteCacheService::finalizeCachedStatements() {
    for (sqlite3_stmt* statement : std::as_const(m_preparedStatementCache)) sqlite3_finalize(statement);
    m_preparedStatementCache.clear();
}

QCoro::Task<> SQLiteCacheService::ensureInitialized() {
    return perform([this] { ensureInitializedOnStore(); });
}

QCoro::Task<> SQLiteCacheService::deleteValue(QString key, QString table) {
    return perform([this, key = std::move(key), table = std::move(table)] {
        ensureInitializedOnStore();
        const auto& def = tableDefinition(table);
        sqlite3_stmt* statement =
            preparedStatement(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(def.name, def.primaryKeyColumn));
        SQLiteStatementReset reset(statement);
        bindText(statement, 1, key);
        if (sqlite3_step(statement) != SQLITE_DONE) fail(SQLiteError::Code::cannotExecuteStatement);
    });
}

QCoro::Task<QSet<QString>> SQLiteCacheService::allKeys(QString table) {
    return perform([this, table = std::move(table)] {
        ensureInitializedOnStore();
        const auto& def = tableDefinition(table);
        sqlite3_stmt* statement =
            preparedStatement(QStringLiteral("SELECT %1 FROM %2").arg(def.primaryKeyColumn, def.name));
        SQLiteStatementReset reset(statement);
        return readTextSet(statement);
    });
}

QList<std::pair<QString, QString>> SQLiteCacheService::readDataRows(const QStringList& keys,
                                                                    const SQLiteCacheTableDefinition& def) {
    QList<std::pair<QString, QString>> rows;
    for (qsizetype start = 0; start < keys.size(); start += kMaxBoundParameters) {
        const qsizetype count = std::min<qsizetype>(kMaxBoundParameters, keys.size() - start);
        QString placeholders;
        placeholders.reserve(count * 2);
        for (qsizetype i = 0; i < count; ++i) placeholders += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
        sqlite3_stmt* statement =
            preparedStatement(QStringLiteral("SELECT %1, data FROM %2 WHERE %1 IN (%3)")
                                  .arg(def.primaryKeyColumn, def.name, placeholders));
        SQLiteStatementReset reset(statement);
        for (qsizetype i = 0; i < count; ++i) bindText(statement, int(i + 1), keys[start + i]);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            if (sqlite3_column_type(statement, 0) == SQLITE_NULL || sqlite3_column_type(statement, 1) == SQLITE_NULL) {
                continue;
            }
            rows.append({columnText(statement, 0), columnText(statement, 1)});
        }
        if (rc != SQLITE_DONE) fail(SQLiteError::Code::cannotExecuteStatement);
    }
    return rows;
}

QCoro::Task<QHash<QString, QString>> SQLiteCacheService::getStrings(QStringList keys, QString table) {
    return perform([this, keys = std::move(keys), table = std::move(table)] {
        ensureInitializedOnStore();
        QHash<QString, QString> result;
        if (keys.isEmpty()) return result;
        for (auto& [key, data] : readDataRows(keys, tableDefinition(table))) result.insert(key, data);
        return result;
    });
}

QCoro::Task<> SQLiteCacheService::deleteAll(QString table) {
    return perform([this, table = std::move(table)] {
        ensureInitializedOnStore();
        sqlite3_stmt* statement = preparedStatement(QStringLiteral("DELETE FROM %1").arg(tableDefinition(table).name));
        SQLiteStatementReset reset(statement);
        if (sqlite3_step(statement) != SQLITE_DONE) fail(SQLiteError::Code::cannotExecuteStatement);
    });
}

void SQLiteCacheService::writeRow(const QString& value, const QString& key, const QString& table) {
    const double now = nowSeconds();
    const auto& def = tableDefinition(table);
    sqlite3_stmt* statement = preparedStatement(
        QStringLiteral("    INSERT OR REPLACE INTO %1\n    (%2, data, created_at, updated_at)\n    VALUES (?, ?, ?, ?)")
            .arg(def.name, def.primaryKeyColumn));
    SQLiteStatementReset reset(statement);
    bindText(statement, 1, key);
    bindText(statement, 2, value);
    sqlite3_bind_double(statement, 3, now);
    sqlite3_bind_double(statement, 4, now);
    if (sqlite3_step(statement) != SQLITE_DONE) fail(SQLiteError::Code::cannotExecuteStatement);
}

QCoro::Task<> SQLiteCacheService::setString(QString value, QString key, QString table) {
    return perform([this, value = std::move(value), key = std::move(key), table = std::move(table)] {
        ensureInitializedOnStore();
        writeRow(value, key, table);
    });
}

std::optional<QString> SQLiteCacheService::readData(const QString& key, const QString& table) {
    const auto& def = tableDefinition(table);
    sqlite3_stmt* statement =
        preparedStatement(QStringLiteral("SELECT data FROM %1 WHERE %2 = ?").arg(def.name, def.primaryKeyColumn));
    SQLiteStatementReset reset(statement);
    bindText(statement, 1, key);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        if (sqlite3_column_type(statement, 0) == SQLITE_NULL) return std::nullopt;
        return columnText(statement, 0);
    }
    if (rc != SQLITE_DONE) fail(SQLiteError::Code::cannotExecuteStatement);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> SQLiteCacheService::getString(QString key, QString table) {
    return perform([this, key = std::move(key), table = std::move(table)] {
        ensureInitializedOnStore();
        auto value = readData(key, table);
        if (value) {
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

QCoro::Task<> SQLiteCacheService::incrementalVacuum() {
    return perform([this] {
        try {
            ensureInitializedOnStore();
        } catch (const std::exception&) {
            return;
        }
        if (sqlite3_exec(m_db, "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr) != SQLITE_OK) {
            logAppLifecycle(LogLevel::error, QStringLiteral("SQLite: incremental_vacuum failed"), true);
        }
    });
}

std::string SQLiteCacheService::encodeRecordText(const nlohmann::ordered_json& json) {
    try {
        return RecordJSON::dump(json);
    } catch (const nlohmann::json::type_error& error) {
        if (error.id == 316) fail(SQLiteError::Code::encodingError); // text that is not UTF-8
        throw;
    }
}

} // namespace glimmerdeck::library
