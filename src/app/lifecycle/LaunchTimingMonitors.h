#pragma once

#include "core/Clock.h"
#include "core/LaunchTiming.h"
#include "core/TaskScope.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace glimmerdeck::app {

// The two launch phases that only the app's event loop can see: the first time it is about to wait
// with a window on screen (firstRunLoopIdle), and the first key press inside the app
// (firstKeyEventReceived). The key monitor consumes nothing: the press reaches its control as usual.
// Both monitors go once they have fired, or after 15 s whatever happened. Main thread only.
class LaunchTimingMonitors : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::seconds lifetime{15};

    LaunchTimingMonitors(LaunchTiming& timing, std::shared_ptr<Clock> clock);
    ~LaunchTimingMonitors() override;

    // Installs both monitors once per object, and only while launch timing is on; needs the
    // application object. A later call changes nothing, even after the monitors have gone.
    void installLaunchMonitors();
    bool isIdleObserverInstalled() const { return static_cast<bool>(m_idleObserver); }
    bool isKeyMonitorInstalled() const { return m_isKeyMonitorInstalled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void aboutToWait();
    void removeIdleObserver();
    void removeKeyMonitor();

    LaunchTiming& m_timing;
    std::shared_ptr<Clock> m_clock;
    bool m_isInstalled = false;
    QMetaObject::Connection m_idleObserver;
    bool m_isKeyMonitorInstalled = false;
    TaskScope m_tasks; // last: its tasks touch the members above
};

} // namespace glimmerdeck::app
