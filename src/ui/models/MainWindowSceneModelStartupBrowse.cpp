/*
 * Shows a preview of screenshots at launch and hands its place over to the live grid. The preview
 * counts only while the mode, folders and search it was made for still hold; once one differs,
 * startupBrowseAssets gives an empty set. Two markers tell others about changes: a new generation
 * makes asset openings still waiting give up, while a raised version only says that the contents
 * changed. The handoff reads the visible assets first and clears the preview last.
 */
#include "ui/models/MainWindowSceneModel.h"

#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySession.h"
#include "ui/models/AssetGridStore.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/FolderViewModel.h"
#include "ui/models/PhotoLibraryViewModel.h"
#include "ui/models/StartupBrowseAccessObserver.h"
#include "ui/search/SearchViewModel.h"

#include <QPointer>

#include <algorithm>

namespace glimmerdeck::ui {

// The state object reports whether the value really changed, and the signal is sent only then. The
// preview and handoff setters below work the same way and share this signal.
void MainWindowSceneModel::setStartupBrowseInProgress(bool inProgress) {
    if (m_startupBrowseState.setInProgress(inProgress)) Q_EMIT startupBrowseStateChanged();
}

void MainWindowSceneModel::setStartupBrowsePreview(std::optional<sources::StartupBrowsePreview> preview) {
    if (m_startupBrowseState.setPreview(std::move(preview))) Q_EMIT startupBrowseStateChanged();
}

void MainWindowSceneModel::setStartupBrowseHandoffAssets(std::optional<library::ScreenshotSourceSet> assets) {
    if (m_startupBrowseState.setHandoffAssets(std::move(assets))) Q_EMIT startupBrowseStateChanged();
}

// The in-progress flag alone is not enough: the reset token noted for this browse must still be
// the machine's current one, so a later reset ends the browse even with the flag set.
bool MainWindowSceneModel::isStartupBrowseActive() const {
    const auto machine = m_session.stateMachine();
    return machine && m_startupBrowseReset == machine->resetPersistenceBarrierTaskToken() &&
           isStartupBrowseInProgress();
}

// Hidden assets are left out whatever their source. Photo items also need the photo library
// enabled; plain files do not.
bool MainWindowSceneModel::isStartupAssetVisible(const library::ScreenshotSource& asset) const {
    if (m_searchViewModel->hiddenAssetIds().contains(asset.id())) return false;
    return photos().isPhotosLibraryEnabled() || asset.photosAsset() == nullptr;
}

// A search text of spaces alone counts as empty and keeps the preview.
library::ScreenshotSourceSet MainWindowSceneModel::startupBrowseAssets() const {
    if (!isStartupBrowseActive() ||
        m_startupBrowseFolderContentVersion != photos().startupFolderContentVersion() ||
        m_startupBrowseMode != m_viewMode || m_startupBrowseFolder != folders().selectedFolder() ||
        m_startupBrowseFolders != folders().savedFolders() ||
        !m_searchViewModel->searchText().trimmed().isEmpty() ||
        m_startupBrowseState.phase() != StartupBrowseState::Phase::previewing) {
        return library::ScreenshotSourceSet();
    }
    library::ScreenshotSourceSet visible;
    // Read without a check: the previewing phase tested above is taken to mean that a preview is
    // set.
    for (const auto& asset : startupBrowsePreview()->assets) {
        if (isStartupAssetVisible(asset)) visible.append(asset);
    }
    return visible;
}

void MainWindowSceneModel::handOffStartupBrowse() {
    m_startupBrowseAccessObserver.reset();
    // Must come before the in-progress flag and the preview are cleared below, since either would
    // make this set empty.
    const library::ScreenshotSourceSet assets = startupBrowseAssets();
    // Only a live first page keeps its positions at the top of the first live grid.
    QStringList order;
    if (!(startupBrowsePreview() && startupBrowsePreview()->isSavedPresentation)) {
        for (const auto& asset : assets) order.append(asset.id());
    }
    m_gridStore->setStartupOrder(std::move(order));
    m_gridStore->resetCompletedInitialPublish();
    m_searchViewModel->search().forgetShown();
    // An empty set is stored as none, so isInitialGridPublishPending does not wait for a first
    // publish on its account.
    setStartupBrowseHandoffAssets(assets.isEmpty() ? std::nullopt : std::optional(assets));
    if (isStartupBrowseInProgress()) setStartupBrowseInProgress(false);
    setStartupBrowsePreview(std::nullopt);
    renewStartupBrowseGeneration();
}

// Leaves the in-progress flag and the handoff assets alone, so a browse can stay active without a
// preview.
void MainWindowSceneModel::invalidateStartupPreview() {
    renewStartupBrowseGeneration();
    setStartupBrowsePreview(std::nullopt);
    raiseStartupBrowseVersion();
}

bool MainWindowSceneModel::isInitialGridPublishPending() const {
    if (isStartupBrowseActive()) return true;
    if (!startupBrowseHandoffAssets()) return false;
    return m_gridStore->initialPublishState() != AssetGridStore::InitialPublishState::completed;
}

// Checks an asset with the reader before presenting it, and drops it from the preview if the check
// fails. The generation noted here is compared after the wait, so an answer for an older preview
// is ignored. Without a reader the verified set stays empty, which also leads to the drop.
QCoro::Task<> MainWindowSceneModel::openStartupBrowseAsset(library::ScreenshotSource asset, CancellationToken token) {
    const QPointer<MainWindowSceneModel> self(this);
    const QUuid generation = m_startupBrowseGeneration;
    library::ScreenshotSourceSet verified;
    if (const std::shared_ptr<sources::StartupBrowseReading> reader = m_session.startupBrowseReader()) {
        library::ScreenshotSourceSet one;
        one.append(asset);
        try {
            auto verifying = reader->verifiedAssets(std::move(one), photos().isPhotosLibraryEnabled(), token);
            verified = co_await std::move(verifying);
        } catch (const std::exception&) {
            if (self && !token.isCancelled() && self->m_startupBrowseGeneration == generation) {
                self->dropStartupPreviewAsset(asset.id());
            }
            co_return;
        }
    }
    if (!self || token.isCancelled() || m_startupBrowseGeneration != generation || !isStartupBrowseActive()) co_return;
    const QString id = asset.id();
    const auto matches = [&id](const library::ScreenshotSource& shown) { return shown.id() == id; };
    const library::ScreenshotSourceSet shown = startupBrowseAssets();
    // Both are needed: the asset may have been hidden or dropped during the wait, or the reader
    // may not have confirmed it.
    if (std::any_of(shown.begin(), shown.end(), matches) && std::any_of(verified.begin(), verified.end(), matches)) {
        m_sheetManager->present(asset);
    } else {
        dropStartupPreviewAsset(id);
    }
}

// Keeps the generation and raises only the version, so other openings still waiting are not called
// off. The preview is marked partial from here on.
void MainWindowSceneModel::dropStartupPreviewAsset(const QString& assetID) {
    if (!startupBrowsePreview()) return;
    sources::StartupBrowsePreview kept = *startupBrowsePreview();
    library::ScreenshotSourceSet remaining;
    for (const auto& asset : std::as_const(kept.assets)) {
        if (asset.id() != assetID) remaining.append(asset);
    }
    kept.assets = std::move(remaining);
    kept.state = sources::StartupBrowsePreview::State::partial;
    setStartupBrowsePreview(std::move(kept));
    raiseStartupBrowseVersion();
}

void MainWindowSceneModel::renewStartupBrowseGeneration() {
    m_startupBrowseGeneration = QUuid::createUuid();
    Q_EMIT startupBrowseGenerationChanged();
}

void MainWindowSceneModel::raiseStartupBrowseVersion() {
    ++m_startupBrowseVersion;
    Q_EMIT startupBrowseVersionChanged();
}

} // namespace glimmerdeck::ui
