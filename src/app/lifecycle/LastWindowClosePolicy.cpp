/*
 * Watches one window's close events and quits the app when that window ends up hidden, no other
 * window or dialog is showing, and the dependency agrees. eventFilter only queues windowClosed, so
 * the checks see the state after the close was handled.
 */
#include "app/lifecycle/LastWindowClosePolicy.h"

#include "logging/AppLogger.h"

#include <QApplication>
#include <QEvent>

namespace glimmerdeck::app {

LastWindowClosePolicy::LastWindowClosePolicy(QWidget& window, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_window(&window), m_dependencies(std::move(dependencies)) {
    window.installEventFilter(this);
}

LastWindowClosePolicy::~LastWindowClosePolicy() {
    // The QPointer is null if the window was destroyed first.
    if (m_window) m_window->removeEventFilter(this);
}

bool LastWindowClosePolicy::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close)
        QMetaObject::invokeMethod(this, &LastWindowClosePolicy::windowClosed, Qt::QueuedConnection);
    // The close still reaches the window, which may refuse it; windowClosed then finds it visible
    // and stops.
    return false;
}

void LastWindowClosePolicy::windowClosed() {
    if (!m_window || m_window->isVisible() || !isLastVisibleWindow()) return;
    if (!m_dependencies.quitsAfterLastWindowClosed()) return;
    AppLogger::info(QStringLiteral("The window was closed before set-up was complete: quitting"),
                    AppLogger::Category::appLifecycle);
    m_dependencies.quit();
}

bool LastWindowClosePolicy::isLastVisibleWindow() const {
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget == m_window || !widget->isVisible()) continue;
        const Qt::WindowType type = widget->windowType();
        // Other types, such as tool windows, popups and tooltips, do not keep the app open.
        if (type == Qt::Window || type == Qt::Dialog) return false;
    }
    return true;
}

} // namespace glimmerdeck::app
