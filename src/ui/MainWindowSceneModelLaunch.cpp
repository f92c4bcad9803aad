/*
 * Runs a window's launch as a coroutine: it notes the reset token and scene lifetime, waits for
 * the session to load, and goes on only if both still hold. The steps that fill the window and
 * start processing come after that check, so an abandoned launch does not reach them.
 */
#include "ui/MainWindowSceneModel.h"

#include "processing/ScreenshotStateMachine.h"
#include "sources/LibrarySession.h"
#include "sources/ScreenshotLibrary.h"
#include "ui/FolderViewModel.h"
#include "ui/PhotoLibraryViewModel.h"
#include "ui/SearchViewModel.h"

#include <QPointer>

namespace glimmerdeck::ui {

QCoro::Task<> MainWindowSceneModel::launchScene(bool useStartupBrowse, CancellationToken token) {
    sources::LibrarySession& session = m_session;
    sources::ScreenshotLibrary& library = m_library;
    const QPointer<processing::ScreenshotStateMachine> machine = session.stateMachine();
    if (!machine) co_return;
    if (useStartupBrowse) beginInitialGridHold();
    if (machine->resetPersistenceBarrierTaskToken() != m_startupBrowseReset) {
        m_startupBrowseReset = machine->resetPersistenceBarrierTaskToken();
        Q_EMIT startupBrowseResetChanged();
    }
    // Copies taken before the wait. A reset or an unbind during the load changes the current
    // value, and the comparison below then fails.
    const QUuid reset = m_startupBrowseReset;
    const QUuid lifetime = m_startupBrowseSceneLifetime;
    const library::ViewMode mode = m_viewMode;
    const std::optional<QUrl> folder = folders().selectedFolder();

    // No preview handler yet: the warm-start page is not shown in this window.
    const QPointer<MainWindowSceneModel> self(this);
    auto loading = session.launch(useStartupBrowse, mode, folder, {}, token);
    co_await std::move(loading);
    // The model can be destroyed during the wait, so no member may be used before this check.
    if (!self) co_return;
    handOffStartupBrowse();
    markLaunchPhase(LaunchPhase::startupPreviewHandoff, static_cast<qint64>(library.assets().size()));

    if (token.isCancelled() || !machine || machine->resetPersistenceBarrierTaskToken() != reset ||
        m_startupBrowseSceneLifetime != lifetime) {
        // Both outcomes release the hold; an abandoned launch would otherwise leave it in place.
        releaseInitialGridHold();
        co_return;
    }
    releaseInitialGridHold();
    markLaunchPhase(LaunchPhase::gridHoldReleased);
    refreshSidebarCounts();
    initializeTab(m_viewMode);
    library.handOff().bootstrapInMemoryAssets();
    if (machine) machine->reconcileProcessingCheckpoint();
    applyStartupViewFallback();
    scheduleFilterUpdate(true);
    // The callback holds the model weakly because it may run after the model is gone. A filter
    // update is scheduled only when the unfiltered list could not be published.
    m_searchViewModel->attachLibraryAssets(photos().assets(), [self] {
        if (self && !self->publishUnfilteredIfPossible()) self->scheduleFilterUpdate(false);
    });
    library.handOff().startStartupFolderReconciliation();
    markLaunchPhase(LaunchPhase::sceneLaunchEnd);
}

} // namespace glimmerdeck::ui
