#include "app/windows/SearchFocusCoordinator.h"

namespace glimmerdeck::app {

SearchFocusCoordinator& SearchFocusCoordinator::shared() {
    static SearchFocusCoordinator coordinator;
    return coordinator;
}

void SearchFocusCoordinator::registerSearchField(QLineEdit* field) {
    m_searchField = field;
    focusIfPending();
}

void SearchFocusCoordinator::updateSearchField(QLineEdit* field) {
    if (m_searchField != field) m_searchField = field;
    focusIfPending();
}

void SearchFocusCoordinator::requestFocus() {
    m_hasPendingFocusRequest = true;
    focusIfPending();
}

void SearchFocusCoordinator::focusIfPending() {
    if (!m_hasPendingFocusRequest || !m_searchField) return;
    // "In a window": shown inside a window of its own, not a stray top-level control.
    QWidget* window = m_searchField->window();
    if (!m_searchField->isEnabled() || window == m_searchField || !m_searchField->isVisible()) return;
    // The window's first responder is its focus widget, and it takes key input once the window is active.
    window->activateWindow();
    m_searchField->setFocus(Qt::OtherFocusReason);
    if (window->focusWidget() == m_searchField) m_hasPendingFocusRequest = false;
}

bool SearchFocusCoordinator::resignSearchFocus(QWidget* window) {
    if (!window || !m_searchField || m_searchField->window() != window) return false;
    // A line edit is its own editor: while it is being edited it is the window's focus widget.
    if (window->focusWidget() != m_searchField) return false;
    m_searchField->clearFocus();
    return window->focusWidget() != m_searchField;
}

} // namespace glimmerdeck::app
