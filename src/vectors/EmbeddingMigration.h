#pragma once

#include "core/GlimmerdeckError.h"
#include "vectors/EmbeddingVectorEngine.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace glimmerdeck {

// The content of one record while it is moved.
struct EmbeddingMigrationPayload {
    std::vector<float> embedding;
    QString document;
    friend bool operator==(const EmbeddingMigrationPayload&, const EmbeddingMigrationPayload&) = default;
};

// One step of an identity migration: forward, a replacement is upserted and its absence deletes the
// id; backward, the same with the rollback payload.
struct EmbeddingMigrationMutation {
    QString collectionName;
    QString id;
    std::optional<EmbeddingMigrationPayload> replacement;
    std::optional<EmbeddingMigrationPayload> rollback;
    friend bool operator==(const EmbeddingMigrationMutation&, const EmbeddingMigrationMutation&) = default;
};

class EmbeddingMigrationError : public GlimmerdeckError {
public:
    enum class Case { rollbackFailed, destinationConflict };
    static EmbeddingMigrationError rollbackFailed(const QString& firstRollbackError);
    static EmbeddingMigrationError destinationConflict();
    Case errorCase() const { return m_case; }

private:
    EmbeddingMigrationError(Case c, const QString& description) : GlimmerdeckError(description), m_case(c) {}
    Case m_case;
};

// Moves every record of one asset to another id: the text record and the tiles are written under
// the new id, then deleted under the old one. Nothing is written when the new id already has
// records; a step that fails undoes every step applied so far, itself included, newest first.
// Synchronous, on the store's thread.
class EmbeddingMigration {
public:
    explicit EmbeddingMigration(EmbeddingVectorEngine& engine) : m_engine(engine) {}

    // Throws EmbeddingMigrationError, or the failed step's own error once every step is undone.
    void run(const QString& oldAssetId, const QString& newAssetId);

private:
    struct Plan {
        std::vector<EmbeddingMigrationMutation> writes;
        std::vector<EmbeddingMigrationMutation> deletes;
    };

    Plan planMoves(const QString& oldAssetId, const QString& newAssetId);
    void applyWithRollback(const Plan& plan);
    QHash<QString, EmbeddingMigrationPayload> fetchPayloads(const QString& collection, const QStringList& ids);
    void applyMutation(const EmbeddingMigrationMutation& mutation, bool forward);

    EmbeddingVectorEngine& m_engine;
};

} // namespace glimmerdeck
