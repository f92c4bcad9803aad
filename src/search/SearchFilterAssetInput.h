#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck::search {

// One asset offered to a filter pass, in display order; assets without a signature stand alone.
struct SearchFilterAssetInput {
    QString id;
    std::optional<QString> duplicateSignature;
};

} // namespace glimmerdeck::search
