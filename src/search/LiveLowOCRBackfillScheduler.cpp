/*
 * Ignores the given screenshots and completes without doing any work.
 */
#include "search/LiveLowOCRBackfillScheduler.h"

namespace glimmerdeck::search {

QCoro::Task<> LiveLowOCRBackfillScheduler::requestBackfill(QList<library::ScreenshotSource>) { co_return; }

} // namespace glimmerdeck::search
