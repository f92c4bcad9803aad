// Placeholder until the strict text search is built.
#include "assistant/ScreenshotService.h"

#include <stdexcept>

namespace glimmerdeck::assistant {

QCoro::Task<QList<ScreenshotService::SearchResult>> ScreenshotService::textSearch(QString, int, QString, bool,
                                                                                  ScreenshotSearchFilters) const {
    throw std::logic_error("not built yet");
    co_return {};
}

} // namespace glimmerdeck::assistant
