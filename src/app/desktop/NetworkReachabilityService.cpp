/*
 * Turns the monitor's path statuses into one connected flag and tells the rest of the app when it
 * changes. A status arrives on the monitor's thread, is reduced to a bool there and queued to the
 * main thread, where applyConnectivity compares it with the stored value and passes on only a
 * difference. The value is held twice: m_connectivityState under the mutex for other threads,
 * m_isConnected for the main thread alone.
 */
#include "app/desktop/NetworkReachabilityService.h"

#include "app/desktop/QtNetworkPathMonitor.h"
#include "core/NotificationCenter.h"
#include "library/AppNotifications.h"
#include "logging/AppLogger.h"

#include <QCoreApplication>
#include <QPointer>

namespace glimmerdeck::app {

namespace {
bool isSatisfied(NetworkPathMonitor::Status status) { return status == NetworkPathMonitor::Status::satisfied; }
} // namespace

NetworkReachabilityService& NetworkReachabilityService::shared() {
    // Never destroyed: other threads may read the connectivity while the process leaves.
    static NetworkReachabilityService* const service =
        new NetworkReachabilityService(std::make_unique<QtNetworkPathMonitor>(), NotificationCenter::defaultCenter());
    return *service;
}

NetworkReachabilityService::NetworkReachabilityService(std::unique_ptr<NetworkPathMonitor> monitor,
                                                       NotificationCenter& notifications)
    : m_notifications(notifications), m_monitor(std::move(monitor)) {
    startMonitoring();
    AppLogger::info(QStringLiteral("NetworkReachabilityService: Initialized"), AppLogger::Category::appLifecycle);
}

NetworkReachabilityService::~NetworkReachabilityService() { m_monitor->cancel(); }

bool NetworkReachabilityService::connectivityState() const {
    std::lock_guard lock(m_connectivityMutex);
    return m_connectivityState;
}

void NetworkReachabilityService::startMonitoring() {
    m_monitor->start([self = QPointer<NetworkReachabilityService>(this)](NetworkPathMonitor::Status status) {
        const bool connected = isSatisfied(status);
        // The guard is only read on the main thread, where the service is destroyed.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, connected] {
                if (!self) return;
                // Set before the value is applied, so a listener of isConnectedChanged already
                // sees that a real update has come.
                self->setHasReceivedPathUpdate(true);
                self->applyConnectivity(connected);
            },
            Qt::QueuedConnection);
    });
    // Updates are applied in later turns, so when the constructor gets here the flag is still
    // false and the value stays at its initial true, even if the monitor has already called the
    // handler.
    const bool value = m_hasReceivedPathUpdate ? isSatisfied(m_monitor->currentStatus()) : connectivityState();
    {
        std::lock_guard lock(m_connectivityMutex);
        m_connectivityState = value;
    }
    setIsConnected(value);
    AppLogger::info(QStringLiteral("NetworkReachabilityService: Started monitoring on dedicated queue") +
                        (m_hasReceivedPathUpdate ? QString() : QStringLiteral(" (waiting for initial path update)")),
                    AppLogger::Category::appLifecycle);
}

void NetworkReachabilityService::applyConnectivity(bool connected) {
    bool previous = false;
    {
        // Held for the swap only: the signal and the notification below run unlocked, so their
        // receivers may call connectivityState, which takes the same mutex.
        std::lock_guard lock(m_connectivityMutex);
        previous = m_connectivityState;
        m_connectivityState = connected;
    }
    // A first update that says connected ends here, as the initial value is true; one that says
    // disconnected goes from true to false and is signalled, logged and posted.
    if (previous == connected) return;
    setIsConnected(connected);
    if (connected)
        AppLogger::info(QStringLiteral("NetworkReachabilityService: Network became reachable"),
                        AppLogger::Category::appLifecycle);
    else
        AppLogger::warning(QStringLiteral("NetworkReachabilityService: Network became unreachable"),
                           AppLogger::Category::appLifecycle);
    m_notifications.post(library::AppNotification::networkStatusChanged,
                         QVariantMap{{library::AppNotificationKey::isConnected, connected}});
}

void NetworkReachabilityService::refreshConnectionStatus() {
    const NetworkPathMonitor::Status status = m_monitor->currentStatus();
    // Before the first update this hands the stored value back, which the comparison in
    // applyConnectivity turns into no change.
    applyConnectivity(m_hasReceivedPathUpdate ? isSatisfied(status) : connectivityState());
}

void NetworkReachabilityService::setIsConnected(bool value) {
    if (m_isConnected == value) return;
    m_isConnected = value;
    Q_EMIT isConnectedChanged();
}

void NetworkReachabilityService::setHasReceivedPathUpdate(bool value) {
    if (m_hasReceivedPathUpdate == value) return;
    m_hasReceivedPathUpdate = value;
    Q_EMIT hasReceivedPathUpdateChanged();
}

} // namespace glimmerdeck::app
