/*
 * Leads each accepted connection from its arrival to its removal. handleNewConnection() enters it
 * in maps that share one QUuid key and starts a task that runs it; the approval callback moves its
 * phase from awaitingInitialize to awaitingApproval and then active, with a timer on the two
 * waiting phases. A finished run, a refusal and a time-out all end in removeConnection(). Those
 * ends can overlap, since coroutines interleave where they suspend, so an entry is looked up again
 * after a wait and may be gone by then.
 */
#include "assistant/ServerNetworkManager.h"

#include "assistant/ErrorTypeAndCode.h"
#include "assistant/MCPTransportError.h"
#include "logging/AppLogger.h"

#include <algorithm>

namespace glimmerdeck::assistant {

namespace {

QString idText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Logs only the error's dynamic type and its code, and leaves its message text out of the log.
void logConnectionEnded(const std::exception& error) {
    AppLogger::log(LoggingConfig::LogLevel::error,
                   QStringLiteral("MCP connection ended (domain=%1, code=%2)")
                       .arg(qualifiedTypeName(typeid(error)))
                       .arg(errorCode(error)),
                   AppLogger::Category::mcp);
}

} // namespace

std::optional<ConnectionState> ServerNetworkManager::connectionState(const QUuid& connectionID) const {
    const auto entry = m_connectionLifecycles.find(connectionID);
    if (entry == m_connectionLifecycles.end()) return std::nullopt;
    return entry->second;
}

bool ServerNetworkManager::isConnectionActive(const QUuid& connectionID) const {
    const auto state = connectionState(connectionID);
    return state && state->phase == MCPConnectionPhase::active;
}

QCoro::Task<> ServerNetworkManager::handleNewConnection(std::shared_ptr<LoopbackConnection> connection,
                                                       uid_t peerUser) {
    // Accepted just before a stop: nothing would ever remove it but its time-out.
    if (!m_running) {
        connection->cancel();
        co_return;
    }
    // Counts per user: with 15 open one more is let in, with 16 the newcomer is refused, and other
    // users' connections play no part. Nothing suspends between this count and the entry in
    // m_connectionUsers, so two arrivals cannot both take the last place.
    const auto open = static_cast<std::size_t>(std::count_if(
        m_connectionUsers.begin(), m_connectionUsers.end(), [peerUser](const auto& entry) { return entry.second == peerUser; }));
    if (open >= kMaximumConnectionsPerUser) {
        AppLogger::warning(QStringLiteral("Refused an MCP connection: this user has %1 connections open already (uid=%2)")
                               .arg(open)
                               .arg(peerUser),
                           AppLogger::Category::mcp);
        connection->cancel();
        co_return;
    }
    const QUuid id = QUuid::createUuid();
    m_connectionUsers[id] = peerUser;
    AppLogger::info(QStringLiteral("Handling new connection: %1").arg(idText(id)), AppLogger::Category::mcp);
    m_connections[id] = std::make_shared<MCPConnectionManager>(id, std::move(connection), weak_from_this(),
                                                               m_dependencies.makeSession, m_dependencies.clock);
    m_connectionLifecycles[id] = ConnectionState::awaitingInitialize();
    armPhaseTimeout(id, MCPConnectionPhase::awaitingInitialize, kInitializeTimeout);
    const std::weak_ptr<ServerNetworkManager> weakSelf = weak_from_this();
    // Started last, because runConnection() looks the manager up in m_connections and
    // beginApproval() needs the lifecycle entry.
    m_connectionTasks[id] = TaskHandle::start([weakSelf, id](CancellationToken) -> QCoro::Task<> {
        if (const auto self = weakSelf.lock()) co_await self->runConnection(id);
    });
    co_return;
}

QCoro::Task<> ServerNetworkManager::runConnection(QUuid connectionID) {
    const auto entry = m_connections.find(connectionID);
    if (entry == m_connections.end()) co_return;
    // The copy keeps the manager alive while it runs, even when a time-out removes its map entry.
    const auto manager = entry->second;
    const ApprovalHandler handler = m_connectionApprovalHandler;
    if (!handler) {
        AppLogger::log(LoggingConfig::LogLevel::error,
                       QStringLiteral("No connection approval handler set, rejecting connection"),
                       AppLogger::Category::mcp);
        logConnectionEnded(MCPTransportError::connectionClosed());
    } else {
        try {
            auto running = manager->start(approvalStep(connectionID, handler));
            co_await std::move(running);
        } catch (const std::exception& error) {
            logConnectionEnded(error);
        }
    }
    // Reached after a normal end, an error and a rejection alike. If a time-out has already
    // removed the connection, this second call finds no entries and returns without a report.
    co_await removeConnection(connectionID);
}

MCPConnectionManager::ApprovalCallback ServerNetworkManager::approvalStep(const QUuid& connectionID,
                                                                          ApprovalHandler handler) {
    const std::weak_ptr<ServerNetworkManager> weakSelf = weak_from_this();
    return [weakSelf, connectionID, handler = std::move(handler)](MCPClientInfo client) -> QCoro::Task<bool> {
        const auto self = weakSelf.lock();
        if (!self || !self->beginApproval(connectionID, client.name)) co_return false;
        const QString name = client.name;
        auto asking = handler(connectionID, std::move(client));
        const bool approved = co_await std::move(asking);
        // False covers a refusal as well as an answer that came after the connection timed out or
        // was removed.
        if (self->completeApproval(connectionID, name, approved)) co_return true;
        co_await self->removeConnection(connectionID);
        co_return false;
    };
}

// Passes from waiting for initialize to waiting for the answer, once per connection: a repeated
// attempt finds another phase and gets false. The ten-second timer gives way to the sixty-second
// one.
bool ServerNetworkManager::beginApproval(const QUuid& connectionID, const QString& clientName) {
    const auto state = connectionState(connectionID);
    if (!m_connections.contains(connectionID) || !state || state->phase != MCPConnectionPhase::awaitingInitialize)
        return false;
    cancelPhaseTimeout(connectionID);
    m_connectionLifecycles[connectionID] = ConnectionState::awaitingApproval(clientName);
    armPhaseTimeout(connectionID, MCPConnectionPhase::awaitingApproval, kApprovalTimeout);
    return true;
}

bool ServerNetworkManager::completeApproval(const QUuid& connectionID, const QString& clientName, bool approved) {
    const auto state = connectionState(connectionID);
    if (!m_connections.contains(connectionID) || !state) return false;
    cancelPhaseTimeout(connectionID);
    // A late yes ends here: if the time-out fired at 60 s and the answer comes at 61 s while the
    // connection is still stopping, the phase is no longer awaitingApproval and the connection
    // must not become active.
    if (state->phase != MCPConnectionPhase::awaitingApproval) return false;
    if (!approved) {
        m_connectionLifecycles[connectionID] = ConnectionState::closed(std::nullopt);
        return false;
    }
    m_connectionLifecycles[connectionID] = ConnectionState::active(clientName);
    return activateConnection(connectionID);
}

bool ServerNetworkManager::activateConnection(const QUuid&) {
    AppLogger::info(QStringLiteral("Added active MCP client"), AppLogger::Category::mcp);
    reportConnectionState();
    return true;
}

void ServerNetworkManager::cancelPhaseTimeout(const QUuid& connectionID) {
    const auto timer = m_connectionPhaseTimeoutTasks.find(connectionID);
    if (timer == m_connectionPhaseTimeoutTasks.end()) return;
    timer->second->cancel();
    m_connectionPhaseTimeoutTasks.erase(timer);
}

// A connection has one timer at most, so an older one is cancelled first. The phase is captured to
// be matched against the current one at expiry, and the clock is copied so that the task need not
// hold this object while asleep.
void ServerNetworkManager::armPhaseTimeout(const QUuid& connectionID, MCPConnectionPhase phase, Nanoseconds duration) {
    cancelPhaseTimeout(connectionID);
    const std::weak_ptr<ServerNetworkManager> weakSelf = weak_from_this();
    const auto clock = m_dependencies.clock;
    m_connectionPhaseTimeoutTasks[connectionID] =
        TaskHandle::start([weakSelf, clock, connectionID, phase, duration](CancellationToken token) -> QCoro::Task<> {
            try {
                co_await clock->sleep(duration, token);
            } catch (const CancellationError&) {
                co_return;
            }
            if (const auto self = weakSelf.lock()) co_await self->handlePhaseTimeout(connectionID, phase);
        });
}

QCoro::Task<> ServerNetworkManager::handlePhaseTimeout(QUuid connectionID, MCPConnectionPhase phase) {
    const auto state = connectionState(connectionID);
    if (!state || state->phase != phase) co_return;
    m_connectionLifecycles[connectionID] = state->closing();
    AppLogger::warning(QStringLiteral("MCP connection phase timed out (phase=%1)").arg(phaseName(phase)),
                       AppLogger::Category::mcp);
    co_await removeConnection(connectionID);
}

QCoro::Task<> ServerNetworkManager::removeConnection(QUuid connectionID) {
    const auto self = shared_from_this();
    AppLogger::debug(QStringLiteral("Removing connection: %1").arg(idText(connectionID)), AppLogger::Category::mcp);
    const auto state = connectionState(connectionID);
    if (m_connections.contains(connectionID) || m_connectionTasks.contains(connectionID) ||
        (state && state->phase == MCPConnectionPhase::awaitingApproval)) {
        if (m_connectionTerminationHandler) m_connectionTerminationHandler(connectionID);
    }
    // Written before the co_await below, so that requests and approval answers arriving while the
    // connection stops see the closing state and not the old phase.
    if (state) m_connectionLifecycles[connectionID] = state->closing();
    cancelPhaseTimeout(connectionID);
    if (const auto entry = m_connections.find(connectionID); entry != m_connections.end()) {
        const auto manager = entry->second;
        co_await manager->stop();
    }
    // Looked up only now, since stop() or another removal may have emptied the maps during the
    // wait; an iterator from before it could be invalid.
    if (const auto task = m_connectionTasks.find(connectionID); task != m_connectionTasks.end()) {
        task->second->cancel();
        m_connectionTasks.erase(task);
    }
    m_connections.erase(connectionID);
    m_connectionUsers.erase(connectionID);
    m_toolCallGate.forgetConnection(connectionID);
    const auto removed = m_connectionLifecycles.find(connectionID);
    if (removed == m_connectionLifecycles.end()) co_return;
    // Read before the erase and reported after it, so that the new list leaves this client out. A
    // connection without a reported name was not in the list, and its end calls for no report.
    const bool hadName = removed->second.reportedClientName().has_value();
    m_connectionLifecycles.erase(removed);
    if (hadName) reportConnectionState();
}

// The count is of reported names, not of open connections, and equal names are kept: two clients
// reported as "A" give 2 and the list A, A. Sorting gives a steady order, since the map is ordered
// by random IDs.
void ServerNetworkManager::reportConnectionState() {
    QStringList names;
    for (const auto& [id, state] : m_connectionLifecycles) {
        if (const auto name = state.reportedClientName()) names.append(*name);
    }
    std::sort(names.begin(), names.end());
    if (m_connectionStateChangeHandler) m_connectionStateChangeHandler(static_cast<int>(names.size()), names);
}

} // namespace glimmerdeck::assistant
