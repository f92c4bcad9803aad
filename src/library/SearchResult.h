#pragma once

#include "library/ScreenshotSource.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace glimmerdeck::library {

// One search hit as handed to callers outside the search engine (the assistant's query service, the
// library session). No identity: callers keep the order the engine returns.
struct SearchResult {
    ScreenshotSource asset;
    std::optional<QString> ocrText;
    std::optional<QString> description;
    std::optional<QUrl> url; // files only
    double score = 1.0;      // 1.0 outside a ranking pass
    int lexicalTier = 0;     // 0 outside a ranking pass
};

} // namespace glimmerdeck::library
