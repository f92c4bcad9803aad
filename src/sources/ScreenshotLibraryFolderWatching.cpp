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

FolderWatchDriver::Hooks ScreenshotLibrary::folderWatchHooks() {
    FolderWatchDriver::Hooks hooks;
    hooks.folderContentChanged = [this] { advanceStartupFolderContentVersion(); };
    hooks.captureActiveWindow = [this] {
        // Started, not awaited: the capture takes its moment at once and ends on its own.
        if (m_dependencies.windowContext) m_dependencies.windowContext->captureActiveWindow();
    };
    hooks.isAutomaticNamingEnabled = [this](const QUrl& folder) {
        const auto& isEnabled = m_dependencies.hooks.isAutomaticNamingEnabled;
        return isEnabled && isEnabled(folder);
    };
    hooks.nameNewScreenshots = [this](library::ScreenshotSourceSet sources, QUrl folder,
                                      std::function<bool()> shouldContinue,
                                      std::function<bool(const library::ScreenshotSource&)> admits) -> QCoro::Task<> {
        const auto& name = m_dependencies.hooks.nameNewScreenshots;
        if (!name) return []() -> QCoro::Task<> { co_return; }();
        return name(std::move(sources), std::move(folder), std::move(shouldContinue), std::move(admits), *this);
    };
    hooks.renameRevision = [this] { return m_renameRevision; };
    hooks.rescanFolder = [this](const QUrl& folder, library::ScreenshotSourceSet listing, qint64 revision) {
        requestFolderRescan(folder, FolderListingTaken{std::move(listing), revision});
    };
    return hooks;
}

} // namespace glimmerdeck::sources
