// Placeholder until relevance-ranked context is built.
#include "assistant/ScreenshotService.h"

#include <stdexcept>

namespace glimmerdeck::assistant {

QCoro::Task<ContextualRelevanceResult> ScreenshotService::findRelevantContext(QString, int, bool, bool,
                                                                              QStringList) const {
    throw std::logic_error("not built yet");
    // Not reached, but the co_return makes this function a coroutine, so the exception is held in
    // the task and rethrown to whoever awaits it.
    co_return {};
}

} // namespace glimmerdeck::assistant
