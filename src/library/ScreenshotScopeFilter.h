#pragma once

#include "library/ScreenshotSourceSet.h"
#include "library/ViewMode.h"

#include <QDateTime>

#include <optional>

namespace glimmerdeck::library {

// Narrows a list of screenshots to what a window view shows, keeping its order. `now` is the clock
// of the "recent" scope (7 days back in the local calendar).
ScreenshotSourceSet filterSourcesByScope(const ScreenshotSourceSet& sources, const ViewMode& mode,
                                         const QDateTime& now = QDateTime::currentDateTime());

// The scope filter, then, when a folder is given, only the screenshots inside it (subfolders included).
ScreenshotSourceSet filterSourcesByScopeAndFolder(const ScreenshotSourceSet& sources, const ViewMode& mode,
                                                  const std::optional<QUrl>& folderURL,
                                                  const QDateTime& now = QDateTime::currentDateTime());

// The first `limit` screenshots filterSourcesByScopeAndFolder keeps, without filtering the rest.
ScreenshotSourceSet firstSourcesInScopeAndFolder(const ScreenshotSourceSet& sources, const ViewMode& mode,
                                                 const std::optional<QUrl>& folderURL, qsizetype limit,
                                                 const QDateTime& now = QDateTime::currentDateTime());

// How many of `sources` the view mode's scope keeps, without building the list.
qsizetype countSourcesInScope(const ScreenshotSourceSet& sources, const ViewMode& mode,
                              const QDateTime& now = QDateTime::currentDateTime());

} // namespace glimmerdeck::library
