#include "search/SearchEngine.h"

namespace glimmerdeck::search {

// Placeholder bodies, replaced by the staged execution's implementation.
QCoro::Task<> SearchEngine::executeSearch(QString, library::ScreenshotSourceSet, std::uint64_t, bool, bool, bool, Publish,
                                          CancellationToken) {
    co_return;
}
QCoro::Task<library::ScreenshotSourceSet> SearchEngine::visualSearch(QString query, int limit) {
    co_return co_await visualSearch(std::move(query), limit, CancellationToken());
}
QCoro::Task<library::ScreenshotSourceSet> SearchEngine::visualSearch(QString, int, CancellationToken) {
    co_return library::ScreenshotSourceSet();
}

} // namespace glimmerdeck::search
