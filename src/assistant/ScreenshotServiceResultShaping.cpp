// Placeholder until result shaping is built.
#include "assistant/ScreenshotService.h"

#include <stdexcept>

namespace glimmerdeck::assistant {

QCoro::Task<ScreenshotService::SearchResult> ScreenshotService::makeSearchResults(ScreenshotSearchResult,
                                                                                  std::optional<QString>, QString,
                                                                                  bool) const {
    throw std::logic_error("not built yet");
    // Control never gets here. The keyword still matters: it makes the function a coroutine, and
    // so the throw above surfaces when the task is awaited, not at the call.
    co_return {};
}

} // namespace glimmerdeck::assistant
