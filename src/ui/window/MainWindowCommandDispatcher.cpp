/*
 * Turns pending window commands into calls on the scene, its sheet manager or selection, or the
 * content's callbacks. Two triggers lead to dispatch(): the content's first show event and, once
 * that has set m_wasShown, the router's version signal.
 */
#include "ui/window/MainWindowCommandDispatcher.h"

#include "ui/models/AppCommandRouter.h"
#include "ui/models/DetailSheetManager.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/models/SelectionViewModel.h"

#include <QEvent>
#include <QWidget>

namespace glimmerdeck::ui {

MainWindowCommandDispatcher::MainWindowCommandDispatcher(MainWindowSceneModel& scene, QWidget& content, Actions actions)
    : QObject(&content), m_scene(scene), m_actions(std::move(actions)) {
    if (AppCommandRouter* router = scene.commandRouter()) {
        // Ignored before the first show, so that an early command is left for eventFilter() to
        // take.
        connect(router, &AppCommandRouter::mainWindowCommandVersionChanged, this, [this] {
            if (m_wasShown) dispatch();
        });
    }
    content.installEventFilter(this);
}

bool MainWindowCommandDispatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && !m_wasShown) {
        m_wasShown = true;
        // Only the first show counts. Qt allows a filter to be removed while it is running.
        watched->removeEventFilter(this);
        dispatch();
    }
    // False lets the widget go on to handle its own show event.
    return false;
}

void MainWindowCommandDispatcher::dispatch() {
    if (!m_scene.commandRouter()) return;
    const std::optional<MainWindowCommand> command = m_scene.takePendingMainWindowCommand();
    if (!command) return;
    switch (command->kind()) {
    case MainWindowCommand::Kind::openScreenshot:
        m_scene.handleOpenScreenshotRequest(command->assetId());
        return;
    case MainWindowCommand::Kind::cancelCurrentContext:
        cancelCurrentContext();
        return;
    case MainWindowCommand::Kind::deleteCurrentContext:
        deleteCurrentContext();
        return;
    case MainWindowCommand::Kind::refreshVisibleScreenshots:
        if (m_actions.refreshVisibleScreenshots) m_actions.refreshVisibleScreenshots();
        return;
    case MainWindowCommand::Kind::selectAllScreenshots:
        m_scene.selectionViewModel().selectAll(m_scene.displayedAssets());
        return;
    }
}

void MainWindowCommandDispatcher::cancelCurrentContext() {
    DetailSheetManager& sheet = m_scene.sheetManager();
    SelectionViewModel& selection = m_scene.selectionViewModel();
    // With the panel open and three items selected, one cancel resets the panel and keeps the
    // selection; another, once the panel is closed, clears it.
    if (sheet.presentationState().kind() != DetailSheetManager::PresentationState::Case::closed) {
        sheet.resetPresentation();
    } else if (!selection.selectedItems().isEmpty()) {
        selection.clearSelection();
    }
}

void MainWindowCommandDispatcher::deleteCurrentContext() {
    // Calling an empty std::function would throw, so an action that was not given does nothing.
    if (m_actions.deleteCurrentContext) m_actions.deleteCurrentContext();
}

} // namespace glimmerdeck::ui
