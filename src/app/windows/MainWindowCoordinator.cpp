/*
 * Finds, presents, toggles and watches the main window. A request made without a window sets a
 * flag and calls the open action; the window's later registration sees the flag and presents it,
 * and presenting clears it. Registration also moves the event filter to the new window, and that
 * filter turns hiding and minimising into windowHidden.
 */
#include "app/windows/MainWindowCoordinator.h"

#include "app/windows/SearchFocusCoordinator.h"
#include "logging/AppLogger.h"

#include <QApplication>
#include <QEvent>
#include <QWindowStateChangeEvent>

namespace glimmerdeck::app {

MainWindowCoordinator::MainWindowCoordinator(DragMonitorFactory makeDragMonitor)
    : m_makeDragMonitor(std::move(makeDragMonitor)) {}

MainWindowCoordinator::~MainWindowCoordinator() = default;

MainWindowCoordinator& MainWindowCoordinator::shared() {
    // Never deleted, so no destructor runs during static destruction, when the QApplication may
    // already be gone.
    static auto* coordinator = new MainWindowCoordinator; // lives as long as the process
    return *coordinator;
}

MainWindowCoordinator::DragMonitorFactory MainWindowCoordinator::defaultDragMonitorFactory() {
    return [](QMainWindow* window) { return std::make_unique<TitlebarDragMonitor>(window); };
}

QMainWindow* MainWindowCoordinator::resolvedWindow() const {
    if (m_window) return m_window;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget); window && window->objectName() == windowIdentifier)
            return window;
    }
    return nullptr;
}

void MainWindowCoordinator::showMainWindow() {
    if (QMainWindow* window = resolvedWindow()) {
        presentWindow(window);
        return;
    }
    // Set before the action runs, because the action may create and register the window before it
    // returns. Without an action the flag stays set until a window registers.
    m_shouldPresentRegisteredWindow = true;
    if (m_openWindowAction) m_openWindowAction();
}

void MainWindowCoordinator::toggleMainWindow() {
    QMainWindow* window = resolvedWindow();
    if (!window) {
        showMainWindow();
        return;
    }
    if (QGuiApplication::applicationState() == Qt::ApplicationActive && window->isVisible() && !window->isMinimized()) {
        window->hide(); // to the tray: the window is not closed
        return;
    }
    presentWindow(window);
}

void MainWindowCoordinator::presentWindow(QMainWindow* window) {
    m_shouldPresentRegisteredWindow = false;
    AppLogger::debug(QStringLiteral("Presenting the main window"), AppLogger::Category::appLifecycle);
    // Clears only the minimised bit, so a window that was maximised before comes back maximised.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    // Comes last because a pending focus request is honoured only when the search field is
    // visible.
    SearchFocusCoordinator::shared().focusIfPending();
}

void MainWindowCoordinator::registerWindow(QMainWindow* window) {
    if (!window) return;
    if (window != m_window) {
        if (m_window) m_window->removeEventFilter(this);
        window->setObjectName(windowIdentifier);
        window->installEventFilter(this);
        m_window = window;
        m_filteredWindow = window;
    }
    if (!m_titlebarDragMonitor || m_titlebarDragMonitor->window() != window)
        m_titlebarDragMonitor = m_makeDragMonitor(window);
    if (m_shouldPresentRegisteredWindow) presentWindow(window);
}

bool MainWindowCoordinator::eventFilter(QObject* watched, QEvent* event) {
    // A window being destroyed is a main window no more: its last events are not ours.
    auto* window = watched == m_filteredWindow ? qobject_cast<QMainWindow*>(watched) : nullptr;
    if (!window) return false;
    // Counts only the step into the minimised state: normal to minimised emits, while another
    // state change of an already minimised window does not.
    const bool minimised = event->type() == QEvent::WindowStateChange && window->isMinimized() &&
                           !(static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized);
    if (event->type() == QEvent::Hide || minimised) Q_EMIT windowHidden();
    return false;
}

} // namespace glimmerdeck::app
