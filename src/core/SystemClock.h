#pragma once

#include "core/Clock.h"

namespace glimmerdeck {

// The real clock. Sleeping needs an event loop on the sleeping thread (a QTimer wakes it).
class SystemClock final : public Clock {
public:
    Nanoseconds continuousNow() const override;
    Nanoseconds uptimeNow() const override;
    QDateTime wallNow() const override;
    QCoro::Task<> sleep(Nanoseconds duration, CancellationToken token = {}) override;
    QCoro::Task<> sleepUntil(Nanoseconds deadline, CancellationToken token = {}) override;
};

} // namespace glimmerdeck
