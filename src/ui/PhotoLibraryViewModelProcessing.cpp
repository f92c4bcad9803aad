/*
 * Both coroutines finish at once and leave their URLs untouched; only clearing the deferred rename
 * scans changes any state.
 */
#include "ui/PhotoLibraryViewModel.h"

namespace glimmerdeck::ui {

QCoro::Task<> PhotoLibraryViewModel::fetchScreenshotsFromFolder(QUrl) { co_return; }

QCoro::Task<> PhotoLibraryViewModel::handleScreenshotRenamed(QUrl, QUrl) { co_return; }

void PhotoLibraryViewModel::clearDeferredRenameScans() { m_deferredRenameScans.clear(); }

} // namespace glimmerdeck::ui
