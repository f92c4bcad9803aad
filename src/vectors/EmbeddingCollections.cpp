#include "vectors/EmbeddingCollections.h"

#include "logging/LogPrivacyRedactor.h"
#include "vectors/EmbeddingRecordIds.h"
#include "vectors/VectorsLog.h"

#include <exception>
#include <utility>

namespace glimmerdeck {

using namespace VectorsLog;
using Ids = EmbeddingRecordIds;

EmbeddingCollections::EmbeddingCollections(EmbeddingVectorEngine& engine, QString folder,
                                           std::function<void(const QString&)> prepareFolder)
    : m_engine(engine), m_folder(std::move(folder)), m_prepareFolder(std::move(prepareFolder)) {
    try {
        m_prepareFolder(m_folder);
    } catch (const std::exception&) {
        // Initialisation prepares the folder again and reports a failure there.
    }
}

bool EmbeddingCollections::tryInitialize(QString* error) {
    if (m_isInitialized) return true;
    logDebug(QStringLiteral("Initializing with path: ") +
             LogPrivacyRedactor::stableToken(m_folder, QStringLiteral("folder")));
    try {
        m_prepareFolder(m_folder);
        m_engine.open(m_folder);
    } catch (...) {
        *error = describeCurrent();
        return false;
    }
    const QString textName = Ids::textCollectionName();
    logDebug(QStringLiteral("Creating text collection: ") + textName);
    try {
        m_engine.createCollection(textName);
        logDebug(QStringLiteral("Text collection ready: ") + textName);
    } catch (...) {
        logWarning(QStringLiteral("Text collection creation error for %1 (may already exist): %2").arg(textName, describeCurrent()));
    }
    logDebug(QStringLiteral("Creating collection: ") + Ids::visualCollectionName);
    try {
        m_engine.createCollection(Ids::visualCollectionName);
        logDebug(QStringLiteral("SigLIP 2 collection created successfully"));
    } catch (...) {
        logWarning(QStringLiteral("SigLIP 2 collection creation error (may already exist): ") + describeCurrent());
    }
    m_isInitialized = true;
    logDebug(QStringLiteral("Initialization complete"));
    return true;
}

void EmbeddingCollections::flush() {
    if (!m_isInitialized) return;
    try {
        m_engine.flush();
    } catch (...) {
        logWarning(QStringLiteral("Vector index flush failed: ") + describeCurrent());
    }
}

} // namespace glimmerdeck
