/*
 * Opens the vector engine on first need and makes its text and tile collections ready, keeping one
 * flag that says whether this is done. An open prepares the folder, opens the engine, passes on
 * repairs, creates both collections and drops tile vectors of another scale, in that order. A
 * failure in the first two steps leaves the flag unset, so the next call starts over; later engine
 * failures are logged and do not stop it.
 */
#include "vectors/EmbeddingCollections.h"

#include "logging/LogPrivacyRedactor.h"
#include "vectors/EmbeddingRecordIds.h"
#include "vectors/VectorsLog.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace glimmerdeck {

using namespace VectorsLog;
using Ids = EmbeddingRecordIds;

EmbeddingCollections::EmbeddingCollections(EmbeddingVectorEngine& engine, QString folder,
                                           std::function<void(const QString&)> prepareFolder,
                                           std::function<void(const QString&)> onRepaired)
    : m_engine(engine), m_folder(std::move(folder)), m_prepareFolder(std::move(prepareFolder)),
      m_onRepaired(std::move(onRepaired)) {
    try {
        m_prepareFolder(m_folder);
    } catch (const std::exception&) {
        // Initialisation prepares the folder again and reports a failure there.
    }
}

// Writes to error just when it returns false, and error must then point to a string.
bool EmbeddingCollections::tryInitialize(QString* error) {
    if (m_isInitialized) return true;
    logDebug(QStringLiteral("Initializing with path: ") +
             LogPrivacyRedactor::stableToken(m_folder, QStringLiteral("folder")));
    try {
        // Prepared again before each open, because a reset may have removed the folder since the
        // constructor ran.
        m_prepareFolder(m_folder);
        m_engine.open(m_folder);
    } catch (...) {
        *error = describeCurrent();
        return false;
    }
    for (const QString& repair : m_engine.takeRepairs()) {
        logError(QStringLiteral("Vector store repaired at open: %1; the screenshots' vectors are made again").arg(repair));
        // The callback is optional, and calling an empty std::function would throw.
        if (m_onRepaired) m_onRepaired(repair);
    }
    const QString textName = Ids::textCollectionName();
    logDebug(QStringLiteral("Creating text collection: ") + textName);
    try {
        m_engine.createCollection(textName);
        logDebug(QStringLiteral("Text collection ready: ") + textName);
    } catch (...) {
        // An existing collection may be what made the creation throw, so this is no reason to fail
        // the open.
        logWarning(QStringLiteral("Text collection creation error for %1 (may already exist): %2").arg(textName, describeCurrent()));
    }
    logDebug(QStringLiteral("Creating collection: ") + Ids::visualCollectionName);
    try {
        m_engine.createCollection(Ids::visualCollectionName);
        logDebug(QStringLiteral("SigLIP 2 collection created successfully"));
    } catch (...) {
        logWarning(QStringLiteral("SigLIP 2 collection creation error (may already exist): ") + describeCurrent());
    }
    // Runs before the flag is set, so the first operation already sees the checked collection.
    removeVisualVectorsOfAnotherScale();
    m_isInitialized = true;
    logDebug(QStringLiteral("Initialization complete"));
    return true;
}

void EmbeddingCollections::removeVisualVectorsOfAnotherScale() {
    // Every write since the encoders normalise is of unit length and a removal is all or nothing, so
    // the first and the last record tell the whole collection's scale.
    auto unitLength = [](const std::vector<float>& vector) {
        // Compares the squared length, which saves the root: {0.6, 0.8} gives 1.0 and passes, {3,
        // 4} gives 25 and fails. The tolerance applies to the square, so a length of 1.0004 passes
        // and 1.001 does not.
        double squares = 0;
        for (float v : vector) squares += static_cast<double>(v) * v;
        return std::fabs(squares - 1.0) <= 1e-3;
    };
    try {
        // Lists the ids without vectors, then loads just the two end records, so the check stays
        // cheap for a large collection.
        const auto all = m_engine.get(Ids::visualCollectionName, std::nullopt, VectorInclude{});
        if (all.ids.empty()) return;
        VectorInclude include;
        include.embeddings = true;
        const auto ends = m_engine.get(Ids::visualCollectionName,
                                       std::vector<QString>{all.ids.front(), all.ids.back()}, include);
        // A result without vectors keeps the collection, as all_of is true for an empty range.
        if (!ends.embeddings || std::all_of(ends.embeddings->begin(), ends.embeddings->end(), unitLength)) return;
        m_engine.remove(Ids::visualCollectionName, all.ids);
        logWarning(QStringLiteral("Removed %1 SigLIP 2 vector(s) of the former scale; their screenshots are "
                                  "embedded again")
                       .arg(all.ids.size()));
    } catch (...) {
        logWarning(QStringLiteral("SigLIP 2 vector scale check failed: ") + describeCurrent());
    }
}

void EmbeddingCollections::flush() {
    // A closed database is not opened just to be flushed.
    if (!m_isInitialized) return;
    try {
        m_engine.flush();
    } catch (...) {
        logWarning(QStringLiteral("Vector index flush failed: ") + describeCurrent());
    }
}

} // namespace glimmerdeck
