/*
 * Filters the whole application's events and turns a left press on bare top-toolbar space into a
 * window move. eventFilter hands presses on widgets to shouldBeginDrag, which finds the toolbar
 * under the pointer and rules out its items and controls through isHit and hitsControl. Positions
 * are compared in the main window's coordinates, so widgets at different depths can be tested
 * against one point.
 */
#include "app/desktop/TitlebarDragMonitor.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QToolBar>
#include <QWindow>

namespace glimmerdeck::app {

TitlebarDragMonitor::TitlebarDragMonitor(QMainWindow* window, StartMove startMove)
    : m_window(window), m_startMove(std::move(startMove)) {
    qApp->installEventFilter(this);
}

TitlebarDragMonitor::~TitlebarDragMonitor() { qApp->removeEventFilter(this); }

TitlebarDragMonitor::StartMove TitlebarDragMonitor::defaultStartMove() {
    return [](QWindow* window) { return window->startSystemMove(); };
}

bool TitlebarDragMonitor::eventFilter(QObject* watched, QEvent* event) {
    // Qt delivers a press to the QWindow before the widget; only the widget's delivery is judged,
    // and the cast below relies on that.
    if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
    const auto& press = static_cast<const QMouseEvent&>(*event);
    if (!shouldBeginDrag(press, static_cast<const QWidget*>(watched))) return false;
    // The press is swallowed whatever m_startMove returns.
    if (QWindow* handle = m_window->windowHandle()) m_startMove(handle);
    return true;
}

bool TitlebarDragMonitor::shouldBeginDrag(const QMouseEvent& event, const QWidget* receiver) const {
    // A double click arrives as its own event type, so a press here is always the first of a series.
    if (!m_window || !receiver || receiver->window() != m_window) return false;
    if (event.type() != QEvent::MouseButtonPress || event.button() != Qt::LeftButton) return false;
    if (m_window->isFullScreen() || !m_window->windowHandle()) return false;

    // mapTo needs the receiver to be the window or inside it, which the window() check above
    // ensures.
    const QPoint point = receiver->mapTo(m_window.data(), event.position().toPoint());
    for (QToolBar* toolBar : m_window->findChildren<QToolBar*>()) {
        if (toolBar->isFloating() || m_window->toolBarArea(toolBar) != Qt::TopToolBarArea) continue;
        if (!toolBar->isVisible() || !QRect(toolBar->mapTo(m_window.data(), QPoint()), toolBar->size()).contains(point))
            continue;
        // An action without a widget here yields null, which isHit takes as a miss. Separators are
        // passed over, so they count as empty space.
        for (QAction* action : toolBar->actions()) {
            if (!action->isSeparator() && isHit(toolBar->widgetForAction(action), point)) return false;
        }
        // Catches controls that belong to no action, such as the toolbar's own extension button.
        return !hitsControl(toolBar, point);
    }
    return false;
}

bool TitlebarDragMonitor::isHit(const QWidget* widget, QPoint point) const {
    if (!widget || widget->window() != m_window || !widget->isVisible()) return false;
    const QRect bounds(widget->mapTo(m_window.data(), QPoint()), widget->size());
    // With a hitSlop of 4, a widget covering x 100 to 129 is hit from 96 to 133.
    return bounds.adjusted(-hitSlop, -hitSlop, hitSlop, hitSlop).contains(point);
}

// Depth first: a widget that takes input (a button, or anything that takes the focus) within reach.
bool TitlebarDragMonitor::hitsControl(const QWidget* widget, QPoint point) const {
    // Children are clipped to their parent, so a miss here rules out the whole subtree.
    if (!isHit(widget, point)) return false;
    if (qobject_cast<const QAbstractButton*>(widget) || widget->focusPolicy() != Qt::NoFocus) return true;
    for (const QObject* child : widget->children()) {
        if (child->isWidgetType() && hitsControl(static_cast<const QWidget*>(child), point)) return true;
    }
    return false;
}

} // namespace glimmerdeck::app
