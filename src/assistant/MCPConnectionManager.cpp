/*
 * Runs one client connection from handshake to teardown. The constructor stacks the transports and
 * creates the session; start() then registers the handlers, has the session ask for approval
 * during initialize, begins the health checks and waits for the session to end. A failed tool-list
 * notification or a dead connection leads to removeConnection() on the parent, not to a direct
 * stop(). Coroutines that use the object across a wait hold a shared pointer to it, while the
 * handler and the health loop store weak ones and so do not prolong its life.
 */
#include "assistant/MCPConnectionManager.h"

#include "assistant/BoundedInboundNetworkTransport.h"
#include "assistant/ErrorTypeAndCode.h"
#include "assistant/MCPAuthorizationTransport.h"
#include "assistant/MCPTransportError.h"
#include "assistant/ServerNetworkManager.h"
#include "logging/AppLogger.h"

#include <QCoreApplication>

namespace glimmerdeck::assistant {

namespace {

void logError(const QString& message) {
    AppLogger::log(LoggingConfig::LogLevel::error, message, AppLogger::Category::mcp);
}

} // namespace

MCPConnectionManager::MCPConnectionManager(QUuid connectionID, std::shared_ptr<LoopbackConnection> connection,
                                           std::weak_ptr<ServerNetworkManager> parentManager,
                                           const MCPServerSessionFactory& makeSession, std::shared_ptr<Clock> clock)
    : m_connectionID(connectionID), m_connection(std::move(connection)), m_parentManager(std::move(parentManager)),
      m_clock(std::move(clock)) {
    // The callbacks below capture a weak parent and the id instead of this, so they form no
    // ownership cycle; once the parent is gone, isActive answers false and a framing violation
    // does nothing.
    const auto parent = m_parentManager;
    auto onFramingViolation = [parent, connectionID]() -> QCoro::Task<> {
        if (const auto manager = parent.lock()) co_await manager->removeConnection(connectionID);
    };
    auto isActive = [parent, connectionID] {
        const auto manager = parent.lock();
        return manager && manager->isConnectionActive(connectionID);
    };
    // isActive is copied here and moved into the second transport, so both apply the same test.
    // This one must exist first, because the authorization transport wraps it.
    m_inboundTransport =
        std::make_shared<BoundedInboundNetworkTransport>(m_connection, isActive, std::move(onFramingViolation));
    m_authorizationTransport = std::make_shared<MCPAuthorizationTransport>(m_inboundTransport, std::move(isActive));
    m_session = makeSession(serverInfo());
}

MCPConnectionManager::~MCPConnectionManager() {
    // The loop holds only a weak pointer to this object, but without the cancel its task would
    // sleep out the current interval before noticing.
    if (m_healthMonitoringTask) m_healthMonitoringTask->cancel();
}

MCPServerInfo MCPConnectionManager::serverInfo() {
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    return {name.isEmpty() ? QStringLiteral("Glimmerdeck") : name,
            version.isEmpty() ? QStringLiteral("unknown") : version};
}

QString MCPConnectionManager::idText() const { return m_connectionID.toString(QUuid::WithoutBraces).toUpper(); }

QCoro::Task<> MCPConnectionManager::start(ApprovalCallback approve) {
    // Keeps the object alive until the session completes, even if the owner drops its pointer
    // during a wait.
    const auto self = shared_from_this();
    AppLogger::info(QStringLiteral("Starting MCP server for connection: %1").arg(idText()), AppLogger::Category::mcp);
    if (const auto manager = m_parentManager.lock()) manager->registerHandlers(*m_session, m_connectionID);
    // This object owns the session, and the session keeps the handler, so a strong capture would
    // be a cycle that is never freed.
    const std::weak_ptr<MCPConnectionManager> weakSelf = self;
    m_session->registerNotificationHandler("notifications/initialized",
                                           [weakSelf](std::optional<mcp::JsonValue>) -> QCoro::Task<> {
                                               if (const auto manager = weakSelf.lock())
                                                   co_await manager->handleClientInitialized();
                                           });
    MCPServerSession::InitializeHook hook = [approve = std::move(approve)](MCPClientInfo client) -> QCoro::Task<> {
        AppLogger::info(QStringLiteral("Received MCP initialize request"), AppLogger::Category::mcp);
        auto asking = approve(std::move(client));
        const bool approved = co_await std::move(asking);
        AppLogger::info(QStringLiteral("MCP approval result: %1").arg(approved ? QStringLiteral("approved")
                                                                               : QStringLiteral("denied")),
                        AppLogger::Category::mcp);
        // Throwing is how a denial leaves the hook; a normal return means approved.
        if (!approved) throw MCPTransportError::connectionClosed();
    };
    try {
        auto starting = m_session->start(m_authorizationTransport, std::move(hook));
        co_await std::move(starting);
    } catch (const std::exception& error) {
        // Only the exception's type and code are logged, not its text; the caller still gets the
        // exception itself.
        logError(QStringLiteral("MCP session failed (domain=%1, code=%2)")
                     .arg(qualifiedTypeName(typeid(error)))
                     .arg(errorCode(error)));
        throw;
    }
    AppLogger::info(QStringLiteral("MCP Server started successfully for connection: %1").arg(idText()),
                    AppLogger::Category::mcp);
    startHealthMonitoring();
    co_await m_session->waitUntilCompleted();
}

QCoro::Task<> MCPConnectionManager::stop() {
    const auto self = shared_from_this();
    // The loop is cancelled first, so that it does not go on to check a connection being torn
    // down; the rest goes from the session down to the connection. With the handle reset, a second
    // call skips this step.
    if (m_healthMonitoringTask) m_healthMonitoringTask->cancel();
    m_healthMonitoringTask.reset();
    co_await m_session->stop();
    co_await m_authorizationTransport->disconnect();
    m_connection->cancel();
}

QCoro::Task<> MCPConnectionManager::handleClientInitialized() {
    // A repeated notification ends here, so a queued change is flushed once.
    if (m_clientState == ClientState::ready) co_return;
    // Read before the state is overwritten; ready must be set before the call below, because
    // notifyToolListChanged() would otherwise queue the change again.
    const bool pending = m_clientState == ClientState::notReadyWithPendingToolListChange;
    m_clientState = ClientState::ready;
    AppLogger::info(QStringLiteral("Client finished MCP initialization; flushing queued notifications"),
                    AppLogger::Category::mcp);
    if (pending) co_await notifyToolListChanged();
}

QCoro::Task<> MCPConnectionManager::notifyToolListChanged() {
    const auto self = shared_from_this();
    if (m_clientState != ClientState::ready) {
        // Changes before readiness collapse into this one state: three early calls lead to one
        // notification.
        m_clientState = ClientState::notReadyWithPendingToolListChange;
        AppLogger::debug(QStringLiteral("Queueing tool list change until client is ready"), AppLogger::Category::mcp);
        co_return;
    }
    AppLogger::info(QStringLiteral("Notifying client that tool list changed"), AppLogger::Category::mcp);
    // A catch handler cannot contain co_await, so the exception is kept and the removal is awaited
    // after the try block.
    std::exception_ptr failure;
    try {
        co_await m_session->notifyToolListChanged();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    logError(QStringLiteral("Failed to notify client of tool list change (%1)").arg(errorTypeAndCodeDescription(failure)));
    AppLogger::debug(QStringLiteral("Connection %1 appears dead, removing").arg(idText()), AppLogger::Category::mcp);
    co_await removeSelf();
}

QCoro::Task<> MCPConnectionManager::removeSelf() {
    if (const auto manager = m_parentManager.lock()) co_await manager->removeConnection(m_connectionID);
}

void MCPConnectionManager::startHealthMonitoring() {
    if (m_healthMonitoringTask) m_healthMonitoringTask->cancel();
    const std::weak_ptr<MCPConnectionManager> weakSelf = shared_from_this();
    const auto clock = m_clock;
    m_healthMonitoringTask = TaskHandle::start([weakSelf, clock](CancellationToken token) -> QCoro::Task<> {
        while (!token.isCancelled()) {
            {
                // The strong pointer lives only in this block; held across the sleep, it would
                // keep the object alive for up to another interval.
                const auto self = weakSelf.lock();
                if (!self || !co_await self->checkConnectionHealth()) co_return;
            }
            try {
                co_await clock->sleep(kHealthCheckInterval, token);
            } catch (const CancellationError&) {
                co_return;
            }
        }
    });
}

QCoro::Task<bool> MCPConnectionManager::checkConnectionHealth() {
    const auto self = shared_from_this();
    const auto manager = m_parentManager.lock();
    // False ends the health loop, here without a removal, since there is no running manager to
    // ask.
    if (!manager || !manager->isRunning()) co_return false;
    switch (m_connection->state()) {
    case LoopbackConnection::State::ready: co_return true;
    case LoopbackConnection::State::failed:
        logError(QStringLiteral("MCP connection health check failed (%1); removing")
                     .arg(errorTypeAndCodeDescription(std::make_exception_ptr(
                         std::system_error(m_connection->failureCode(), std::generic_category())))));
        co_await removeSelf();
        co_return false;
    case LoopbackConnection::State::cancelled:
        logError(QStringLiteral("Connection %1 was cancelled, removing").arg(idText()));
        co_await removeSelf();
        co_return false;
    }
    // A state not listed above counts as healthy and is looked at again after the next interval.
    co_return true;
}

} // namespace glimmerdeck::assistant
