#pragma once

#include <functional>

namespace glimmerdeck::app {

// The operating system's view of the network path, as the reachability service needs it.
class NetworkPathMonitor {
public:
    // Only `satisfied` is a usable path.
    enum class Status { satisfied, unsatisfied, requiresConnection };
    using PathHandler = std::function<void(Status)>;

    virtual ~NetworkPathMonitor() = default;
    // Starts delivering to `handler`, on the monitor's own thread, the path in effect and then every
    // path the system reports. Main thread.
    virtual void start(PathHandler handler) = 0;
    // The status of the current path. Main thread.
    virtual Status currentStatus() const = 0;
    // No handler call starts after this returns.
    virtual void cancel() = 0;
};

} // namespace glimmerdeck::app
