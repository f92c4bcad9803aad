/*
 * Turns key presses into selection steps or the opening of a screenshot, and gives a view the
 * keyboard focus when asked. A key handler's result tells the caller whether to pass the key on.
 * Focus requests are numbers compared with the last one carried out, so calling again after a
 * success leaves the focus where it is.
 */
#include "ui/gallery/GalleryKeyboardNavigation.h"

#include "ui/models/SelectionViewModel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace glimmerdeck::ui {

namespace {

// The search field, or any other text being edited, that request 0 must not take the focus from.
bool galleryNavigationIsTextEditor(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

} // namespace

GalleryKeyboardNavigation::GalleryKeyboardNavigation(SelectionViewModel& selection, OpenScreenshot openScreenshot)
    : m_selection(selection), m_openScreenshot(std::move(openScreenshot)) {}

bool GalleryKeyboardNavigation::handleKey(int key, Qt::KeyboardModifiers modifiers, bool isAutoRepeat) {
    if (!m_enabled || (modifiers & blockingModifiers)) return false;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right:
        return stepSelection(step(key));
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A held key opens once; its repeats go on.
        return !isAutoRepeat && openSelected();
    default:
        return false;
    }
}

bool GalleryKeyboardNavigation::handleKeyPress(const QKeyEvent& event) {
    return handleKey(event.key(), event.modifiers(), event.isAutoRepeat());
}

void GalleryKeyboardNavigation::applyFocusRequest(QWidget& view) {
    view.setFocusPolicy(m_enabled ? Qt::StrongFocus : Qt::NoFocus);
    if (!view.isVisible() || !m_enabled) return;
    // The applied request starts out empty, which differs from 0, so even the initial request 0
    // gets one turn.
    if (m_appliedFocusRequest == m_focusRequest) return;
    if (m_focusRequest == 0 && galleryNavigationIsTextEditor(view.window()->focusWidget())) {
        // Counts request 0 as done, so the view does not grab the focus later, when the text field
        // gives it up.
        m_appliedFocusRequest = 0;
        return;
    }
    view.setFocus(Qt::OtherFocusReason);
    if (view.window()->focusWidget() == &view) m_appliedFocusRequest = m_focusRequest;
}

int GalleryKeyboardNavigation::step(int key) { return key == Qt::Key_Left || key == Qt::Key_Up ? -1 : 1; }

bool GalleryKeyboardNavigation::stepSelection(int step) {
    if (m_assets.isEmpty()) return false;
    m_selection.moveSelection(step, m_assets);
    // With any screenshots shown the arrow is handled, even if the selection is already at an end
    // and cannot move.
    return true;
}

bool GalleryKeyboardNavigation::openSelected() {
    if (m_selection.selectedItems().size() != 1) return false;
    const std::optional<qsizetype> index = m_selection.keyboardAnchorIndex(m_assets);
    if (!index) return false;
    // A copy, because clearing the selection or the callback may lead to setAssets, which would
    // invalidate a reference into m_assets.
    const library::ScreenshotSource screenshot = m_assets[static_cast<std::size_t>(*index)];
    m_selection.clearSelection();
    if (m_openScreenshot) m_openScreenshot(screenshot);
    return true;
}

} // namespace glimmerdeck::ui
