#pragma once

#include "search/InteractiveSearchLeaseProviding.h"

namespace glimmerdeck::search {

// Grants every lease at once: no background description work runs that a search would pause, so
// finishing a lease releases nothing.
class LiveInteractiveSearchLeaseProvider final : public InteractiveSearchLeaseProviding {
public:
    QCoro::Task<SearchInteractiveLease> acquire() override;
};

} // namespace glimmerdeck::search
