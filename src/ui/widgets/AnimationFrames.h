#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/TaskScope.h"

#include <QCoroTask>
#include <QEasingCurve>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// The frames of one animation: sleeps on the injected clock at a fixed interval, on a grid of deadlines
// from the start, so that a late wake-up does not push every later frame back; after a stall the grid
// starts again from now rather than catching up frame by frame. Each frame calls `onFrame`; a run with
// an end stops by itself once its last frame, on the end, has been called. Main thread only; it must be
// the last member of its owner, so that its frames go before the state they touch.
class AnimationFrames {
public:
    static constexpr Nanoseconds defaultInterval = std::chrono::microseconds(16'667);

    AnimationFrames(std::shared_ptr<Clock> clock, std::function<void()> onFrame, Nanoseconds interval = defaultInterval);
    ~AnimationFrames();
    AnimationFrames(const AnimationFrames&) = delete;
    AnimationFrames& operator=(const AnimationFrames&) = delete;

    // Starts a new run (stopping the one running): until stop(), or until `end` on the continuous clock.
    void start(std::optional<Nanoseconds> end = std::nullopt);
    void stop();
    bool isRunning() const { return m_frames != nullptr; }

    // The window's two timing curves: ease in and out, a cubic Bézier through (0.42, 0) and (0.58, 1);
    // ease out, through (0, 0) and (0.58, 1).
    static QEasingCurve easeInOut();
    static QEasingCurve easeOut();

private:
    QCoro::Task<> run(CancellationToken token, std::optional<Nanoseconds> end);

    const std::shared_ptr<Clock> m_clock;
    const std::function<void()> m_onFrame;
    const Nanoseconds m_interval;
    std::shared_ptr<CancellationSource> m_frames;
    TaskScope m_scope; // last: the frame task goes before the state it touches
};

} // namespace glimmerdeck::ui
