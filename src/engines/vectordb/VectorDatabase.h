#pragma once

#include "engines/vectordb/VectorDatabaseError.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace glimmerdeck {

class HnswIndex;
class VectorCatalogue;

// Which parts of each record a query or get returns besides its id.
struct VectorInclude {
    bool embeddings = false;
    bool documents = false;
    bool distances = false; // queries only
};

struct VectorGetResult {
    std::vector<QString> ids;
    std::optional<std::vector<std::vector<float>>> embeddings;     // when included, one per id
    std::optional<std::vector<std::optional<QString>>> documents;  // when included, one per id
};

// One row per query vector, in order; within a row the nearest record first.
struct VectorQueryResult {
    std::vector<std::vector<QString>> ids;
    std::optional<std::vector<std::vector<float>>> distances; // squared L2, when included
    std::optional<std::vector<std::vector<std::vector<float>>>> embeddings;
    std::optional<std::vector<std::vector<std::optional<QString>>>> documents;
};

// An embedded, persistent vector database in one folder: named collections of records (id, vector,
// document), searched by squared Euclidean distance. The folder holds a SQLite catalogue and one
// folder per collection with its HNSW index.
//
// Every committed write is durable: a vector reaches the catalogue in the same transaction as its
// record and stays there until an index save covers it; the index is saved atomically (a complete new
// folder swapped in) after enough changes, on flush() and on close(). Opening replays what the saved
// index lacks.
//
// All calls are synchronous and serialised; all fail with VectorDatabaseError until open() succeeds
// and after close(). Record ids and documents never appear in error descriptions.
class VectorDatabase {
public:
    struct Options {
        std::size_t m = 16;               // graph degree
        std::size_t efConstruction = 64;  // build breadth
        std::size_t efSearch = 64;        // least search breadth; a larger result count widens it
        // Collections with at most this many records are searched by comparing every vector, which
        // is exact and, at this size, faster than the graph.
        std::size_t exactSearchLimit = 2048;
        // Changes after which a write also saves its collection's index (at least an eighth of the
        // collection's size, so saves stay proportionate).
        std::size_t saveThreshold = 4096;
    };

    VectorDatabase();
    explicit VectorDatabase(Options options);
    ~VectorDatabase(); // closes
    VectorDatabase(const VectorDatabase&) = delete;
    VectorDatabase& operator=(const VectorDatabase&) = delete;

    // Opens, or creates, the database in `folder` (created with its parents when missing). An open
    // database is closed first, so opening again after the folder was removed starts empty.
    //
    // Opening checks everything it reads: every page of the catalogue, every record's id and label,
    // each collection's index files by size, structure and checksum. A damaged catalogue moves the
    // whole folder aside to `folder` + ".damaged" (one copy: it replaces an earlier one) and the
    // database begins empty; a damaged index is rebuilt from what the catalogue still holds and
    // the records whose vectors are lost are dropped. Each repair is told once by takeRepairs().
    void open(const QString& folder);
    // Where the one copy of a damaged database folder is kept.
    static QString damagedCopyPath(const QString& folder);
    // What opening repaired since the last call, in words for the log; the caller makes the dropped
    // vectors again.
    std::vector<QString> takeRepairs();
    // Saves unsaved index changes where the folder still exists, then releases everything. Never throws.
    void close() noexcept;
    bool isOpen() const;

    // Throws when a collection of that name exists.
    void createCollection(const QString& name);
    void getOrCreateCollection(const QString& name);
    bool hasCollection(const QString& name);

    // Three lists of equal length; every vector of a collection has the same number of values,
    // fixed by its first record, and only finite values. Each call is all or nothing.
    // add() refuses ids that exist; upsert() replaces their vector and document.
    void add(const QString& collection, const std::vector<QString>& ids, const std::vector<std::vector<float>>& embeddings,
             const std::vector<QString>& documents);
    void upsert(const QString& collection, const std::vector<QString>& ids,
                const std::vector<std::vector<float>>& embeddings, const std::vector<QString>& documents);

    // The nearest records of each query vector. `resultCount` is clamped to the collection's size.
    // Without an include list: documents and distances.
    VectorQueryResult query(const QString& collection, const std::vector<std::vector<float>>& queries,
                            std::uint64_t resultCount, std::optional<VectorInclude> include = std::nullopt);

    // The records with the given ids in the order given (missing ids left out, repeats once), or all
    // records in id order when `ids` is absent. Without an include list: documents.
    VectorGetResult get(const QString& collection, const std::optional<std::vector<QString>>& ids,
                        std::optional<VectorInclude> include = std::nullopt);

    // Deletes the records with those ids; ids without a record are no error.
    void remove(const QString& collection, const std::vector<QString>& ids);

    std::size_t count(const QString& collection);

    // Saves every collection's unsaved index changes now.
    void flush();

private:
    struct Collection;
    enum class WriteMode { add, upsert };

    void requireOpen() const;
    // Opens the catalogue in the folder and loads every collection, which checks them.
    void openChecked(const QString& folder);
    Collection& loadCollection(const QString& name);
    void loadIndex(Collection& collection);
    void write(const QString& name, const std::vector<QString>& ids, const std::vector<std::vector<float>>& embeddings,
               const std::vector<QString>& documents, WriteMode mode);
    void saveIndex(Collection& collection);
    void maybeSaveIndex(Collection& collection);
    QString indexFolder(const Collection& collection) const;

    Options m_options;
    mutable std::mutex m_mutex;
    QString m_root;
    std::uint64_t m_rootDevice = 0; // identity of the folder as opened
    std::uint64_t m_rootInode = 0;
    std::unique_ptr<VectorCatalogue> m_catalogue;
    std::map<QString, std::unique_ptr<Collection>> m_collections;
    std::vector<QString> m_repairs;
};

} // namespace glimmerdeck
