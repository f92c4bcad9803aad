#pragma once

#include "core/SQLiteStatementCache.h"
#include "core/SQLiteTransaction.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;

namespace glimmerdeck {

// The SQLite catalogue of the vector database: its collections and their records (id, index label,
// document). A record's vector lives in its collection's index; the catalogue also keeps it, as a
// pending vector, until an index save covers the change, so that no committed write is lost when
// the process ends before the index reaches disk. Every change is numbered with a per-collection
// sequence; the index remembers the sequence it was saved at. Throws VectorDatabaseError.
class VectorCatalogue {
public:
    struct Collection {
        std::int64_t id = 0;
        QString name;
        QString folder; // the index folder's name inside the database folder
        std::size_t dimension = 0; // 0 until the first record
        std::int64_t nextLabel = 0;
        std::int64_t changeSequence = 0;
        std::int64_t indexSequence = 0; // the change the saved index includes
    };
    struct Record {
        QString id;
        std::int64_t label = 0;
    };
    struct PendingRecord {
        std::int64_t label = 0;
        QByteArray vector; // dimension floats
    };

    // Opens the catalogue and checks every page of it; a damaged file throws VectorCatalogueDamagedError.
    explicit VectorCatalogue(const QString& path);
    ~VectorCatalogue();
    VectorCatalogue(const VectorCatalogue&) = delete;
    VectorCatalogue& operator=(const VectorCatalogue&) = delete;

    // Changes between begin() and commit() happen together or not at all; a Transaction that is
    // destroyed uncommitted rolls back. An immediate SQLiteTransaction that fails as VectorDatabaseError.
    class Transaction {
    public:
        explicit Transaction(VectorCatalogue& catalogue);
        void commit();

    private:
        SQLiteTransaction m_transaction;
    };

    std::optional<Collection> collection(const QString& name);
    std::vector<QString> collectionNames();
    Collection createCollection(const QString& name, const QString& folder);
    void updateCollection(const Collection& collection); // dimension, next label, change sequence
    // Records the save of the index at `sequence` and drops the pending vectors it covers.
    void markIndexSaved(std::int64_t collectionId, std::int64_t sequence);

    std::vector<Record> records(std::int64_t collectionId);
    void putRecord(std::int64_t collectionId, const QString& id, std::int64_t label, const QString& document,
                   std::int64_t sequence, const float* vector, std::size_t dimension);
    void deleteRecord(std::int64_t collectionId, const QString& id);
    std::optional<QString> document(std::int64_t collectionId, const QString& id);
    // Every record's id with its document (null when it has none).
    std::vector<std::pair<QString, QString>> documents(std::int64_t collectionId);

    // Labels of deleted records, reused by later records.
    std::optional<std::int64_t> takeFreeLabel(std::int64_t collectionId);
    void addFreeLabel(std::int64_t collectionId, std::int64_t label, std::int64_t sequence);

    // Changes after `sequence`, to replay onto an index saved at that sequence.
    std::vector<std::int64_t> labelsFreedAfter(std::int64_t collectionId, std::int64_t sequence);
    std::vector<PendingRecord> recordsChangedAfter(std::int64_t collectionId, std::int64_t sequence);

private:
    SQLiteStatement statement(int which);
    void exec(const char* sql);
    void checkIntegrity();

    sqlite3* m_db = nullptr;
    std::unique_ptr<SQLiteStatementCache> m_statements; // of m_db
};

} // namespace glimmerdeck
