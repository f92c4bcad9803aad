#pragma once

#include "library/ScreenshotSource.h"
#include "platform/dates/CalendarLocale.h"
#include "sources/ActiveWindowInfo.h"
#include "ui/detail/DetailInfoRow.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace glimmerdeck::ui {

// The rows of the detail inspector's Info tab for the displayed screenshot, in this order, each only
// when it has something to say:
//   "Captured"  the creation date in the locale's long date and short time styles, in `calendar`;
//   "Source"    `photosLibraryName` for a photo library item, else the name of the folder that holds
//               the file;
//   "File"      the file's name (files only);
//   "Size"      "<width> × <height>" in pixels: a Photos item's recorded size when both sides are
//               above 0, a file's `filePixelSize` when the caller could read one;
//   "App"       the capture context's application name, when not empty;
//   "Window"    the capture context's window title, when not empty;
//   "Status"    "Hidden from the library" while the screenshot is hidden.
// Pure: it reads no file. Main thread (it loads locale data).
QList<DetailInfoRow> makeDetailInfoRows(const library::ScreenshotSource& screenshot, const QString& photosLibraryName,
                                        const std::optional<sources::ActiveWindowInfo>& capturedWindowInfo,
                                        bool isHidden, const std::optional<QSize>& filePixelSize,
                                        const platform::CalendarLocale& calendar = platform::CalendarLocale::current());

// The stored pixel size of the image file at `path`, read from its header (orientation not applied);
// none when the file cannot be read or names no image. It reads the file: call it off the main thread.
std::optional<QSize> detailImagePixelSize(const QString& path);

} // namespace glimmerdeck::ui
