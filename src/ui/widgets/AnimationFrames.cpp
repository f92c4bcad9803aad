/*
 * Runs a frame callback from a coroutine that sleeps from one deadline to the next. Each start()
 * makes its own cancellation source, which stop() or the end of the task scope cancels; m_frames
 * doubles as the running flag.
 */
#include "ui/widgets/AnimationFrames.h"

#include <QPointF>

#include <algorithm>

namespace glimmerdeck::ui {

AnimationFrames::AnimationFrames(std::shared_ptr<Clock> clock, std::function<void()> onFrame, Nanoseconds interval)
    : m_clock(clock ? std::move(clock) : Clock::system()), m_onFrame(std::move(onFrame)), m_interval(interval) {}

AnimationFrames::~AnimationFrames() { stop(); }

namespace {

QEasingCurve animationCubicBezier(QPointF first, QPointF second) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1, 1));
    return curve;
}

} // namespace

QEasingCurve AnimationFrames::easeInOut() { return animationCubicBezier(QPointF(0.42, 0), QPointF(0.58, 1)); }

QEasingCurve AnimationFrames::easeOut() { return animationCubicBezier(QPointF(0, 0), QPointF(0.58, 1)); }

void AnimationFrames::start(std::optional<Nanoseconds> end) {
    stop();
    m_frames = std::make_shared<CancellationSource>();
    m_scope.spawn([this, frames = m_frames, end](CancellationToken scopeToken) -> QCoro::Task<> {
        // The lambda shares ownership of the source, so it outlives the reset of m_frames in
        // stop().
        const CancellationRegistration linked = scopeToken.onCancel([frames] { frames->cancel(); });
        auto running = run(frames->token(), end);
        co_await std::move(running);
    });
}

void AnimationFrames::stop() {
    if (!m_frames) return;
    m_frames->cancel();
    m_frames.reset();
}

QCoro::Task<> AnimationFrames::run(CancellationToken token, std::optional<Nanoseconds> end) {
    Nanoseconds deadline = m_clock->continuousNow();
    while (!token.isCancelled() && (!end || deadline < *end)) {
        // With deadlines 16.667 ms apart, a wake-up at 105 for deadline 100 still aims at 116.667;
        // one at 200 goes on from 200.
        deadline = std::max(deadline + m_interval, m_clock->continuousNow());
        if (end) deadline = std::min(deadline, *end);
        try {
            auto sleeping = m_clock->sleepUntil(deadline, token);
            co_await std::move(sleeping);
        } catch (const CancellationError&) {
            co_return;
        }
        if (token.isCancelled()) co_return;
        // The last frame of a run with an end finds the frames stopped.
        if (end && deadline >= *end) m_frames.reset();
        // The callback may call stop() or start(): either the token is then cancelled or the
        // deadline has reached the end, so this loop finishes.
        if (m_onFrame) m_onFrame();
    }
}

} // namespace glimmerdeck::ui
