/*
 * Moves an asset's text and tile records to a new id as a list of reversible steps. The plan is
 * built from reads alone and refuses a destination that is already taken; then the copies are
 * written and the sources deleted. If a step throws, the steps so far are undone in reverse and
 * the error goes to the caller. Each step carries both its forward and its backward state, so one
 * routine serves both directions.
 */
#include "vectors/EmbeddingMigration.h"

#include "vectors/EmbeddingRecordIds.h"
#include "vectors/VectorsLog.h"

#include <exception>

namespace glimmerdeck {

using namespace VectorsLog;
using Ids = EmbeddingRecordIds;

EmbeddingMigrationError EmbeddingMigrationError::rollbackFailed(const QString& firstRollbackError) {
    return {Case::rollbackFailed, QStringLiteral("Embedding migration rollback failed: ") + firstRollbackError};
}

EmbeddingMigrationError EmbeddingMigrationError::destinationConflict() {
    return {Case::destinationConflict, QStringLiteral("Embedding migration destination already has records")};
}

// The plan is complete before the first change, so a conflict or a failed read throws with the
// collections untouched.
void EmbeddingMigration::run(const QString& oldAssetId, const QString& newAssetId) {
    logDebug(QStringLiteral("Migrating embedding identity"));
    const Plan plan = planMoves(oldAssetId, newAssetId);
    applyWithRollback(plan);
    logDebug(QStringLiteral("Migrated embeddings (destination writes: %1, source deletes: %2)")
                 .arg(plan.writes.size())
                 .arg(plan.deletes.size()));
}

EmbeddingMigration::Plan EmbeddingMigration::planMoves(const QString& oldAssetId, const QString& newAssetId) {
    Plan plan;
    const QString textName = Ids::textCollectionName();
    const auto textPayloads = fetchPayloads(textName, {oldAssetId});
    if (const auto it = textPayloads.constFind(oldAssetId); it != textPayloads.constEnd()) {
        // Checked only when there is a text record to move. The rollback depends on it: undoing a
        // write removes the destination record, which would destroy one that was there before.
        if (fetchPayloads(textName, {newAssetId}).contains(newAssetId))
            throw EmbeddingMigrationError::destinationConflict();
        plan.writes.push_back({textName, newAssetId, *it, std::nullopt});
        plan.deletes.push_back({textName, oldAssetId, std::nullopt, *it});
    }
    const QStringList sourceIds = Ids::visualRecordIDs(oldAssetId);
    const auto tiles = fetchPayloads(Ids::visualCollectionName, sourceIds);
    if (tiles.isEmpty()) {
        logDebug(QStringLiteral("No SigLIP 2 vectors to migrate"));
    } else {
        auto destinationOf = [&](const QString& sourceId) {
            // Keeps the tile's suffix: the old id with "t3" becomes the new id with "t3". A source
            // id without a suffix maps to the bare new id.
            const auto s = Ids::suffix(sourceId);
            return s ? newAssetId + Ids::recordSeparator + *s : newAssetId;
        };
        QStringList destinations;
        for (const auto& id : sourceIds)
            if (tiles.contains(id)) destinations << destinationOf(id);
        const auto existing = fetchPayloads(Ids::visualCollectionName, destinations);
        if (!existing.isEmpty()) throw EmbeddingMigrationError::destinationConflict();
        // Walks the id list and not the hash, whose order is unspecified, so the steps follow the
        // order of visualRecordIDs.
        for (const auto& id : sourceIds) {
            const auto it = tiles.constFind(id);
            if (it == tiles.constEnd()) continue;
            plan.writes.push_back({Ids::visualCollectionName, destinationOf(id), *it, std::nullopt});
            plan.deletes.push_back({Ids::visualCollectionName, id, std::nullopt, *it});
        }
    }
    return plan;
}

void EmbeddingMigration::applyWithRollback(const Plan& plan) {
    // All writes come before the first delete, so a record is present under at least one of the
    // two ids throughout.
    std::vector<EmbeddingMigrationMutation> steps = plan.writes;
    steps.insert(steps.end(), plan.deletes.begin(), plan.deletes.end());
    // Points into steps, which must not grow or be moved from here on.
    std::vector<const EmbeddingMigrationMutation*> applied;
    for (const auto& mutation : steps) {
        // Noted before it is tried, so a step that throws after a partial change is undone too.
        applied.push_back(&mutation);
        try {
            applyMutation(mutation, true);
        } catch (...) {
            const auto stepError = std::current_exception();
            std::optional<QString> firstRollbackError;
            // Newest first, so sources are restored before the copies are removed. With three
            // writes and three deletes, a failure in the fifth step puts two sources back and then
            // removes the three copies.
            for (auto it = applied.rbegin(); it != applied.rend(); ++it) {
                try {
                    applyMutation(**it, false);
                } catch (...) {
                    // A failed undo does not stop the remaining ones. The first such error is kept
                    // and replaces the step's own error, as the records may then be split between
                    // both ids.
                    if (!firstRollbackError) firstRollbackError = describeCurrent();
                }
            }
            if (firstRollbackError) throw EmbeddingMigrationError::rollbackFailed(*firstRollbackError);
            std::rethrow_exception(stepError);
        }
    }
}

// Ids that the engine does not return are absent from the hash, which is how planMoves tells what
// exists. A record without a document gets its own id as the text.
QHash<QString, EmbeddingMigrationPayload> EmbeddingMigration::fetchPayloads(const QString& collection, const QStringList& ids) {
    VectorInclude include;
    include.embeddings = true;
    include.documents = true;
    const auto found = m_engine.get(collection, Ids::toVector(ids), include);
    QHash<QString, EmbeddingMigrationPayload> payloads;
    if (!found.embeddings) return payloads;
    for (std::size_t i = 0; i < found.ids.size() && i < found.embeddings->size(); ++i) {
        QString document = found.ids[i];
        if (found.documents && i < found.documents->size() && (*found.documents)[i]) document = *(*found.documents)[i];
        payloads.insert(found.ids[i], {(*found.embeddings)[i], document});
    }
    return payloads;
}

// An empty payload means that the record should not exist in that direction, so it is removed;
// otherwise it is upserted, which also works when the record is still there.
void EmbeddingMigration::applyMutation(const EmbeddingMigrationMutation& mutation, bool forward) {
    const auto& payload = forward ? mutation.replacement : mutation.rollback;
    if (payload)
        m_engine.upsert(mutation.collectionName, {mutation.id}, {payload->embedding}, {payload->document});
    else
        m_engine.remove(mutation.collectionName, {mutation.id});
}

} // namespace glimmerdeck
