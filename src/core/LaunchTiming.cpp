#include "core/LaunchTiming.h"

#include <algorithm>
#include <utility>

namespace glimmerdeck {

LaunchTiming::LaunchTiming(bool isEnabled, std::shared_ptr<Clock> clock)
    : m_isEnabled(isEnabled), m_clock(std::move(clock)), m_start(m_clock->uptimeNow()) {}

void LaunchTiming::mark(LaunchPhase phase, std::optional<qint64> count) {
    if (!m_isEnabled) return;
    const Record record{phase, count, m_clock->uptimeNow() - m_start};
    Sink sink;
    {
        std::lock_guard lock(m_mutex);
        // A launch marks a dozen or two phases: a walk is cheaper than any index.
        if (std::any_of(m_records.cbegin(), m_records.cend(), [phase](const Record& r) { return r.phase == phase; })) return;
        m_records.push_back(record);
        sink = m_sink;
    }
    if (sink) sink(record);
}

void LaunchTiming::setSink(Sink sink) {
    std::vector<Record> buffered;
    {
        std::lock_guard lock(m_mutex);
        m_sink = sink;
        buffered = m_records;
    }
    if (!sink) return;
    for (const Record& record : buffered) sink(record);
}

std::vector<LaunchTiming::Record> LaunchTiming::records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

} // namespace glimmerdeck
