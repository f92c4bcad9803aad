// Placeholder until the screenshot search is built.
#include "assistant/ScreenshotService.h"

#include <stdexcept>

namespace glimmerdeck::assistant {

QCoro::Task<QList<ScreenshotSearchResult>> ScreenshotService::search(QString, int, QString,
                                                                     ScreenshotSearchFilters) const {
    throw std::logic_error("not built yet");
    co_return {};
}

} // namespace glimmerdeck::assistant
