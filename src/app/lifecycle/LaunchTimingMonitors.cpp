/*
 * Records two launch marks from hooks into Qt: the event dispatcher's aboutToBlock signal and an
 * event filter on the application object. installLaunchMonitors sets up both hooks and a timed
 * task that takes them down again after `lifetime`. Each hook also removes itself after its first
 * mark, so the two remove methods can be reached from a hook, the timed task and the destructor,
 * and have to tolerate repeated calls.
 */
#include "app/lifecycle/LaunchTimingMonitors.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace glimmerdeck::app {

LaunchTimingMonitors::LaunchTimingMonitors(LaunchTiming& timing, std::shared_ptr<Clock> clock)
    : m_timing(timing), m_clock(std::move(clock)) {}

LaunchTimingMonitors::~LaunchTimingMonitors() {
    removeIdleObserver();
    removeKeyMonitor();
}

void LaunchTimingMonitors::installLaunchMonitors() {
    // The flag is set only past this check, so a call made while timing is off does not use up the
    // one installation.
    if (!m_timing.isEnabled() || m_isInstalled) return;
    m_isInstalled = true;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        m_idleObserver = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                                 &LaunchTimingMonitors::aboutToWait);
    }
    QCoreApplication::instance()->installEventFilter(this);
    m_isKeyMonitorInstalled = true;
    m_tasks.spawn([this](CancellationToken token) -> QCoro::Task<> {
        co_await m_clock->sleep(lifetime, token);
        removeIdleObserver();
        removeKeyMonitor();
    });
}

void LaunchTimingMonitors::aboutToWait() {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    // With no top-level windows none_of is true, so waits before the first window exists are
    // skipped as well. The observer stays connected and tests again at the next wait.
    if (std::none_of(windows.cbegin(), windows.cend(), [](const QWindow* window) { return window->isVisible(); })) return;
    m_timing.mark(LaunchPhase::firstRunLoopIdle);
    removeIdleObserver();
}

bool LaunchTimingMonitors::eventFilter(QObject* watched, QEvent* event) {
    // Qt can hand one key press to several objects in turn, such as the window and then the
    // focused widget. The flag, cleared at the first of them, keeps the phase from being marked
    // again.
    if (m_isKeyMonitorInstalled && event->type() == QEvent::KeyPress) {
        m_timing.mark(LaunchPhase::firstKeyEventReceived);
        removeKeyMonitor();
    }
    return QObject::eventFilter(watched, event);
}

void LaunchTimingMonitors::removeIdleObserver() {
    if (m_idleObserver) disconnect(m_idleObserver);
    // An empty handle converts to false, which isIdleObserverInstalled reports and which turns a
    // further call into a no-op.
    m_idleObserver = {};
}

void LaunchTimingMonitors::removeKeyMonitor() {
    if (!m_isKeyMonitorInstalled) return;
    m_isKeyMonitorInstalled = false;
    // The application object may already be gone when the destructor gets here; instance() is then
    // null.
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

} // namespace glimmerdeck::app
