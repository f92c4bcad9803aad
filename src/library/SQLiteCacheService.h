#pragma once

#include "core/ActorThread.h"
#include "core/AsyncKit.h"
#include "core/RecordJSON.h"
#include "core/SQLiteResultError.h"
#include "core/SQLiteStatement.h"
#include "core/SQLiteStatementCache.h"
#include "library/AssetDateRecord.h"
#include "library/CharacterCount.h"
#include "library/EmbeddingMetadata.h"
#include "library/LibraryLog.h"
#include "library/PhotosAsset.h"
#include "library/SQLiteCacheTableDefinition.h"
#include "library/SQLiteError.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

struct sqlite3;

namespace glimmerdeck {
class FileUtils;
}

namespace glimmerdeck::library {

class CacheIntegrityCheck;

// The single owner of the connection to the cache database "screenshot_cache.sqlite". One operation
// runs at a time, on the store's own thread; every operation opens the database on first use and
// reports failures as SQLiteError without retrying. Reads report a failed step as an error too (or
// as the neutral answer of an operation that never throws), so a busy or damaged database never
// looks like an empty one, and nothing is derived from half a read. The connection, its statements
// and the functions that use them are private and checked to run on the store thread.
//
// A damaged file (SQLite says corrupt or not a database, at the opening or in any later operation,
// or the quick check that follows each opening finds fault) is moved aside, never deleted, and the
// next operation begins a new database; the operation that met the damage still fails.
class SQLiteCacheService {
public:
    static constexpr int kMaxBoundParameters = 500;
    static inline const QString databaseFileName = QStringLiteral("screenshot_cache.sqlite");

    // Whether each opening is followed by SQLite's quick check of the whole file in the background.
    enum class IntegrityCheck { inBackground, none };

    // nullopt: the default location in the app's support folder. The file utilities (the shared ones
    // when null) say whether a missing folder may still be created: not once a reset has begun.
    explicit SQLiteCacheService(std::optional<QString> databasePath = std::nullopt,
                                std::shared_ptr<FileUtils> fileUtils = nullptr,
                                IntegrityCheck integrityCheck = IntegrityCheck::inBackground);
    ~SQLiteCacheService();
    SQLiteCacheService(const SQLiteCacheService&) = delete;
    SQLiteCacheService& operator=(const SQLiteCacheService&) = delete;

    // The store of the process, at the default location; lives until the process ends.
    static SQLiteCacheService& shared();

    QString databasePath() const { return m_dbPath; }
    // Where the one copy of a damaged database is kept (its "-wal" and "-shm" files beside it).
    QString damagedCopyPath() const { return m_dbPath + QStringLiteral(".damaged"); }

    // Told on the store thread, once for each damaged database moved aside, why it was: the library
    // it held is to be indexed again. Set before the first operation.
    void setDamageObserver(std::function<void(const QString& reason)> observer) { m_damageObserver = std::move(observer); }

    // Opens the database and brings its schema up to date, unless that already succeeded.
    QCoro::Task<> ensureInitialized();

    QCoro::Task<> deleteValue(QString key, QString table);
    QCoro::Task<QSet<QString>> allKeys(QString table);
    QCoro::Task<QHash<QString, QString>> getStrings(QStringList keys, QString table);
    QCoro::Task<> deleteAll(QString table);
    QCoro::Task<> setString(QString value, QString key, QString table);
    QCoro::Task<std::optional<QString>> getString(QString key, QString table);
    // Returns free pages to the file system; never fails.
    QCoro::Task<> incrementalVacuum();

    // Typed records, stored whole as JSON (nlohmann to_json/from_json of T).
    template <typename T> QCoro::Task<> setCodableValue(T record, QString key, QString table);
    template <typename T> QCoro::Task<std::optional<T>> getCodableValue(QString key, QString table);
    template <typename T> QCoro::Task<QHash<QString, T>> getCodableValues(QStringList keys, QString table);

    // Hidden flags, content fingerprints and duplicate signatures (SQLiteCacheAssetMarks.cpp).
    QCoro::Task<> setAssetHidden(QString assetId, bool hidden);
    // Whether the asset has a hidden mark. Throws when the database cannot be opened; a failed read
    // answers false.
    QCoro::Task<bool> isAssetHidden(QString assetId);
    QCoro::Task<> recordFingerprint(QString fingerprint, QString assetId);
    QCoro::Task<bool> ensureDuplicateSignature(QString assetId);
    QCoro::Task<QSet<QString>> loadFingerprintIndex();
    QCoro::Task<QSet<QString>> loadPhotosMetadataFingerprints(QSet<QString> assetIds);
    QCoro::Task<QHash<QString, QString>> loadDuplicateSignatures(QSet<QString> assetIds);
    // The asset that recorded this content fingerprint last; nothing when there is none or on any failure.
    QCoro::Task<std::optional<QString>> assetIdForFingerprint(QString fingerprint);

