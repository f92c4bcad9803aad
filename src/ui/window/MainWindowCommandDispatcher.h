#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace glimmerdeck::ui {

class MainWindowSceneModel;

// Runs the window commands of the app's router in one window, each once: when the window's content is
// first shown (a command published before the window existed) and whenever the router's version
// moves. Opening a screenshot goes to the scene's open request; cancelling closes the detail panel,
// else clears a selection; select-all selects what is displayed. Deleting and refreshing are the
// window's actions, given by its content. The window's own Escape and Delete keys run the same
// cancelling and deleting here, in this window only. Main thread.
class MainWindowCommandDispatcher final : public QObject {
public:
    struct Actions {
        std::function<void()> deleteCurrentContext;
        std::function<void()> refreshVisibleScreenshots;
    };

    // Both outlive the dispatcher, which is a child of `content`.
    MainWindowCommandDispatcher(MainWindowSceneModel& scene, QWidget& content, Actions actions);

    // Runs the router's latest command when this window has not handled its version yet.
    void dispatch();
    // The panel closes when it shows or is about to; else the selection is cleared; else nothing.
    void cancelCurrentContext();
    void deleteCurrentContext();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MainWindowSceneModel& m_scene;
    Actions m_actions;
    bool m_wasShown = false;
};

} // namespace glimmerdeck::ui
