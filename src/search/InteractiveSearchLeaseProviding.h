#pragma once

#include "core/CancellationToken.h"
#include "search/SearchInteractiveLease.h"

#include <QCoroTask>

namespace glimmerdeck::search {

// Pauses background description work while a search runs its slow stages. Acquiring throws
// CancellationError when `token` (the search's) was cancelled while it waited, and other errors on
// failure; a lease is granted once the background work has stopped.
class InteractiveSearchLeaseProviding {
public:
    virtual ~InteractiveSearchLeaseProviding() = default;
    virtual QCoro::Task<SearchInteractiveLease> acquire(CancellationToken token) = 0;
};

} // namespace glimmerdeck::search
