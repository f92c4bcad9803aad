#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>

class QMouseEvent;
class QWindow;

namespace glimmerdeck::app {

// The desktop draws the main window's title bar, and the window's top toolbar stands next to it: a
// single left press on empty toolbar space starts a window move, as a press on a title bar would,
// while presses on toolbar items and controls go through untouched. It watches the app's mouse
// presses, decides from the press position and the toolbar's widgets, and on a hit asks the window
// system to move the window and swallows the press. Main thread; stops when released.
class TitlebarDragMonitor : public QObject {
    Q_OBJECT

public:
    // Asks the window system to move the window with the pointer; true when it does.
    using StartMove = std::function<bool(QWindow*)>;
    // How close to an item or control a press counts as a press on it.
    static constexpr int hitSlop = 4;

    explicit TitlebarDragMonitor(QMainWindow* window, StartMove startMove = defaultStartMove());
    ~TitlebarDragMonitor() override;

    QMainWindow* window() const { return m_window; }
    // Whether a press that `receiver` got (at the event's position, in its own coordinates) starts a move.
    bool shouldBeginDrag(const QMouseEvent& event, const QWidget* receiver) const;

    static StartMove defaultStartMove();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isHit(const QWidget* widget, QPoint point) const;
    bool hitsControl(const QWidget* widget, QPoint point) const;

    QPointer<QMainWindow> m_window;
    StartMove m_startMove;
};

} // namespace glimmerdeck::app
