#pragma once

#include "core/CancellationToken.h"
#include "library/ScreenshotSource.h"
#include "platform/dates/CalendarLocale.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace glimmerdeck::search {

// The date strings of every asset that has a creation date, keyed by asset id (a later asset with
// the same id wins), for SearchDateQueryResolver::matchesDateQuery. One asset's list holds, lower-
// cased and in this order: its day in the locale's long and medium date styles, its day-without-year
// and full-day keys, then the day in the patterns "MMMM", "MMM", "M/d/yy", "MM/dd/yy", "MM/dd/yyyy",
// "yyyy/MM/dd", "dd/MM/yy", "dd/MM/yyyy", "M-d-yyyy" and "yyyyMMdd"; repeated strings stay.
// Runs on the thread pool and resumes the caller on its own thread. Cancellation, checked before each
// asset, gives an empty map: partial work is dropped.
QCoro::Task<QHash<QString, QStringList>> buildDateCache(QList<library::ScreenshotSource> assets,
                                                        platform::CalendarLocale calendar, CancellationToken token);

} // namespace glimmerdeck::search
