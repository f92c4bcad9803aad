#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace glimmerdeck::app {

// What closing the app's last window means. Before set-up is complete a person who closes the window
// leaves the app; afterwards the app keeps running in the tray (the window is only hidden). Watches
// one window; the check runs on the turn after its close, once the window has taken or refused it.
// Main thread.
class LastWindowClosePolicy final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Whether closing the last window ends the app now; required.
        std::function<bool()> quitsAfterLastWindowClosed;
        // A person's request to quit; required.
        std::function<void()> quit;
    };

    LastWindowClosePolicy(QWidget& window, Dependencies dependencies, QObject* parent = nullptr);
    ~LastWindowClosePolicy() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowClosed();
    // No other ordinary window or dialog of the app is on screen.
    bool isLastVisibleWindow() const;

    QPointer<QWidget> m_window;
    Dependencies m_dependencies;
};

} // namespace glimmerdeck::app
