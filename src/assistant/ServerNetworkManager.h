#pragma once

#include "assistant/MCPConnectionManager.h"
#include "assistant/MCPConnectionState.h"
#include "assistant/MCPEndpointFile.h"
#include "assistant/MCPToolCallGate.h"
#include "assistant/MCPToolRegistry.h"
#include "assistant/NetworkDiscoveryManager.h"

#include <QHash>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace glimmerdeck::assistant {

// The one owner of the assistant server's network side: the listener and its advertisement, the
// endpoint file kept in step with the listener, one MCPConnectionManager per accepted connection led
// through its phases (10 s to send initialize, 60 s for the approval answer), the tool registry and the
// call gate every connection shares, and tool-list changes passed on to every client. A user has at
// most kMaximumConnectionsPerUser connections; more are closed unread, with a warning.
//
// Main thread only. Created through create() (its tasks and the connections hold it weakly); every
// callback, timer and loop does nothing once it is gone.
class ServerNetworkManager : public std::enable_shared_from_this<ServerNetworkManager> {
public:
    using ApprovalHandler = std::function<QCoro::Task<bool>(QUuid connectionID, MCPClientInfo client)>;
    using StateChangeHandler = std::function<void(int count, QStringList names)>;
    using TerminationHandler = std::function<void(QUuid connectionID)>;
    using DiscoveryManagerMaker = std::function<std::unique_ptr<NetworkDiscoveryManager>()>;

    struct Dependencies {
        std::shared_ptr<Clock> clock;
        MCPServerSessionFactory makeSession;
        MCPEndpointFile endpointFile;
        // Throws when no listener can be made; the live one listens on a port the system chooses.
        DiscoveryManagerMaker makeDiscoveryManager;
    };

    static constexpr Nanoseconds kHealthCheckInterval = std::chrono::seconds(10);
    static constexpr Nanoseconds kAddressInUseRetryDelay = std::chrono::seconds(2);
    static constexpr Nanoseconds kFailureRecoveryDelay = std::chrono::seconds(1);
    static constexpr Nanoseconds kInitializeTimeout = std::chrono::seconds(10);
    static constexpr Nanoseconds kApprovalTimeout = std::chrono::seconds(60);
    static constexpr std::size_t kMaximumConnectionsPerUser = 16;

    static std::shared_ptr<ServerNetworkManager> create(std::vector<MCPToolRegistry::ServiceTools> services,
                                                        Dependencies dependencies);
    ~ServerNetworkManager();
    ServerNetworkManager(const ServerNetworkManager&) = delete;
    ServerNetworkManager& operator=(const ServerNetworkManager&) = delete;

    // True once the server runs with its listener ready; false, with the server stopped, when it
    // cannot start (duplicate tool names, no listener, or a port that cannot be had).
    QCoro::Task<bool> start();
    // Removes the endpoint file first, then stops every connection and the listener.
    QCoro::Task<> stop();
    QCoro::Task<> checkNetworkHealth();
    QCoro::Task<> handleListenerState(NetworkDiscoveryManager::State state, int errorCode);
    QCoro::Task<> cacheEndpoint();
    // Applies the services' enabled states and tells every connection when the enabled tools changed.
    QCoro::Task<> updateServiceStates(QHash<QString, bool> states);

    // Connection lifecycle.
    QCoro::Task<> handleNewConnection(std::shared_ptr<LoopbackConnection> connection, uid_t peerUser);
    QCoro::Task<> removeConnection(QUuid connectionID);
    bool beginApproval(const QUuid& connectionID, const QString& clientName);
    bool completeApproval(const QUuid& connectionID, const QString& clientName, bool approved);
    bool activateConnection(const QUuid& connectionID);
    void armPhaseTimeout(const QUuid& connectionID, MCPConnectionPhase phase, Nanoseconds duration);
    QCoro::Task<> handlePhaseTimeout(QUuid connectionID, MCPConnectionPhase phase);
    void reportConnectionState();

    // Puts the "tools/list" and "tools/call" handlers of one connection on its session.
    void registerHandlers(MCPServerSession& session, const QUuid& connectionID);

    void setConnectionApprovalHandler(ApprovalHandler handler);
    void setConnectionStateChangeHandler(StateChangeHandler handler);
    void setConnectionTerminationHandler(TerminationHandler handler);

    bool isRunning() const noexcept { return m_running; }
    // The tools-enabled switch handed to the registry; nothing switches it off.
    bool toolsEnabled() const noexcept { return m_enabled; }
    std::optional<ConnectionState> connectionState(const QUuid& connectionID) const;
    bool isConnectionActive(const QUuid& connectionID) const;
    std::size_t connectionCount() const noexcept { return m_connections.size(); }
    std::optional<std::uint16_t> listenerPort() const;
    const MCPToolRegistry& toolRegistry() const noexcept { return m_toolRegistry; }
    MCPToolCallGate& toolCallGate() noexcept { return m_toolCallGate; }
    const std::shared_ptr<Clock>& clock() const noexcept { return m_dependencies.clock; }

private:
    ServerNetworkManager(std::vector<MCPToolRegistry::ServiceTools> services, Dependencies dependencies);

    std::unique_ptr<NetworkDiscoveryManager> makeDiscoveryManager();
    QCoro::Task<bool> startListener();
    void startHealthLoop();
    QCoro::Task<> restartListener(QString successLine, QString failurePrefix);
    QCoro::Task<> runConnection(QUuid connectionID);
    MCPConnectionManager::ApprovalCallback approvalStep(const QUuid& connectionID, ApprovalHandler handler);
    void cancelPhaseTimeout(const QUuid& connectionID);

    Dependencies m_dependencies;
    bool m_running = false;
    bool m_enabled = true;
    std::unique_ptr<NetworkDiscoveryManager> m_discoveryManager;
    std::map<QUuid, std::shared_ptr<MCPConnectionManager>> m_connections;
    std::map<QUuid, uid_t> m_connectionUsers;
    std::map<QUuid, std::shared_ptr<TaskHandle>> m_connectionTasks;
    std::map<QUuid, ConnectionState> m_connectionLifecycles;
    std::map<QUuid, std::shared_ptr<TaskHandle>> m_connectionPhaseTimeoutTasks;
    std::shared_ptr<TaskHandle> m_networkHealthTask;
    ApprovalHandler m_connectionApprovalHandler;
    StateChangeHandler m_connectionStateChangeHandler;
    TerminationHandler m_connectionTerminationHandler;
    MCPToolRegistry m_toolRegistry;
    MCPToolCallGate m_toolCallGate;
};

} // namespace glimmerdeck::assistant
