#pragma once

#include "library/ScreenshotSource.h"
#include "platform/dates/CalendarLocale.h"

#include <QString>

namespace glimmerdeck::ui {

// What assistive technology says of a screenshot at `position` (from 1) of `total`, joined with ", ":
// where it comes from ("Screenshot from <photosLibraryName>" for the photo library's, the name its
// folder shows everywhere, else "Imported screenshot"), "item <position> of <total>", then
// "captured <date and time>" when it has a creation date (the locale's abbreviated date with the time
// to the second, in `calendar`), then "<width> by <height> pixels" for a Photos item of known size.
// Shared by the gallery cells and the related thumbnails. Main thread (it loads locale data).
QString screenshotAccessibilityDescription(int position, int total, const library::ScreenshotSource& screenshot,
                                           const QString& photosLibraryName,
                                           const platform::CalendarLocale& calendar = platform::CalendarLocale::current());

} // namespace glimmerdeck::ui
