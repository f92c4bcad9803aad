/*
 * Time is two counters that move forward only inside advanceTo(), and a sleep is an entry in an
 * ordered map keyed by due time and sequence number. The entry itself lives in the sleeping
 * coroutine and the map only points at it. An entry leaves the map through advanceTo() or through
 * cancel(), and whichever erases it wakes the coroutine, so the two never both do. One mutex
 * guards all of this, and it is released before a coroutine is resumed, since that coroutine may
 * call the clock again.
 */
#include "core/VirtualClock.h"

#include "core/AwaitRef.h"

#include <atomic>

namespace glimmerdeck {

struct VirtualClock::Sleeper {
    std::coroutine_handle<> handle;
    ThreadResumer resumer;
};

struct VirtualSleep {
    VirtualClock* clock;
    // A duration counts from the clock as the sleep registers; a deadline is absolute.
    Nanoseconds amount;
    bool isDeadline;
    CancellationToken token;
    VirtualClock::Sleeper sleeper;
    VirtualClock::Key key;
    CancellationRegistration registration;

    // A token cancelled beforehand skips the suspension, and await_resume() then throws. A past
    // deadline is not seen here: comparing it needs the clock under its lock.
    bool await_ready() const noexcept { return token.isCancelled() || (!isDeadline && amount <= Nanoseconds::zero()); }

    bool await_suspend(std::coroutine_handle<> handle) {
        sleeper.handle = handle;
        {
            std::lock_guard lock(clock->m_mutex);
            const Nanoseconds due = isDeadline ? amount : clock->m_continuous + amount;
            // Returning false goes on at once without registering: with the clock at 10 s,
            // sleepUntil(10 s) does not wait.
            if (due <= clock->m_continuous) return false;
            // The sequence number keeps keys unique, so two sleeps due at 5 s both fit in the map.
            key = {due, clock->m_nextSequence++};
            clock->m_sleepers.emplace(key, &sleeper);
        }
        registration = token.onCancel([this] {
            // False means advanceTo() has already taken the sleeper and resumes it itself.
            if (clock->cancel(key)) sleeper.resumer.post(sleeper.handle);
        });
        return true;
    }

    void await_resume() {
        registration.reset();
        // Also throws when the clock woke the sleeper but the token was cancelled before the
        // coroutine ran.
        token.throwIfCancelled();
    }
};

VirtualClock::VirtualClock(QDateTime wallStart) : m_wallStart(std::move(wallStart)) {}

Nanoseconds VirtualClock::continuousNow() const {
    std::lock_guard lock(m_mutex);
    return m_continuous;
}

Nanoseconds VirtualClock::uptimeNow() const {
    std::lock_guard lock(m_mutex);
    return m_uptime;
}

QDateTime VirtualClock::wallNow() const {
    std::lock_guard lock(m_mutex);
    // Follows the continuous time, cut down to whole milliseconds: 1,999,999 ns adds 1 ms.
    return m_wallStart.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(m_continuous).count());
}

QCoro::Task<> VirtualClock::sleep(Nanoseconds duration, CancellationToken token) {
    VirtualSleep sleeper{this, duration, false, std::move(token), {}, {}, {}};
    co_await awaitRef(sleeper);
}

QCoro::Task<> VirtualClock::sleepUntil(Nanoseconds deadline, CancellationToken token) {
    VirtualSleep sleeper{this, deadline, true, std::move(token), {}, {}, {}};
    co_await awaitRef(sleeper);
}

void VirtualClock::advance(Nanoseconds by) {
    Nanoseconds target, uptimeTarget;
    {
        std::lock_guard lock(m_mutex);
        target = m_continuous + by;
        uptimeTarget = m_uptime + by;
    }
    // Called with the lock released, because advanceTo() takes the same non-recursive mutex.
    advanceTo(target, uptimeTarget);
}

void VirtualClock::advanceWhileAsleep(Nanoseconds by) {
    Nanoseconds target, uptimeTarget;
    {
        std::lock_guard lock(m_mutex);
        target = m_continuous + by;
        uptimeTarget = m_uptime;
    }
    advanceTo(target, uptimeTarget);
}

void VirtualClock::advanceTo(Nanoseconds target, Nanoseconds uptimeTarget) {
    for (;;) {
        std::coroutine_handle<> handle;
        ThreadResumer resumer;
        {
            std::lock_guard lock(m_mutex);
            auto first = m_sleepers.begin();
            if (first == m_sleepers.end() || first->first.first > target) {
                // The target is reached under the lock that found nothing more due: a sleep within
                // the span that another thread registered in between would wait for the next advance.
                m_continuous = target;
                m_uptime = uptimeTarget;
                return;
            }
            // With both counters at 0 and one sleeper due at 4 s, advance(10 s) moves both to 4 s,
            // wakes it, and the next pass sets 10 s. For advanceWhileAsleep() the uptime target
            // equals the present uptime, so it stays put.
            const auto step = first->first.first - m_continuous;
            m_continuous = first->first.first;
            if (uptimeTarget != m_uptime) m_uptime = std::min(m_uptime + step, uptimeTarget);
            handle = first->second->handle;
            resumer = first->second->resumer; // copied: resuming destroys the sleeper
            m_sleepers.erase(first);
        }
        // Removed from the map under the lock: a concurrent cancel can no longer claim it.
        resumer.resume(handle);
    }
}

bool VirtualClock::cancel(const Key& key) {
    std::lock_guard lock(m_mutex);
    return m_sleepers.erase(key) > 0;
}

std::size_t VirtualClock::sleeperCount() const {
    std::lock_guard lock(m_mutex);
    return m_sleepers.size();
}

std::optional<Nanoseconds> VirtualClock::nextWakeTime() const {
    std::lock_guard lock(m_mutex);
    if (m_sleepers.empty()) return std::nullopt;
    return m_sleepers.begin()->first.first;
}

} // namespace glimmerdeck
