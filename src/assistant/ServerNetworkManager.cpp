/*
 * Starts, watches and stops the listener that lets assistant clients in, and keeps the endpoint
 * file in step with it. start() gets a discovery manager and opens the listener, then runs a
 * periodic health check. Listener events come back through callbacks that start tasks: a ready
 * state writes the endpoint file, a failed one removes it and leads to a restart, and an accepted
 * connection goes on to handleNewConnection(). stop() may change m_running and m_discoveryManager
 * while another coroutine is suspended, so both are tested again after a wait where they matter.
 */
#include "assistant/ServerNetworkManager.h"

#include "assistant/ErrorTypeAndCode.h"
#include "logging/AppLogger.h"

#include <cerrno>
#include <system_error>

namespace glimmerdeck::assistant {

namespace {

void logError(const QString& message) {
    AppLogger::log(LoggingConfig::LogLevel::error, message, AppLogger::Category::mcp);
}

// Wraps an errno value in a std::system_error of the generic category, so it gets the same
// type-and-code text as a caught exception.
QString describeSystemError(int code) {
    return errorTypeAndCodeDescription(std::system_error(code, std::generic_category()));
}

QString listenerStateName(NetworkDiscoveryManager::State state) {
    switch (state) {
    case NetworkDiscoveryManager::State::setup: return QStringLiteral("setup");
    case NetworkDiscoveryManager::State::ready: return QStringLiteral("ready");
    case NetworkDiscoveryManager::State::failed: return QStringLiteral("failed");
    case NetworkDiscoveryManager::State::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

} // namespace

// The constructor is private, so std::make_shared cannot reach it and new is used here. Ownership
// by a shared_ptr is required: shared_from_this() throws without it, and weak_from_this() would
// give the callbacks an empty pointer.
std::shared_ptr<ServerNetworkManager> ServerNetworkManager::create(std::vector<MCPToolRegistry::ServiceTools> services,
                                                                   Dependencies dependencies) {
    return std::shared_ptr<ServerNetworkManager>(new ServerNetworkManager(std::move(services), std::move(dependencies)));
}

// m_dependencies is declared before m_toolCallGate, so the clock is in place when the gate takes
// it; the order of those members has to stay. A discovery manager that cannot be made is no error
// here, as start() tries again.
ServerNetworkManager::ServerNetworkManager(std::vector<MCPToolRegistry::ServiceTools> services,
                                           Dependencies dependencies)
    : m_dependencies(std::move(dependencies)), m_toolRegistry(std::move(services)),
      m_toolCallGate(m_dependencies.clock) {
    m_discoveryManager = makeDiscoveryManager();
}

// A destructor cannot await, so this only cancels tasks. The orderly end, with connections stopped
// and the endpoint file removed, needs stop() to be awaited beforehand.
ServerNetworkManager::~ServerNetworkManager() {
    if (m_networkHealthTask) m_networkHealthTask->cancel();
    for (const auto& [id, task] : m_connectionPhaseTimeoutTasks) task->cancel();
    for (const auto& [id, task] : m_connectionTasks) task->cancel();
}

std::unique_ptr<NetworkDiscoveryManager> ServerNetworkManager::makeDiscoveryManager() {
    try {
        return m_dependencies.makeDiscoveryManager();
    } catch (const std::exception& error) {
        logError(QStringLiteral("Failed to initialize MCP discovery (%1)").arg(errorTypeAndCodeDescription(error)));
        return nullptr;
    }
}

QCoro::Task<bool> ServerNetworkManager::start() {
    const auto self = shared_from_this();
    if (m_running) {
        AppLogger::debug(QStringLiteral("Network manager already running"), AppLogger::Category::mcp);
        co_return true;
    }
    // Checked before any state changes, so a refused start leaves m_running false and opens no
    // listener.
    if (const auto count = m_toolRegistry.duplicateNames().size(); count > 0) {
        logError(QStringLiteral("Cannot start MCP server because duplicate tool names were registered (count=%1)")
                     .arg(count));
        co_return false;
    }
    AppLogger::info(QStringLiteral("Starting network manager"), AppLogger::Category::mcp);
    // Set before the listener opens: cacheEndpoint() and handleNewConnection() turn events away
    // while this is false, and startListener() reads it after its retry delay. The failure paths
    // below have to set it back.
    m_running = true;
    if (!m_discoveryManager) m_discoveryManager = makeDiscoveryManager();
    if (!m_discoveryManager) {
        logError(QStringLiteral("Cannot start network manager: discovery manager not initialized"));
        m_running = false;
        co_return false;
    }
    if (!co_await startListener()) {
        // A server without a listener is not running: the next start makes a new one.
        m_running = false;
        // Tested again because stop() can run during the retry delay in startListener() and reset
        // the pointer.
        if (m_discoveryManager) m_discoveryManager->stop();
        m_discoveryManager.reset();
        co_return false;
    }
    startHealthLoop();
    co_return true;
}

QCoro::Task<bool> ServerNetworkManager::startListener() {
    const std::weak_ptr<ServerNetworkManager> weakSelf = weak_from_this();
    // A strong pointer here could form a cycle, since the discovery manager that receives the
    // callbacks is owned by this object. Each event gets a task of its own, as handling it may
    // suspend, for example during the recovery delay.
    auto onState = [weakSelf](NetworkDiscoveryManager::State state, int errorCode) {
        TaskHandle::start([weakSelf, state, errorCode](CancellationToken) -> QCoro::Task<> {
            if (const auto self = weakSelf.lock()) co_await self->handleListenerState(state, errorCode);
        });
    };
    auto onConnection = [weakSelf](std::shared_ptr<LoopbackConnection> connection, uid_t peerUser) {
        TaskHandle::start([weakSelf, connection, peerUser](CancellationToken) -> QCoro::Task<> {
            const auto self = weakSelf.lock();
            if (!self) co_return;
            auto handling = self->handleNewConnection(connection, peerUser);
            co_await std::move(handling);
        });
    };
    // The code is carried out of the handler in a variable, since co_await is not allowed inside a
    // catch block and the retry has to wait.
    int code = 0;
    try {
        m_discoveryManager->start(std::move(onState), std::move(onConnection));
        co_return true;
    } catch (const std::system_error& error) {
        code = error.code().value();
    }
    logError(QStringLiteral("MCP listener failed (%1)").arg(describeSystemError(code)));
    // Only a port in use is worth a wait: EADDRINUSE goes on to the two-second delay, whereas
    // EACCES, for one, ends the start here.
    if (code != EADDRINUSE) co_return false;
    logError(QStringLiteral("Port already in use, will try to restart service"));
    co_await m_dependencies.clock->sleep(kAddressInUseRetryDelay);
    // stop() may have run during the delay; going on would reopen the listener of a stopped server
    // or follow a null pointer.
    if (!m_running || !m_discoveryManager) co_return false;
    try {
        m_discoveryManager->restartWithDynamicPort();
    } catch (const std::exception& error) {
        logError(QStringLiteral("Failed to restart MCP listener after waiting (%1)").arg(errorTypeAndCodeDescription(error)));
        co_return false;
    }
    AppLogger::info(QStringLiteral("Successfully restarted listener after waiting state"), AppLogger::Category::mcp);
    co_return true;
}

void ServerNetworkManager::startHealthLoop() {
    if (m_networkHealthTask) m_networkHealthTask->cancel();
    const std::weak_ptr<ServerNetworkManager> weakSelf = weak_from_this();
    m_networkHealthTask = TaskHandle::start([weakSelf](CancellationToken token) -> QCoro::Task<> {
        const auto self = weakSelf.lock();
        if (!self) co_return;
        // The first check comes at once, and a later one ten seconds after the previous check has
        // finished. stop() ends the loop both through m_running and through the token, which also
        // cuts the sleep short.
        while (self->m_running && !token.isCancelled()) {
            co_await self->checkNetworkHealth();
            try {
                co_await self->m_dependencies.clock->sleep(kHealthCheckInterval, token);
            } catch (const CancellationError&) {
                co_return;
            }
        }
    });
}

QCoro::Task<> ServerNetworkManager::checkNetworkHealth() {
    if (!m_discoveryManager || !m_running) co_return;
    const auto state = m_discoveryManager->listenerState();
    if (state != NetworkDiscoveryManager::State::failed && state != NetworkDiscoveryManager::State::cancelled) co_return;
    AppLogger::warning(QStringLiteral("Listener requires restart, current state: %1").arg(listenerStateName(state)),
                       AppLogger::Category::mcp);
    AppLogger::info(QStringLiteral("Attempting to restart listener (state: %1) because it was failed or cancelled.")
                        .arg(listenerStateName(state)),
                    AppLogger::Category::mcp);
    co_await restartListener(QStringLiteral("Successfully restarted listener"),
                             QStringLiteral("Failed to restart MCP listener"));
}

// Callers have to make sure that m_discoveryManager is set. A failed restart is logged and not
// passed on, so the health loop lives on and tries again at its next check if the listener is
// still failed or cancelled.
QCoro::Task<> ServerNetworkManager::restartListener(QString successLine, QString failurePrefix) {
    try {
        m_discoveryManager->restartWithDynamicPort();
    } catch (const std::exception& error) {
        logError(QStringLiteral("%1 (%2)").arg(failurePrefix, errorTypeAndCodeDescription(error)));
        co_return;
    }
    AppLogger::info(successLine, AppLogger::Category::mcp);
}

QCoro::Task<> ServerNetworkManager::handleListenerState(NetworkDiscoveryManager::State state, int errorCode) {
    const auto self = shared_from_this();
    switch (state) {
    case NetworkDiscoveryManager::State::setup:
        AppLogger::debug(QStringLiteral("Server setting up..."), AppLogger::Category::mcp);
        co_return;
    case NetworkDiscoveryManager::State::ready:
        AppLogger::info(QStringLiteral("Server ready and advertising via Bonjour as _mcp._tcp"), AppLogger::Category::mcp);
        co_await cacheEndpoint();
        co_return;
    case NetworkDiscoveryManager::State::failed:
        logError(QStringLiteral("MCP listener failed (%1)").arg(describeSystemError(errorCode)));
        // Removed before the delay, so clients do not read a port that nobody serves while
        // recovery is under way.
        m_dependencies.endpointFile.removeEndpointFile();
        if (!m_running) co_return;
        AppLogger::info(QStringLiteral("Attempting to recover from server failure"), AppLogger::Category::mcp);
        co_await m_dependencies.clock->sleep(kFailureRecoveryDelay);
        if (!m_discoveryManager) co_return;
        co_await restartListener(QStringLiteral("Successfully restarted listener after failure"),
                                 QStringLiteral("Failed to restart MCP listener after failure"));
        co_return;
    // No restart from here: after stop() none is wanted, and if the server still runs, the health
    // check finds the cancelled state and restarts the listener.
    case NetworkDiscoveryManager::State::cancelled:
        AppLogger::info(QStringLiteral("Server cancelled"), AppLogger::Category::mcp);
        m_dependencies.endpointFile.removeEndpointFile();
        co_return;
    }
}

QCoro::Task<> ServerNetworkManager::cacheEndpoint() {
    // A ready that arrives after a stop, or for a listener replaced since, publishes nothing.
    const std::optional<std::uint16_t> port = listenerPort();
    if (!m_running || !port) {
        AppLogger::warning(QStringLiteral("Listener became ready without an advertised port"), AppLogger::Category::mcp);
        co_return;
    }
    try {
        m_dependencies.endpointFile.writeEndpointFile(*port);
    } catch (const std::exception& error) {
        logError(QStringLiteral("Failed to cache MCP endpoint (%1)").arg(errorTypeAndCodeDescription(error)));
        co_return;
    }
    AppLogger::info(QStringLiteral("Cached MCP endpoint on 127.0.0.1:%1").arg(*port), AppLogger::Category::mcp);
}

std::optional<std::uint16_t> ServerNetworkManager::listenerPort() const {
    if (!m_discoveryManager || m_discoveryManager->listenerState() != NetworkDiscoveryManager::State::ready)
        return std::nullopt;
    return m_discoveryManager->port();
}

QCoro::Task<> ServerNetworkManager::stop() {
    const auto self = shared_from_this();
    AppLogger::info(QStringLiteral("Stopping network manager"), AppLogger::Category::mcp);
    // Cleared before the first co_await below, so that connections handed over from now on are
    // refused and a late ready event does not write the endpoint file again after its removal.
    m_running = false;
    if (m_networkHealthTask) m_networkHealthTask->cancel();
    m_networkHealthTask.reset();
    m_dependencies.endpointFile.removeEndpointFile();
    // Each manager->stop() can suspend this loop, and removeConnection() may erase from
    // m_connections meanwhile, which would invalidate the iterator. The copy also keeps the
    // managers alive through their shared pointers.
    const auto connections = m_connections;
    for (const auto& [id, manager] : connections) {
        AppLogger::debug(QStringLiteral("Stopping connection: %1").arg(id.toString(QUuid::WithoutBraces).toUpper()),
                         AppLogger::Category::mcp);
        if (m_connectionTerminationHandler) m_connectionTerminationHandler(id);
        co_await manager->stop();
        if (const auto task = m_connectionTasks.find(id); task != m_connectionTasks.end()) task->second->cancel();
        cancelPhaseTimeout(id);
        m_toolCallGate.forgetConnection(id);
    }
    m_connections.clear();
    m_connectionUsers.clear();
    m_connectionTasks.clear();
    m_connectionLifecycles.clear();
    // The loop cancelled timers one by one, but beginApproval() can arm a new one for a connection
    // while the loop is suspended on another.
    for (const auto& [id, task] : m_connectionPhaseTimeoutTasks) task->cancel();
    m_connectionPhaseTimeoutTasks.clear();
    reportConnectionState();
    if (m_discoveryManager) m_discoveryManager->stop();
    m_discoveryManager.reset();
}

QCoro::Task<> ServerNetworkManager::updateServiceStates(QHash<QString, bool> states) {
    const auto self = shared_from_this();
    QHash<QString, bool> current;
    // Tools of one service share an entry, so three enabled tools of a service "a" give a single
    // a=true to set against the incoming map. Equal maps mean there is nothing to tell the
    // clients.
    for (const auto& [name, entry] : m_toolRegistry.toolsByName()) current[entry.serviceID] = entry.isEnabled;
    if (current == states) co_return;
    m_toolRegistry.applyServiceStates(states);
    std::vector<std::shared_ptr<TaskHandle>> notifications;
    for (const auto& [id, manager] : m_connections) {
        // The notifications are all started before the first is awaited, so one slow client does
        // not hold back the others. The captured shared pointer keeps a manager alive if its
        // connection is removed meanwhile.
        notifications.push_back(TaskHandle::start([manager](CancellationToken) -> QCoro::Task<> {
            co_await manager->notifyToolListChanged();
        }));
    }
    for (const auto& notification : notifications) {
        auto finishing = TaskHandle::finished(notification);
        co_await std::move(finishing);
    }
}

// runConnection() copies the handler when a connection's task begins, so a new one reaches later
// connections only. It has to be set before clients connect, since a connection that finds no
// handler is rejected.
void ServerNetworkManager::setConnectionApprovalHandler(ApprovalHandler handler) {
    AppLogger::debug(QStringLiteral("Setting connection approval handler"), AppLogger::Category::mcp);
    m_connectionApprovalHandler = std::move(handler);
}

void ServerNetworkManager::setConnectionStateChangeHandler(StateChangeHandler handler) {
    AppLogger::debug(QStringLiteral("Setting connection state change handler"), AppLogger::Category::mcp);
    m_connectionStateChangeHandler = std::move(handler);
}

void ServerNetworkManager::setConnectionTerminationHandler(TerminationHandler handler) {
    AppLogger::debug(QStringLiteral("Setting connection termination handler"), AppLogger::Category::mcp);
    m_connectionTerminationHandler = std::move(handler);
}

} // namespace glimmerdeck::assistant
