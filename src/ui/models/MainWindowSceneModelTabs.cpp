/*
 * Turns a chosen tab or folder into a view mode and does the setup a tab needs when it is opened.
 * The recent and all-screenshots tabs are set up once, tracked in m_initializedTabs, while the
 * photo library and folder cases do their work on each call. A startup fallback leaves the photo
 * library view when only other screenshots are there to show.
 */
#include "ui/models/MainWindowSceneModel.h"

#include "ui/models/AssetGridStore.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/models/SceneLog.h"

namespace glimmerdeck::ui {

// Choosing the photo library or a folder a second time switches it off and goes back to all
// screenshots. The other two modes have no such toggle: choosing one again does nothing.
void MainWindowSceneModel::selectViewMode(const library::ViewMode& requested) {
    using Case = library::ViewMode::Case;
    switch (requested.kind) {
    case Case::photosLibrary:
        setViewMode(m_viewMode.kind == Case::photosLibrary ? library::ViewMode::allScreenshots()
                                                           : library::ViewMode::photosLibrary());
        return;
    case Case::allScreenshots:
    case Case::recent:
        if (m_viewMode != requested) setViewMode(requested);
        return;
    case Case::folder:
        if (folderIsSelected(requested.folderURL)) {
            // Cleared as well as the mode, because folderIsSelected falls back on this value
            // outside folder mode; left set, the next click on the folder would deselect it again.
            folders().setSelectedFolder(std::nullopt);
            sceneLog::debug(QStringLiteral("Deselected folder"));
            setViewMode(library::ViewMode::allScreenshots());
        } else {
            setViewMode(requested);
        }
        return;
    }
}

// In folder mode the mode's own URL decides, even if the selected folder differs. An unset
// selection matches no folder.
bool MainWindowSceneModel::folderIsSelected(const QUrl& folder) const {
    if (m_viewMode.kind == library::ViewMode::Case::folder) return m_viewMode.folderURL == folder;
    return folders().selectedFolder() == folder;
}

// The launch attaches the library to search right after.
void MainWindowSceneModel::initializeTab(const library::ViewMode& mode) {
    switch (mode.kind) {
    case library::ViewMode::Case::photosLibrary: scheduleFilterUpdate(false); return;
    case library::ViewMode::Case::recent:
        if (!m_initializedTabs.contains(InitializedTab::recent)) {
            startWatchingSavedFolders();
            markInitializedTab(InitializedTab::recent);
        }
        return;
    case library::ViewMode::Case::allScreenshots:
        if (m_initializedTabs.contains(InitializedTab::allScreenshots)) return;
        sceneLog::debug(QStringLiteral("=== INITIALIZING ALL SCREENSHOTS TAB ==="));
        startWatchingSavedFolders();
        // The cache is replaced and signalled only when the list differs, so opening the tab with
        // an up-to-date cache causes no work for its listeners.
        if (m_allScreenshotsCache != photos().assets()) {
            m_allScreenshotsCache = photos().assets();
            Q_EMIT allScreenshotsCacheChanged();
        }
        markInitializedTab(InitializedTab::allScreenshots);
        if (const auto count = static_cast<qint64>(folders().savedFolders().size()); count != m_lastKnownFolderCount) {
            m_lastKnownFolderCount = count;
            Q_EMIT lastKnownFolderCountChanged();
        }
        scheduleFilterUpdate(false);
        return;
    case library::ViewMode::Case::folder:
        m_library.startWatchingFolder(mode.folderURL);
        // The tables are rebuilt right here, before the filter pass that needs them is scheduled.
        rebuildGridLookupTables();
        updateScopedBaseAssetCount();
        scheduleFilterUpdate(false);
        return;
    }
}

// Switches only when assets exist and none is a photo item: 40 files and no photos lead to all
// screenshots, while an empty list keeps the chosen view.
void MainWindowSceneModel::applyStartupViewFallback() {
    if (m_viewMode.kind != library::ViewMode::Case::photosLibrary) return;
    const library::ScreenshotSourceSet& assets = photos().assets();
    const bool hasPhotosItem = std::any_of(assets.begin(), assets.end(), [](const auto& a) { return a.photosAsset(); });
    if (hasPhotosItem || assets.isEmpty()) return;
    sceneLog::debug(QStringLiteral("Startup view fallback: the photo library is empty but non-photo-library assets are "
                            "available — switching to All Screenshots"));
    setViewMode(library::ViewMode::allScreenshots());
}

// The tab is inserted before its signal, so a listener that asks finds it initialized, and a
// repeated call sends nothing.
void MainWindowSceneModel::markInitializedTab(InitializedTab tab) {
    if (m_initializedTabs.contains(tab)) return;
    m_initializedTabs.insert(tab);
    if (tab == InitializedTab::recent) Q_EMIT isRecentTabInitializedChanged();
    else Q_EMIT isAllScreenshotsTabInitializedChanged();
}

// Both tab setups call this, so startWatchingFolder can be given the same folder more than once.
void MainWindowSceneModel::startWatchingSavedFolders() {
    for (const QUrl& folder : folders().savedFolders()) m_library.startWatchingFolder(folder);
}

} // namespace glimmerdeck::ui
