#pragma once

#include "assistant/LoopbackConnection.h"
#include "assistant/MCPServerSession.h"
#include "core/Clock.h"
#include "core/TaskHandle.h"

#include <QUuid>

#include <functional>
#include <memory>

namespace glimmerdeck::assistant {

class BoundedInboundNetworkTransport;
class MCPAuthorizationTransport;
class ServerNetworkManager;

// One accepted connection's stack and session: the inbound transport under the authorisation filter,
// the session on top, the client's initialize handed to the network manager for approval, a
// tool-list change held back until the client has finished initialising, and a 10 s health check.
// Removal is always asked of the network manager, which then stops this. Main thread only; the
// network manager owns it through a shared pointer, and its own tasks hold it weakly.
class MCPConnectionManager : public std::enable_shared_from_this<MCPConnectionManager> {
public:
    // Whether the client named in its initialize may use the server.
    using ApprovalCallback = std::function<QCoro::Task<bool>(MCPClientInfo client)>;

    enum class ClientState { notReady, notReadyWithPendingToolListChange, ready };

    static constexpr Nanoseconds kHealthCheckInterval = std::chrono::seconds(10);

    // Builds the stack and the session; starts nothing.
    MCPConnectionManager(QUuid connectionID, std::shared_ptr<LoopbackConnection> connection,
                         std::weak_ptr<ServerNetworkManager> parentManager, const MCPServerSessionFactory& makeSession,
                         std::shared_ptr<Clock> clock);
    ~MCPConnectionManager();
    MCPConnectionManager(const MCPConnectionManager&) = delete;
    MCPConnectionManager& operator=(const MCPConnectionManager&) = delete;

    // Runs the session; returns when it has ended, throws when it cannot start.
    QCoro::Task<> start(ApprovalCallback approve);
    // Stops the health loop, the session, the transports and the connection; never fails, safe twice.
    QCoro::Task<> stop();
    // Sends the tool-list change now, or once the client is ready; a failed send removes the connection.
    QCoro::Task<> notifyToolListChanged();
    QCoro::Task<> handleClientInitialized();

    void startHealthMonitoring();
    QCoro::Task<bool> checkConnectionHealth();

    const QUuid& connectionID() const noexcept { return m_connectionID; }
    const std::shared_ptr<LoopbackConnection>& connection() const noexcept { return m_connection; }
    MCPServerSession& session() noexcept { return *m_session; }
    ClientState clientState() const noexcept { return m_clientState; }

    // The application's name and version, else "Glimmerdeck" and "unknown".
    static MCPServerInfo serverInfo();

private:
    QString idText() const;
    QCoro::Task<> removeSelf();

    QUuid m_connectionID;
    std::shared_ptr<LoopbackConnection> m_connection;
    std::weak_ptr<ServerNetworkManager> m_parentManager;
    std::shared_ptr<Clock> m_clock;
    std::shared_ptr<BoundedInboundNetworkTransport> m_inboundTransport;
    std::shared_ptr<MCPAuthorizationTransport> m_authorizationTransport;
    std::unique_ptr<MCPServerSession> m_session;
    ClientState m_clientState = ClientState::notReady;
    std::shared_ptr<TaskHandle> m_healthMonitoringTask;
};

} // namespace glimmerdeck::assistant
