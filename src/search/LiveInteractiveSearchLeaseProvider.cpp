/*
 * Hands out a new lease state on each call, with a release step that does nothing.
 */
#include "search/LiveInteractiveSearchLeaseProvider.h"

namespace glimmerdeck::search {

QCoro::Task<SearchInteractiveLease> LiveInteractiveSearchLeaseProvider::acquire() {
    co_return SearchInteractiveLease{
        std::make_shared<SearchInteractiveLeaseState>([]() -> QCoro::Task<> { co_return; })};
}

} // namespace glimmerdeck::search
