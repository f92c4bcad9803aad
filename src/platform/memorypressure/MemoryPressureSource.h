#pragma once

#include <QFlags>

#include <functional>

namespace glimmerdeck::platform {

// A memory-pressure level as the system reports it. Each delivery is a set of these; the live source
// puts exactly one level in a set.
enum class MemoryPressureEvent : unsigned {
    normal = 0x1,
    warning = 0x2,
    critical = 0x4,
};
Q_DECLARE_FLAGS(MemoryPressureEvents, MemoryPressureEvent)
Q_DECLARE_OPERATORS_FOR_FLAGS(MemoryPressureEvents)

// The system's memory-pressure signal. The handler runs on the source's own thread, never on the
// caller's: a handler that touches main-thread state hops there with a queued call. Destroying the
// source stops it: once the destructor has returned the handler is never called again. The
// destructor waits for a handler that is running, so the handler must not block on the thread that
// destroys the source.
class MemoryPressureSource {
public:
    using Handler = std::function<void(MemoryPressureEvents)>;

    virtual ~MemoryPressureSource() = default;

    // Starts delivering events to `handler`. Called once.
    virtual void start(Handler handler) = 0;
};

} // namespace glimmerdeck::platform
