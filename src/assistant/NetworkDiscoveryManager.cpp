/*
 * Runs a loopback listener, passes on connections whose far end belongs to the process's own
 * effective user, and publishes the listening port. start() stores the callbacks and
 * restartWithDynamicPort() reuses them with a fresh listener; both go through listen(), which
 * wires the listener's signals to the state callback and to accept().
 */
#include "assistant/NetworkDiscoveryManager.h"

#include "engines/mcp/PeerOwnerLookup.h"
#include "logging/AppLogger.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <unistd.h>

namespace glimmerdeck::assistant {

// The listener exists from here on but does not listen yet, so listenerState() and port() have an
// object to ask before start().
NetworkDiscoveryManager::NetworkDiscoveryManager(Options options) : m_options(std::move(options)) {
    m_listener = std::make_unique<LoopbackListener>();
    AppLogger::info(QStringLiteral("Bonjour listener initialized with service type: %1").arg(QLatin1String(kServiceType)),
                    AppLogger::Category::mcp);
}

// Handles IPv4 sockets only. A failed system call or another address family gives nothing, which
// accept() treats as a refusal.
NetworkDiscoveryManager::PeerOwnerLookup NetworkDiscoveryManager::systemPeerOwnerLookup() {
    return [](int descriptor) -> std::optional<uid_t> {
        sockaddr_in local{};
        sockaddr_in remote{};
        socklen_t localLength = sizeof local;
        socklen_t remoteLength = sizeof remote;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localLength) < 0 ||
            ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteLength) < 0 ||
            local.sin_family != AF_INET || remote.sin_family != AF_INET)
            return std::nullopt;
        return mcp::PeerOwnerLookup::ownerOfPeer({ntohl(local.sin_addr.s_addr), ntohs(local.sin_port)},
                                                 {ntohl(remote.sin_addr.s_addr), ntohs(remote.sin_port)});
    };
}

NetworkDiscoveryManager::~NetworkDiscoveryManager() {
    // The callbacks must not hear the listener's end when the manager goes without a stop.
    if (m_listener) QObject::disconnect(m_listener.get(), nullptr, nullptr, nullptr);
}

void NetworkDiscoveryManager::start(StateHandler stateHandler, ConnectionHandler connectionHandler) {
    // Both callbacks are in place before listen(), because the listener can report a state while
    // that call is still running.
    m_stateHandler = std::move(stateHandler);
    m_connectionHandler = std::move(connectionHandler);
    listen();
    AppLogger::info(QStringLiteral("Started network listener and Bonjour advertisement"), AppLogger::Category::mcp);
}

// Withdraws the advertisement before the old listener goes, so the old port is not announced after
// it closes. The port set to 0 stays in the options, so a fixed port given at construction is not
// tried again.
void NetworkDiscoveryManager::restartWithDynamicPort() {
    m_advertisement.reset();
    m_listener->cancel();
    m_listener = std::make_unique<LoopbackListener>();
    m_options.port = 0;
    listen();
    AppLogger::info(QStringLiteral("Restarted listener with a dynamic port"), AppLogger::Category::mcp);
}

// The listener object and the callbacks stay, so the state and port can still be queried
// afterwards.
void NetworkDiscoveryManager::stop() {
    m_advertisement.reset();
    m_listener->cancel();
    AppLogger::info(QStringLiteral("Stopped network listener and Bonjour advertisement"), AppLogger::Category::mcp);
}

void NetworkDiscoveryManager::listen() {
    LoopbackListener* listener = m_listener.get();
    // Connected before listening so that no signal is missed. The listener is also the context
    // object, so the connections end with it and the captured pointer cannot outlive it.
    QObject::connect(listener, &LoopbackListener::stateChanged, listener, [this, listener](State state) {
        if (m_stateHandler) m_stateHandler(state, listener->failureCode());
    });
    QObject::connect(listener, &LoopbackListener::accepted, listener, [this](int descriptor) { accept(descriptor); });
    listener->listen(m_options.port);
    // Publishes the port the listener reports, since the requested one may be 0.
    if (m_options.advertise && listener->port()) m_advertisement = AvahiServiceAdvertisement::publish(*listener->port());
}

void NetworkDiscoveryManager::accept(int descriptor) {
    // Without a lookup function the owner counts as unknown, so the connection is refused. With an
    // effective user of 1000, an owner of 1001 is refused as well.
    const std::optional<uid_t> owner = m_options.peerOwner ? m_options.peerOwner(descriptor) : std::nullopt;
    if (!owner || *owner != ::geteuid()) {
        ::close(descriptor);
        AppLogger::warning(owner ? QStringLiteral("Refused a loopback connection of another user (uid=%1)").arg(*owner)
                                 : QStringLiteral("Refused a loopback connection whose owner is unknown"),
                           AppLogger::Category::mcp);
        return;
    }
    // The descriptor goes to the connection object here; with no handler to receive one, it is
    // closed instead.
    if (m_connectionHandler) m_connectionHandler(std::make_shared<LoopbackConnection>(descriptor), *owner);
    else ::close(descriptor);
}

NetworkDiscoveryManager::State NetworkDiscoveryManager::listenerState() const { return m_listener->state(); }

std::optional<std::uint16_t> NetworkDiscoveryManager::port() const { return m_listener->port(); }

} // namespace glimmerdeck::assistant
