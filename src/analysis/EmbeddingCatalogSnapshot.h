#pragma once

#include <QSet>
#include <QString>

namespace glimmerdeck {

// The asset ids of a catalogue read, and whether that read succeeded. The unavailable snapshot
// holds no ids.
struct EmbeddingCatalogSnapshot {
    QSet<QString> ids;
    bool isAvailable = false;

    static EmbeddingCatalogSnapshot unavailable() { return {}; }
    static EmbeddingCatalogSnapshot available(QSet<QString> ids) { return {std::move(ids), true}; }

    friend bool operator==(const EmbeddingCatalogSnapshot&, const EmbeddingCatalogSnapshot&) = default;
};

} // namespace glimmerdeck
