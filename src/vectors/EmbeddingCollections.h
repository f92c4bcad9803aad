#pragma once

#include "vectors/EmbeddingVectorEngine.h"

#include <QString>

#include <functional>

namespace glimmerdeck {

// The vector database behind the store with its text and tile collections, opened in its folder by
// the first operation that needs it. An open that fails is tried again by the next operation.
// Touched on the store's thread only.
class EmbeddingCollections {
public:
    // Prepares the folder at once, quietly: a failure is reported by the first open. `onRepaired` is
    // told, after the repair is logged, each time an open found damage and repaired it.
    EmbeddingCollections(EmbeddingVectorEngine& engine, QString folder, std::function<void(const QString&)> prepareFolder,
                         std::function<void(const QString& repair)> onRepaired = {});

    // Opens the database and creates the collections unless done; false with the reason when the
    // folder or the database cannot be opened (a collection that cannot be created is only logged).
    // Tile vectors not of unit length (written before the encoders normalised their output) are
    // removed then, so that their screenshots are embedded again instead of being ranked against
    // vectors of another scale; the bookkeeping rows left behind go as stale ones do.
    bool tryInitialize(QString* error);
    bool isInitialized() const { return m_isInitialized; }
    // The next operation opens the database again (after the folder was removed).
    void markUninitialized() { m_isInitialized = false; }
    // Saves unsaved index changes of an open database; a failure is logged.
    void flush();

    EmbeddingVectorEngine& engine() { return m_engine; }

private:
    void removeVisualVectorsOfAnotherScale();

    EmbeddingVectorEngine& m_engine;
    QString m_folder;
    std::function<void(const QString&)> m_prepareFolder;
    std::function<void(const QString&)> m_onRepaired;
    bool m_isInitialized = false;
};

} // namespace glimmerdeck
