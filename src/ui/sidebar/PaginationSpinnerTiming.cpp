/*
 * Keeps the rules apart from the waiting: two static functions compute the next phase from a phase
 * and a clock reading, and a cancellable coroutine feeds them and sleeps in between. A new run
 * replaces the old one, but the phase outlives both, which is how a minimum visible time carries
 * over. All phase changes pass through setPhase(), which reports only a change of visibility.
 */
#include "ui/sidebar/PaginationSpinnerTiming.h"

#include <QMetaObject>

#include <algorithm>

namespace glimmerdeck::ui {

// Hidden and visible have none: they last until the flag changes, so a run that reaches them ends.
std::optional<Nanoseconds> PaginationSpinnerTiming::Phase::deadline() const {
    if (stage == Stage::waiting || stage == Stage::holding) return time;
    return std::nullopt;
}

// Example: shown since 1000 ms, a load ending at 1150 gives holding until 1400, while one ending
// at 1400 or later hides at once. Loading again at 1300 gives visible since 1400 - 400 = 1000, not
// since 1300.
PaginationSpinnerTiming::Phase PaginationSpinnerTiming::afterLoadingChange(Phase phase, bool loading, Nanoseconds now) {
    switch (phase.stage) {
    case Stage::hidden:
        return loading ? Phase{Stage::waiting, now + showDelay} : phase;
    case Stage::waiting:
        return loading ? phase : Phase{};
    case Stage::visible:
        if (loading) return phase;
        return now < phase.time + minimumVisible ? Phase{Stage::holding, phase.time + minimumVisible} : Phase{};
    case Stage::holding:
        // The visible period goes on from when the spinner first came up.
        return loading ? Phase{Stage::visible, phase.time - minimumVisible} : phase;
    }
    return phase;
}

PaginationSpinnerTiming::Phase PaginationSpinnerTiming::afterTick(Phase phase, Nanoseconds now) {
    // A wake-up before the deadline changes nothing, and run() sleeps again for the rest.
    if (!phase.deadline() || now < phase.time) return phase;
    // Shown from the reading of the wake-up, not from the planned deadline.
    return phase.stage == Stage::waiting ? Phase{Stage::visible, now} : Phase{};
}

PaginationSpinnerTiming::PaginationSpinnerTiming(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock::system()) {}

PaginationSpinnerTiming::~PaginationSpinnerTiming() { cancelRun(); }

void PaginationSpinnerTiming::setLoading(bool loading) {
    if (loading == m_loading) return;
    m_loading = loading;
    // Off screen the flag is only stored; the restart in setActive() picks it up.
    if (m_active) restart();
}

void PaginationSpinnerTiming::setActive(bool active) {
    if (active == m_active) return;
    m_active = active;
    if (active) {
        restart();
    } else {
        // The run is stopped before the phase is reset, so it cannot move the phase on afterwards.
        cancelRun();
        setPhase({});
    }
}

void PaginationSpinnerTiming::cancelRun() {
    if (!m_run) return;
    m_run->cancel();
    m_run.reset();
}

void PaginationSpinnerTiming::restart() {
    cancelRun();
    // The queued call and the coroutine hold their own references, so they can still see their
    // cancellation after m_run has moved on to a newer run.
    m_run = std::make_shared<CancellationSource>();
    // The run begins on the next turn, so a flag that flips back meanwhile stops it before it
    // touches the phase.
    QMetaObject::invokeMethod(
        this,
        [this, run = m_run, loading = m_loading] {
            if (run->isCancelled()) return;
            m_scope.spawn([this, run, loading](CancellationToken scopeToken) -> QCoro::Task<> {
                // The sleep listens to the run's token only, so cancelling the scope has to be
                // passed on to it. The registration lives in the coroutine for as long as the run
                // does.
                const CancellationRegistration linked = scopeToken.onCancel([run] { run->cancel(); });
                auto running = this->run(loading, run->token());
                co_await std::move(running);
            });
        },
        Qt::QueuedConnection);
}

void PaginationSpinnerTiming::setPhase(Phase phase) {
    if (phase == m_phase) return;
    const bool wasVisible = m_phase.showsSpinner();
    m_phase = phase;
    // Going from visible to holding, or back, changes the phase but emits nothing.
    if (m_phase.showsSpinner() != wasVisible) Q_EMIT spinnerVisibleChanged(m_phase.showsSpinner());
}

QCoro::Task<> PaginationSpinnerTiming::run(bool loading, CancellationToken token) {
    if (token.isCancelled()) co_return;
    setPhase(afterLoadingChange(m_phase, loading, m_clock->uptimeNow()));
    while (const std::optional<Nanoseconds> deadline = m_phase.deadline()) {
        // A deadline may already have passed: holding until 1400 read at 1450 gives 0, so the tick
        // follows without a sleep.
        const Nanoseconds wait = std::max(Nanoseconds{0}, *deadline - m_clock->uptimeNow());
        if (wait > Nanoseconds{0}) {
            try {
                auto sleeping = m_clock->sleep(wait, token);
                co_await std::move(sleeping);
            } catch (const CancellationError&) {
                co_return;
            }
        }
        // A sleep can also end normally although the run was cancelled meanwhile; a replaced run
        // must not touch the phase.
        if (token.isCancelled()) co_return;
        setPhase(afterTick(m_phase, m_clock->uptimeNow()));
    }
}

} // namespace glimmerdeck::ui
