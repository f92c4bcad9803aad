#pragma once

#include "core/CancellationToken.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <memory>

namespace glimmerdeck {

using Nanoseconds = std::chrono::nanoseconds;

// Time and sleeping, injectable so that tests run in virtual time.
//  - continuous: keeps counting while the machine sleeps (CLOCK_BOOTTIME);
//  - uptime: stops while the machine sleeps (CLOCK_MONOTONIC);
//  - wall: the calendar time.
class Clock {
public:
    virtual ~Clock() = default;

    virtual Nanoseconds continuousNow() const = 0;
    virtual Nanoseconds uptimeNow() const = 0;
    virtual QDateTime wallNow() const = 0;

    // Suspends the calling coroutine for `duration` of continuous time and resumes it on its own
    // thread. Throws CancellationError as soon as `token` is cancelled (before or during the sleep).
    virtual QCoro::Task<> sleep(Nanoseconds duration, CancellationToken token = {}) = 0;
    // As sleep(), until the continuous clock reads `deadline` (no suspension once it has passed). A
    // deadline read from the clock earlier holds even when the clock moves before the sleep starts,
    // where a duration computed from it would end late.
    virtual QCoro::Task<> sleepUntil(Nanoseconds deadline, CancellationToken token = {}) = 0;

    // The process-wide real clock.
    static std::shared_ptr<Clock> system();
};

} // namespace glimmerdeck
