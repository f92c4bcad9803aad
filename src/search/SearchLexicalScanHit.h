#pragma once

namespace glimmerdeck::search {

// One hit of one query term in a scan: the record's position in the scanned list, its score and
// tier (higher tiers always rank first).
struct SearchLexicalScanHit {
    int index = 0;
    double score = 0;
    int tier = 0;
};

} // namespace glimmerdeck::search
