/*
 * Feeds reachability reports from Qt to one handler on a separate thread. start connects a
 * receiver object living on that thread and queues the current reachability to it; each report is
 * mapped by statusOf and passed to the handler. cancel clears the handler, ends the thread and
 * drops the receiver, after which start can set it all up again.
 */
#include "app/desktop/QtNetworkPathMonitor.h"

#include "logging/AppLogger.h"

namespace glimmerdeck::app {

QtNetworkPathMonitor::QtNetworkPathMonitor() {
    if (QNetworkInformation::loadDefaultBackend() ||
        QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        m_information = QNetworkInformation::instance();
    if (m_information == nullptr)
        AppLogger::info(
            QStringLiteral("NetworkReachabilityService: No network information backend, the network counts as reachable"),
            AppLogger::Category::appLifecycle);
    m_thread.setObjectName(QStringLiteral("com.qvx.glimmerdeck.network-reachability"));
}

QtNetworkPathMonitor::~QtNetworkPathMonitor() { cancel(); }

NetworkPathMonitor::Status QtNetworkPathMonitor::statusOf(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Unknown: return Status::satisfied;
    case QNetworkInformation::Reachability::Disconnected: return Status::unsatisfied;
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site: return Status::requiresConnection;
    }
    return Status::unsatisfied;
}

void QtNetworkPathMonitor::start(PathHandler handler) {
    {
        std::lock_guard lock(m_handlerMutex);
        m_handler = std::move(handler);
    }
    // Without a backend the handler is stored but not called; a repeated start only replaces the
    // earlier handler, with no new initial report.
    if (m_information == nullptr || m_receiver) return;
    m_receiver = std::make_unique<QObject>();
    m_receiver->moveToThread(&m_thread);
    m_thread.start();
    const auto deliver = [this](QNetworkInformation::Reachability reachability) {
        PathHandler current;
        {
            // Copied out so the handler runs without the mutex, and start or cancel can take the
            // lock while a call is in progress.
            std::lock_guard lock(m_handlerMutex);
            current = m_handler;
        }
        if (current) current(statusOf(reachability));
    };
    QObject::connect(m_information, &QNetworkInformation::reachabilityChanged, m_receiver.get(), deliver);
    // Qt reports changes only; the path in effect at the start is the first update, ahead of them.
    QMetaObject::invokeMethod(
        m_receiver.get(), [deliver, initial = m_information->reachability()] { deliver(initial); }, Qt::QueuedConnection);
}

NetworkPathMonitor::Status QtNetworkPathMonitor::currentStatus() const {
    return m_information == nullptr ? Status::satisfied : statusOf(m_information->reachability());
}

void QtNetworkPathMonitor::cancel() {
    {
        std::lock_guard lock(m_handlerMutex);
        m_handler = nullptr;
    }
    if (!m_receiver) return;
    m_thread.quit();
    // A call that copied its handler before it was cleared may still be running; waiting lets it
    // finish, and the receiver may be deleted from here only once its thread has stopped.
    m_thread.wait();
    m_receiver.reset(); // its connection goes with it
}

} // namespace glimmerdeck::app
