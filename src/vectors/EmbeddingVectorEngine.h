/*
 * Separates the code that stores embeddings from the database that holds them. Callers work
 * through the abstract engine, as EmbeddingMigration does with the reference it keeps, and the
 * live subclass hands each call unchanged to a VectorDatabase it owns. No state is kept here
 * besides that database, so errors and ordering rules come straight from it.
 */
#pragma once

#include "engines/vectordb/VectorDatabase.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck {

// The vector database operations the embedding store relies on. Every call is synchronous and
// throws on failure. The live engine forwards to VectorDatabase.
class EmbeddingVectorEngine {
public:
    // Virtual so that deleting an engine through a base pointer also destroys the derived part,
    // including the live engine's database.
    virtual ~EmbeddingVectorEngine() = default;

    virtual void open(const QString& folder) = 0;
    // What the last opens found damaged and repaired, in words (VectorDatabase::takeRepairs).
    virtual std::vector<QString> takeRepairs() { return {}; }
    // The exception to the throwing rule: being noexcept, it cannot report a failure to the
    // caller. An override that lets an exception escape ends the program.
    virtual void close() noexcept = 0;
    virtual void flush() = 0;
    virtual void createCollection(const QString& name) = 0;
    virtual void add(const QString& collection, const std::vector<QString>& ids,
                     const std::vector<std::vector<float>>& embeddings, const std::vector<QString>& documents) = 0;
    // Unlike add, this is meant for ids that may already exist, which is what lets a migration
    // step put a rollback payload back over a record.
    virtual void upsert(const QString& collection, const std::vector<QString>& ids,
                        const std::vector<std::vector<float>>& embeddings, const std::vector<QString>& documents) = 0;
    virtual VectorQueryResult query(const QString& collection, const std::vector<std::vector<float>>& queries,
                                    std::uint32_t resultCount, VectorInclude include) = 0;
    // Both optionals tell "not given" apart from a given value, so an empty id list is not the
    // same argument as std::nullopt.
    virtual VectorGetResult get(const QString& collection, const std::optional<std::vector<QString>>& ids,
                                std::optional<VectorInclude> include) = 0;
    virtual void remove(const QString& collection, const std::vector<QString>& ids) = 0;
};

// Adds no checks, locking or error translation of its own; what VectorDatabase throws reaches the
// caller as it is.
class LiveVectorEngine : public EmbeddingVectorEngine {
public:
    LiveVectorEngine() = default;
    explicit LiveVectorEngine(VectorDatabase::Options options) : m_database(options) {}

    void open(const QString& folder) override { m_database.open(folder); }
    // Without this override the base version would answer with an empty list and the repairs would
    // go unreported.
    std::vector<QString> takeRepairs() override { return m_database.takeRepairs(); }
    void close() noexcept override { m_database.close(); }
    void flush() override { m_database.flush(); }
    void createCollection(const QString& name) override { m_database.createCollection(name); }
    void add(const QString& collection, const std::vector<QString>& ids, const std::vector<std::vector<float>>& embeddings,
             const std::vector<QString>& documents) override {
        m_database.add(collection, ids, embeddings, documents);
    }
    void upsert(const QString& collection, const std::vector<QString>& ids,
                const std::vector<std::vector<float>>& embeddings, const std::vector<QString>& documents) override {
        m_database.upsert(collection, ids, embeddings, documents);
    }
    VectorQueryResult query(const QString& collection, const std::vector<std::vector<float>>& queries,
                            std::uint32_t resultCount, VectorInclude include) override {
        return m_database.query(collection, queries, resultCount, include);
    }
    VectorGetResult get(const QString& collection, const std::optional<std::vector<QString>>& ids,
                        std::optional<VectorInclude> include) override {
        return m_database.get(collection, ids, include);
    }
    void remove(const QString& collection, const std::vector<QString>& ids) override {
        m_database.remove(collection, ids);
    }

private:
    // Held by value, so the database lives exactly as long as the engine and is destroyed with it.
    VectorDatabase m_database;
};

} // namespace glimmerdeck
