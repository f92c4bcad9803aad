#pragma once

#include "app/desktop/NetworkReachabilityService.h"
#include "processing/NetworkConnectivityProviding.h"

namespace glimmerdeck::app {

// The processing side's view of the reachability service: its lock-guarded state, from any thread.
class LiveNetworkConnectivity final : public processing::NetworkConnectivityProviding {
public:
    explicit LiveNetworkConnectivity(const NetworkReachabilityService& reachability) : m_reachability(reachability) {}
    bool isOnline() const override { return m_reachability.connectivityState(); }

private:
    const NetworkReachabilityService& m_reachability;
};

} // namespace glimmerdeck::app
