#pragma once

#include "core/Clock.h"

#include <functional>
#include <memory>

namespace glimmerdeck::sources {

// A time-out of one library request: after `limit` on the clock it calls `onTimeout` (which cancels
// the request state and resumes what that hands out), unless it was cancelled first. Destroying it
// cancels it, so a load's time-out ends when the load returns; by then the request is over and a
// late firing would find nothing to resume anyway.
class RequestTimeout {
public:
    RequestTimeout(std::shared_ptr<Clock> clock, Nanoseconds limit, std::function<void()> onTimeout);
    ~RequestTimeout();
    RequestTimeout(const RequestTimeout&) = delete;
    RequestTimeout& operator=(const RequestTimeout&) = delete;

private:
    CancellationSource m_cancellation;
};

} // namespace glimmerdeck::sources
