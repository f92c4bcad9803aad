#pragma once

#include "app/desktop/NetworkPathMonitor.h"

#include <QObject>

#include <memory>
#include <mutex>

namespace glimmerdeck {
class NotificationCenter;
}

namespace glimmerdeck::app {

// Whether the machine has a usable network path, published three ways: `isConnected` for views,
// `connectivityState` for any thread, and "NetworkStatusChanged" {"isConnected"} on the notification
// centre when the value changes. Before the first path update the service reports connected: the
// current path is not trusted until the monitor has delivered one.
//
// Main thread, except connectivityState. Path updates arrive on the monitor's thread and are applied
// in later main-thread turns, in order; one arriving after the service is gone does nothing.
class NetworkReachabilityService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(bool hasReceivedPathUpdate READ hasReceivedPathUpdate NOTIFY hasReceivedPathUpdateChanged)

public:
    // The process's service over the system's monitor, made on the first call and never destroyed.
    static NetworkReachabilityService& shared();

    // Starts monitoring at once.
    NetworkReachabilityService(std::unique_ptr<NetworkPathMonitor> monitor, NotificationCenter& notifications);
    ~NetworkReachabilityService() override; // cancels the monitor

    bool isConnected() const { return m_isConnected; }
    bool hasReceivedPathUpdate() const { return m_hasReceivedPathUpdate; }
    // Any thread.
    bool connectivityState() const;
    // Applies the current path (or, before any update, the current value again).
    void refreshConnectionStatus();

Q_SIGNALS:
    void isConnectedChanged();
    void hasReceivedPathUpdateChanged();

private:
    void startMonitoring();
    void applyConnectivity(bool connected);
    void setIsConnected(bool value);
    void setHasReceivedPathUpdate(bool value);

    NotificationCenter& m_notifications;
    bool m_isConnected = true;
    std::unique_ptr<NetworkPathMonitor> m_monitor;
    bool m_hasReceivedPathUpdate = false;
    mutable std::mutex m_connectivityMutex;
    bool m_connectivityState = true;
};

} // namespace glimmerdeck::app
