#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace glimmerdeck::search {

// One asset's raw inputs for building its scan record.
struct SearchLexicalScanBuildInput {
    QString assetID;
    std::optional<QString> ocrText;                 // from the recognised-text cache
    std::optional<QString> cachedNormalizedOCRText; // the metadata cache's lower-cased text
    std::optional<QSet<QString>> cachedOCRTokens;   // the token index's set for the asset
    std::optional<QString> infoText;                // the usable visual description
    QString supplementalText;                       // makeSupplementalText of infoText and the context
};

} // namespace glimmerdeck::search
