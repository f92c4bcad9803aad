/*
 * Reads the system clocks and provides coroutine sleeps that a QTimer ends or a cancellation cuts
 * short. Both sleep methods go through TimerSleep, where the timeout and the cancel callback
 * compete for one atomic flag in a shared State, so the coroutine is resumed once. await_resume()
 * then cleans up and throws if the token is cancelled.
 */
#include "core/SystemClock.h"

#include "core/AwaitRef.h"
#include "core/ThreadResumer.h"

#include <QTimer>

#include <atomic>
#include <ctime>

namespace glimmerdeck {

namespace {

Nanoseconds readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + Nanoseconds(ts.tv_nsec);
}

// Suspends until the timer fires or the token is cancelled, whichever claims the wake-up first.
class TimerSleep {
public:
    TimerSleep(Nanoseconds duration, CancellationToken token) : m_duration(duration), m_token(std::move(token)) {}

    bool await_ready() const noexcept { return m_token.isCancelled() || m_duration <= Nanoseconds::zero(); }

    void await_suspend(std::coroutine_handle<> handle) {
        // The callbacks hold their own share of the state, so the one that loses can still check
        // the flag after the awaiter is gone.
        auto state = m_state;
        state->handle = handle;
        m_timer = std::make_unique<QTimer>();
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_timer.get(), &QTimer::timeout, [state] {
            if (!state->claimed.exchange(true)) state->handle.resume();
        });
        // Rounded up so the timer is not set short: 1.2 ms becomes 2 ms.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(m_duration);
        m_timer->start(ms);
        // The resumer is made here, on the sleeping thread, so a cancel from elsewhere resumes the
        // coroutine on this thread.
        m_registration = m_token.onCancel([state, resumer = ThreadResumer()] {
            if (!state->claimed.exchange(true)) resumer.post(state->handle);
        });
    }

    void await_resume() {
        m_registration.reset();
        if (m_timer) {
            // We may be inside the timer's own timeout emission: let the event loop delete it.
            m_timer->stop();
            m_timer.release()->deleteLater();
        }
        // Also throws when the timer won but the token was cancelled before this point.
        m_token.throwIfCancelled();
    }

private:
    struct State {
        std::atomic<bool> claimed{false};
        std::coroutine_handle<> handle;
    };
    Nanoseconds m_duration;
    CancellationToken m_token;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<QTimer> m_timer;
    CancellationRegistration m_registration;
};

} // namespace

// CLOCK_BOOTTIME counts time spent in system suspend; CLOCK_MONOTONIC below does not.
Nanoseconds SystemClock::continuousNow() const { return readClock(CLOCK_BOOTTIME); }
Nanoseconds SystemClock::uptimeNow() const { return readClock(CLOCK_MONOTONIC); }
QDateTime SystemClock::wallNow() const { return QDateTime::currentDateTimeUtc(); }

QCoro::Task<> SystemClock::sleep(Nanoseconds duration, CancellationToken token) {
    TimerSleep sleeper(duration, std::move(token));
    co_await awaitRef(sleeper);
}

QCoro::Task<> SystemClock::sleepUntil(Nanoseconds deadline, CancellationToken token) {
    // Real time does not jump between reading the clock and arming the timer.
    return sleep(deadline - continuousNow(), std::move(token));
}

std::shared_ptr<Clock> Clock::system() {
    static const auto clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace glimmerdeck
