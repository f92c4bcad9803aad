#pragma once

#include "assistant/AvahiServiceAdvertisement.h"
#include "assistant/LoopbackConnection.h"
#include "assistant/LoopbackListener.h"

#include <QObject>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::assistant {

// The server's listener on 127.0.0.1 and its advertisement. Every accepted connection is checked
// before a byte of it is read: any local user can reach a loopback port, so a connection whose far
// end belongs to another user is closed unread with a warning and never reaches the server. Every
// start and restart lets the system choose the port. Main thread only.
class NetworkDiscoveryManager {
public:
    using State = LoopbackListener::State;
    using StateHandler = std::function<void(State state, int errorCode)>;
    // Each accepted connection with the user its far end belongs to.
    using ConnectionHandler = std::function<void(std::shared_ptr<LoopbackConnection> connection, uid_t peerUser)>;
    // The owner of the far end of a connected descriptor, or nothing when it cannot be found out.
    using PeerOwnerLookup = std::function<std::optional<uid_t>(int descriptor)>;

    struct Options {
        // 0: the system chooses; tests name a taken port to see the listener fail.
        std::uint16_t port = 0;
        PeerOwnerLookup peerOwner = systemPeerOwnerLookup();
        bool advertise = true;
    };

    static constexpr const char* kServiceType = "_mcp._tcp";
    static constexpr const char* kServiceDomain = "local.";

    explicit NetworkDiscoveryManager(Options options);
    ~NetworkDiscoveryManager();
    NetworkDiscoveryManager(const NetworkDiscoveryManager&) = delete;
    NetworkDiscoveryManager& operator=(const NetworkDiscoveryManager&) = delete;

    // The live peer-owner lookup over the system's socket tables.
    static PeerOwnerLookup systemPeerOwnerLookup();

    // Installs the callbacks and listens; on success the state callback hears `ready` before this
    // returns. Throws std::system_error with the POSIX error number when the listener cannot listen.
    void start(StateHandler stateHandler, ConnectionHandler connectionHandler);
    // A new listener on a port the system chooses, with the same callbacks; throws as start().
    void restartWithDynamicPort();
    // Cancels the listener, which withdraws the advertisement.
    void stop();

    State listenerState() const;
    std::optional<std::uint16_t> port() const;

private:
    void listen();
    void accept(int descriptor);

    Options m_options;
    StateHandler m_stateHandler;
    ConnectionHandler m_connectionHandler;
    std::unique_ptr<LoopbackListener> m_listener;
    std::unique_ptr<AvahiServiceAdvertisement> m_advertisement;
};

} // namespace glimmerdeck::assistant
