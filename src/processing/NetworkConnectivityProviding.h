#pragma once

namespace glimmerdeck::processing {

// Whether the network is reachable; implemented by the application shell. Safe from any thread.
class NetworkConnectivityProviding {
public:
    virtual ~NetworkConnectivityProviding() = default;
    virtual bool isOnline() const = 0;
};

} // namespace glimmerdeck::processing