    // Capture dates, tombstones and whole-asset operations (SQLiteCacheAssetLifecycle.cpp).
    QCoro::Task<> upsertAssetDates(QList<AssetDateRecord> records);
    QCoro::Task<QHash<QString, QDateTime>> readAssetDates();
    // Every asset id with an "asset_dates" row; throws when the scan does not reach its end.
    QCoro::Task<QSet<QString>> readAssetDateIDs();
    QCoro::Task<> markPendingIndexDeletion(QString assetId);
    QCoro::Task<> markPendingIndexDeletions(QSet<QString> assetIds);
    QCoro::Task<QSet<QString>> readPendingIndexDeletions();
    QCoro::Task<> purgeAssetData(QString assetId);
    // Only what processing stored (text, descriptions, embedding metadata, fingerprints): the asset's
    // file changed and is processed anew; its capture context, hidden mark and dates stay.
    QCoro::Task<> purgeProcessingResults(QString assetId);
    QCoro::Task<> migrateAssetIdentity(QString oldAssetId, QString newAssetId);
    QCoro::Task<int> cloneAssetData(QString sourceAssetId, QString targetAssetId);
    QCoro::Task<QSet<QString>> readAssetIdsMatching(QString prefix);
    QCoro::Task<> deleteDatabaseFiles();
    quint64 startupPresentationEpoch() const { return m_startupPresentationEpoch.load(); }

    // Vector bookkeeping rows (SQLiteCacheEmbeddingMetadata.cpp).
    QCoro::Task<> saveEmbeddingMetadata(EmbeddingMetadata metadata);
    QCoro::Task<> saveSigLIP2EmbeddingMetadata(EmbeddingMetadata metadata);
    QCoro::Task<std::optional<EmbeddingMetadata>> loadEmbeddingMetadata(QString assetId);
    QCoro::Task<std::optional<EmbeddingMetadata>> loadSigLIP2EmbeddingMetadata(QString assetId);
    QCoro::Task<> deleteEmbeddingMetadata(QString assetId);
    QCoro::Task<> deleteSigLIP2EmbeddingMetadataRow(QString assetId);
    QCoro::Task<> deleteSigLIP2EmbeddingMetadata(QSet<QString> assetIds);

    // Photos snapshots and the start-up presentation (SQLiteCachePhotosSnapshot.cpp).
    QCoro::Task<> cachePhotosAssets(QList<PhotosAsset> assets);
    QCoro::Task<QList<PhotosAsset>> loadCachedPhotosAssets();
    QCoro::Task<> removeCachedPhotosAssets(QStringList localIdentifiers);
    QCoro::Task<> clearPhotosAssetData();
    QCoro::Task<QList<PhotosAsset>> readPhotosAssetRows(int limit);
    QCoro::Task<QList<PhotosAsset>> cachedPhotosAssets(QStringList assetIds);
    QCoro::Task<QSet<QString>> isAssetAvailable(QStringList assetIds);
    struct StartupPresentationRead {
        std::optional<QByteArray> data;
        quint64 epoch = 0;
    };
    QCoro::Task<StartupPresentationRead> readStartupPresentationData();
    // Dropped without error when the epoch has moved on since the data was prepared.
    QCoro::Task<> saveStartupPresentation(QByteArray data, quint64 epoch);

    // While a reset deletes the store's files, no operation may open (and so re-create) the database
    // or its folder; operations fail with cannotOpenDatabase instead. Any thread.
    void setResetInProgress(bool running) { m_resetInProgress.store(running); }
    bool isResetInProgress() const { return m_resetInProgress.load(); }

private:
    friend class SQLiteCacheServiceTestPeer; // tests look at the connection's cached statements

    // Runs fn on the store thread, between other operations; a failed SQLite call inside it reaches
    // the caller as SQLiteError. fn must be a plain function: a coroutine would let other operations
    // in at its awaits.
    template <typename F> auto perform(F fn) {
        static_assert(!detail::returnsTask<F>, "store operations run from start to end without suspending");
        return runOn(m_thread->executor(), [this, fn = std::move(fn)]() mutable -> std::invoke_result_t<F&> {
            try {
                return fn();
            } catch (const SQLiteResultError& error) {
                if (error.meansDamagedFile()) recoverFromDamage(error.sqliteMessage());
                throw storeError(error);
            }
        });
    }
    static SQLiteError storeError(const SQLiteResultError& error);
    // Deletes the asset's processing rows, and with `wholeAsset` every other row of it and its tombstone.
    QCoro::Task<> purgeAssetRows(QString assetId, bool wholeAsset);

    // --- only on the store thread (inside perform); each throws std::logic_error elsewhere ---
    void requireStoreThread() const;
    void ensureInitializedOnStore();
    // The opening procedure; throws DamagedFile when SQLite finds the file damaged.
    void openOnStore();
    struct DamagedFile {
        QString message;
    };
    // Closes the connection and moves the damaged files aside, so that the next operation opens a new
    // database; tells the observer. A file that cannot be moved stays, and keeps failing.
    void recoverFromDamage(const QString& reason);
    // Checks the file just opened, in the background; a fault found is handled as damage met here.
    void startIntegrityCheck();
    // The cached statement for this exact text, prepared on first use; reset and unbound when the use ends.
    SQLiteStatement statement(const QString& sql);
    sqlite3* connection() const;
    // The table's definition; throws invalidTableName for a name not in the table list.
    static const SQLiteCacheTableDefinition& tableDefinition(const QString& table);

