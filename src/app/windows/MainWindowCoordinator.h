#pragma once

#include "app/desktop/TitlebarDragMonitor.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace glimmerdeck::app {

// Keeps the one main window reachable from code outside its widget tree (the status item, menu
// commands, deep links, the global hot key): brings it forward, opening it first when none exists,
// toggles it from the status item, and adopts it when it registers, with the title-bar drag monitor
// for its toolbar. Holds the window weakly; the window belongs to whoever made it. Main thread.
class MainWindowCoordinator : public QObject {
    Q_OBJECT

public:
    static inline const QString windowIdentifier = QStringLiteral("main-window");

    // `makeDragMonitor` makes the drag monitor for an adopted window.
    using DragMonitorFactory = std::function<std::unique_ptr<TitlebarDragMonitor>(QMainWindow*)>;
    explicit MainWindowCoordinator(DragMonitorFactory makeDragMonitor = defaultDragMonitorFactory());
    ~MainWindowCoordinator() override;

    static MainWindowCoordinator& shared();
    static DragMonitorFactory defaultDragMonitorFactory();

    // Brings the window forward, or, without one, asks for it: it is presented when it registers.
    void showMainWindow();
    // Hides the window to the tray when it is in front of the active app, and presents it otherwise.
    void toggleMainWindow();
    // Called by the main window when it is shown. An absent window is ignored.
    void registerWindow(QMainWindow* window);
    // Opens the main window when none exists; installed once the window's content first shows.
    void setOpenWindowAction(std::function<void()> action) { m_openWindowAction = std::move(action); }

    // The held window, else the first top-level main window named windowIdentifier.
    QMainWindow* resolvedWindow() const;
    bool shouldPresentRegisteredWindow() const { return m_shouldPresentRegisteredWindow; }
    TitlebarDragMonitor* titlebarDragMonitor() const { return m_titlebarDragMonitor.get(); }

Q_SIGNALS:
    // The registered window was hidden or minimised.
    void windowHidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void presentWindow(QMainWindow* window);

    DragMonitorFactory m_makeDragMonitor;
    QPointer<QMainWindow> m_window;
    const QObject* m_filteredWindow = nullptr; // compared only, never used
    std::function<void()> m_openWindowAction;
    bool m_shouldPresentRegisteredWindow = false;
    std::unique_ptr<TitlebarDragMonitor> m_titlebarDragMonitor;
};

} // namespace glimmerdeck::app
