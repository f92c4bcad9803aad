/*
 * Pacing rests on two fields: the time of the last signal and whether a change waits.
 */
#include "platform/folderwatch/ChangeSignalThrottle.h"

#include <algorithm>

namespace glimmerdeck::platform {

ChangeSignalThrottle::ChangeSignalThrottle(const Clock& clock, Nanoseconds interval)
    : m_clock(clock), m_interval(interval) {}

bool ChangeSignalThrottle::noteChange() {
    const Nanoseconds now = m_clock.uptimeNow();
    // While a change waits, even a late one joins it and goes out through takeDue. At 200 ms,
    // changes at 0 and 50 give signals at 0 and 200.
    if (!m_heldBack && (!m_lastSignal || now - *m_lastSignal >= m_interval)) {
        m_lastSignal = now;
        return true;
    }
    m_heldBack = true;
    return false;
}

std::optional<Nanoseconds> ChangeSignalThrottle::timeUntilDue() const {
    if (!m_heldBack) return std::nullopt;
    // A held-back change implies an earlier signal, so m_lastSignal is set here.
    return std::max(Nanoseconds::zero(), *m_lastSignal + m_interval - m_clock.uptimeNow());
}

bool ChangeSignalThrottle::takeDue() {
    const Nanoseconds now = m_clock.uptimeNow();
    if (!m_heldBack || now - *m_lastSignal < m_interval) return false;
    m_heldBack = false;
    m_lastSignal = now;
    return true;
}

} // namespace glimmerdeck::platform
