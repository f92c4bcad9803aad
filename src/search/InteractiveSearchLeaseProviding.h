#pragma once

#include "search/SearchInteractiveLease.h"

#include <QCoroTask>

namespace glimmerdeck::search {

// Pauses background description work while a search runs its slow stages. Acquiring throws
// CancellationError when the caller was cancelled while it waited, and other errors on failure.
class InteractiveSearchLeaseProviding {
public:
    virtual ~InteractiveSearchLeaseProviding() = default;
    virtual QCoro::Task<SearchInteractiveLease> acquire() = 0;
};

} // namespace glimmerdeck::search
