#pragma once

#include "library/ScreenshotSource.h"

#include <QCoroTask>
#include <QString>

namespace glimmerdeck::processing {

// What one attempt to take over a duplicate's stored results came to.
struct CacheReuseOutcome {
    enum class Kind { noMatch, cloneFailed, reused };
    Kind kind = Kind::noMatch;
    int rowsCopied = 0; // with `reused`

    static CacheReuseOutcome noMatch() { return {Kind::noMatch, 0}; }
    static CacheReuseOutcome cloneFailed() { return {Kind::cloneFailed, 0}; }
    static CacheReuseOutcome reused(int rows) { return {Kind::reused, rows}; }
    friend bool operator==(const CacheReuseOutcome&, const CacheReuseOutcome&) = default;
};

// Lets a screenshot whose content is identical to an indexed one take over that one's stored results
// (cached rows, vectors, semantic-search registration). Never throws.
class CacheReuseProviding {
public:
    virtual ~CacheReuseProviding() = default;
    virtual QCoro::Task<CacheReuseOutcome> reuseCachedProcessing(library::ScreenshotSource source,
                                                                 QString fingerprint) = 0;
};

} // namespace glimmerdeck::processing
