#pragma once

#include "search/SearchLexicalHaystack.h"

#include <QString>

#include <optional>

namespace glimmerdeck::search {

// What the metadata cache keeps per asset for lexical scans. The empty record never produces a hit.
struct SearchLexicalScanRecord {
    std::optional<QString> description; // the descriptive text as fetched, returned in results
    SearchLexicalHaystack haystack;
};

} // namespace glimmerdeck::search
