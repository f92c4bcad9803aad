#pragma once

#include "core/Clock.h"

#include <chrono>
#include <optional>

namespace glimmerdeck::platform {

// Paces change signals: the first change after a quiet interval is signalled at once; changes within
// `interval` of the last signal are held back and signalled together when the interval has passed.
// So two signals are never closer than `interval`, and the last change is always followed by one.
// Not thread-safe: one reader owns it.
class ChangeSignalThrottle {
public:
    explicit ChangeSignalThrottle(const Clock& clock, Nanoseconds interval = std::chrono::milliseconds(200));

    // Records a change; true when it is to be signalled now.
    bool noteChange();
    // Time left until a held-back change is due (zero when it is due); nullopt when none is held back.
    std::optional<Nanoseconds> timeUntilDue() const;
    // True, once, when a held-back change is due now; the signal then counts as sent.
    bool takeDue();

private:
    const Clock& m_clock;
    Nanoseconds m_interval;
    std::optional<Nanoseconds> m_lastSignal;
    bool m_heldBack = false;
};

} // namespace glimmerdeck::platform
