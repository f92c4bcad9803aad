#pragma once

#include <QSet>
#include <QString>

namespace glimmerdeck {

// The ids present in a collection; {empty, false} when the catalogue could not be read.
struct EmbeddingCatalogSnapshot {
    QSet<QString> ids;
    bool isAvailable = false;
    static EmbeddingCatalogSnapshot unavailable() { return {}; }
};

} // namespace glimmerdeck
