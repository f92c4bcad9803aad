// Watched folders: one recursive watcher per folder through the folder watch driver, which turns a
// folder's changes into a window capture (when it holds more screenshots than before), automatic
// naming (when on for the folder) and a rescan of the folder.

#include "sources/ScreenshotLibrary.h"

#include "sources/ActiveWindowCaptureService.h"
#include "sources/DesktopScreenshotScanner.h"
#include "sources/FolderKey.h"

namespace glimmerdeck::sources {

void ScreenshotLibrary::startWatchingFolder(const QUrl& folder) { m_folderWatchDriver.startWatching(folder); }

void ScreenshotLibrary::stopWatchingFolder(const QUrl& folder) {
    const QUrl key = folderKey(folder);
    m_folderWatchDriver.stopWatching(key);
    for (auto it = m_deferredRenameScans.begin(); it != m_deferredRenameScans.end();) {
        if (DesktopScreenshotScanner::isURLWithinFolder(*it, key)) {
            it = m_deferredRenameScans.erase(it);
        } else {
            ++it;
        }
    }
}

void ScreenshotLibrary::startActiveWindowCapture() {
    if (!m_dependencies.windowContext) return;
    // Started, not awaited: the capture takes its moment at once and ends on its own.
    m_dependencies.windowContext->captureActiveWindow();
}

bool ScreenshotLibrary::isAutomaticNamingEnabled(const QUrl& folder) const {
    const auto& isEnabled = m_dependencies.hooks.isAutomaticNamingEnabled;
    return isEnabled && isEnabled(folder);
}

QCoro::Task<> ScreenshotLibrary::nameNewScreenshots(library::ScreenshotSourceSet sources, QUrl folder,
                                                    std::function<bool()> shouldContinue,
                                                    std::function<bool(const library::ScreenshotSource&)> admits) {
    const auto& name = m_dependencies.hooks.nameNewScreenshots;
    if (!name) co_return;
    auto naming = name(std::move(sources), std::move(folder), std::move(shouldContinue), std::move(admits), *this);
    co_await std::move(naming);
}

} // namespace glimmerdeck::sources