    // The non-null texts of the first column of every row.
    static QSet<QString> readTextSet(SQLiteStatement& statement);
    void writeRow(const QString& value, const QString& key, const QString& table);
    std::optional<QString> readData(const QString& key, const QString& table);
    // (key, data) rows for the keys, read in chunks of at most 500 parameters.
    QList<std::pair<QString, QString>> readDataRows(const QStringList& keys, const SQLiteCacheTableDefinition& def);
    void writeFingerprintRow(const QString& fingerprint, const QString& assetId, double now);
    void writeSignatureRow(const QString& assetId, const QString& signature, double now);
    void writeTombstoneRow(const QString& assetId);
    void saveEmbeddingRow(const QString& table, const EmbeddingMetadata& metadata, bool keepCreatedAt);
    std::optional<EmbeddingMetadata> loadEmbeddingRow(const QString& table, const QString& assetId);
    void deleteEmbeddingRow(const QString& table, const QString& assetId);
    // creation_date, pixel_width and pixel_height from `firstColumn` on.
    static PhotosAsset readPhotosAsset(const SQLiteStatement& row, int firstColumn, const QString& localIdentifier);
    // Finalizes the statements and closes the connection; the next operation opens it again.
    void close();

    // REAL columns hold seconds since 1970.
    static double nowSeconds();
    static double seconds(const QDateTime& date);
    static QDateTime dateFromSeconds(double seconds);

    static std::string encodeRecordText(const nlohmann::ordered_json& json);

    std::unique_ptr<ActorThread> m_thread;
    std::shared_ptr<FileUtils> m_fileUtils;
    sqlite3* m_db = nullptr;
    std::unique_ptr<SQLiteStatementCache> m_statements; // of m_db, while it is open
    QString m_dbPath;
    bool m_isInitialized = false;
    std::function<void(const QString&)> m_damageObserver;
    IntegrityCheck m_integrityCheckMode;
    quint64 m_openGeneration = 0; // which opening a background check's verdict is about
    std::unique_ptr<CacheIntegrityCheck> m_integrityCheck;
    std::atomic<quint64> m_startupPresentationEpoch{0};
    std::atomic<bool> m_resetInProgress{false};
};

template <typename T> QCoro::Task<> SQLiteCacheService::setCodableValue(T record, QString key, QString table) {
    return perform([this, record = std::move(record), key = std::move(key), table = std::move(table)] {
        ensureInitializedOnStore();
        const nlohmann::ordered_json json = record;
        const std::string text = encodeRecordText(json);
        writeRow(QString::fromStdString(text), key, table);
    });
}

template <typename T> QCoro::Task<std::optional<T>> SQLiteCacheService::getCodableValue(QString key, QString table) {
    return perform([this, key = std::move(key), table = std::move(table)]() -> std::optional<T> {
        ensureInitializedOnStore();
        const auto payload = readData(key, table);
        if (!payload) return std::nullopt;
        if (characterCount(*payload) < 2) {
            logAppLifecycle(LogLevel::warning, QStringLiteral("Found empty or invalid JSON data in table %1 (keyLength=%2)")
                                                   .arg(table)
                                                   .arg(characterCount(key)));
            throw SQLiteError(SQLiteError::Code::decodingError);
        }
        try {
            return RecordJSON::decode<T>(payload->toStdString());
        } catch (const RecordDecodingError&) {
            logAppLifecycle(LogLevel::error,
                            QStringLiteral("JSON decode failed in table %1 (keyLength=%2, payloadLength=%3)")
                                .arg(table)
                                .arg(characterCount(key))
                                .arg(characterCount(*payload)),
                            true);
            throw;
        }
    });
}

template <typename T>
QCoro::Task<QHash<QString, T>> SQLiteCacheService::getCodableValues(QStringList keys, QString table) {
    return perform([this, keys = std::move(keys), table = std::move(table)] {
        ensureInitializedOnStore();
        QHash<QString, T> result;
        if (keys.isEmpty()) return result;
        const auto& def = tableDefinition(table);
        for (const auto& [key, data] : readDataRows(keys, def)) {
            try {
                result.insert(key, RecordJSON::decode<T>(data.toStdString()));
            } catch (const RecordDecodingError& error) {
                logAppLifecycle(LogLevel::error,
                                QStringLiteral("SQLite getValues: JSON decode failed in table %1 (keyLength=%2): %3")
                                    .arg(def.name)
                                    .arg(characterCount(key))
                                    .arg(error.description()),
                                true);
            }
        }
        return result;
    });
}

} // namespace glimmerdeck::library
