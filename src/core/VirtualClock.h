#pragma once

#include "core/Clock.h"
#include "core/ThreadResumer.h"

#include <QTimeZone>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace glimmerdeck {

// A clock for tests: time stands still until advance() moves it. Sleepers wake in order of their
// deadlines (ties in the order they went to sleep), each seeing the clock at its own deadline; a
// sleeper on the advancing thread runs inline, so a sleep it starts within the advanced span wakes
// in the same call. Sleepers on other threads are resumed through their event loops.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(QDateTime wallStart = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc()));

    Nanoseconds continuousNow() const override;
    Nanoseconds uptimeNow() const override;
    QDateTime wallNow() const override;
    QCoro::Task<> sleep(Nanoseconds duration, CancellationToken token = {}) override;
    QCoro::Task<> sleepUntil(Nanoseconds deadline, CancellationToken token = {}) override;

    void advance(Nanoseconds by);
    // Continuous time passes while uptime stands still, as during a machine sleep.
    void advanceWhileAsleep(Nanoseconds by);
    std::size_t sleeperCount() const;
    // The continuous time at which the earliest sleeper wakes; nothing when none sleeps.
    std::optional<Nanoseconds> nextWakeTime() const;

private:
    struct Sleeper;
    friend struct VirtualSleep;
    using Key = std::pair<Nanoseconds, std::uint64_t>;

    void advanceTo(Nanoseconds target, Nanoseconds uptimeTarget);
    bool cancel(const Key& key);

    mutable std::mutex m_mutex;
    Nanoseconds m_continuous{0};
    Nanoseconds m_uptime{0};
    QDateTime m_wallStart;
    std::uint64_t m_nextSequence = 0;
    std::map<Key, Sleeper*> m_sleepers;
};

} // namespace glimmerdeck
