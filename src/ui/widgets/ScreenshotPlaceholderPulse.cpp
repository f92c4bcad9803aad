/*
 * Counts the subscriptions held and runs the frames while that count is above zero and motion is
 * allowed. subscribe(), a released subscription and setReducesMotion() all end in updateFrames(),
 * which starts or stops the frames only when the wanted state differs from the running one.
 * phase() is separate from this: it derives its value from the clock alone.
 */
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace glimmerdeck::ui {

// The source is left empty, so one subscription is counted off once, however often it moves.
ScreenshotPlaceholderPulse::Subscription::Subscription(Subscription&& other) noexcept
    : m_pulse(std::exchange(other.m_pulse, nullptr)) {}

ScreenshotPlaceholderPulse::Subscription&
ScreenshotPlaceholderPulse::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The old subscription moves into a local and is counted off at the end of this block,
        // after the new one is in place. Replacing one subscription with another on the same pulse
        // therefore does not stop the frames in between.
        Subscription released(std::move(*this));
        m_pulse = std::exchange(other.m_pulse, nullptr);
    }
    return *this;
}

ScreenshotPlaceholderPulse::Subscription::~Subscription() {
    if (!m_pulse) return;
    --m_pulse->m_subscribers;
    m_pulse->updateFrames();
}

// The `clock` parameter may be moved from here, so the frames are built from m_clock, which is
// declared before them.
ScreenshotPlaceholderPulse::ScreenshotPlaceholderPulse(std::shared_ptr<Clock> clock, bool reducesMotion, QObject* parent)
    : QObject(parent),
      m_clock(clock ? std::move(clock) : Clock::system()),
      m_easing(AnimationFrames::easeInOut()),
      m_reducesMotion(reducesMotion),
      m_frames(m_clock, [this] { Q_EMIT frameAdvanced(); }) {}

ScreenshotPlaceholderPulse::~ScreenshotPlaceholderPulse() = default;

void ScreenshotPlaceholderPulse::setReducesMotion(bool reducesMotion) {
    if (reducesMotion == m_reducesMotion) return;
    m_reducesMotion = reducesMotion;
    updateFrames();
    Q_EMIT reducesMotionChanged(reducesMotion);
}

double ScreenshotPlaceholderPulse::phase(std::optional<Nanoseconds> animatingSince) const {
    if (!animatingSince || m_reducesMotion) return 0;
    const Nanoseconds sinceArmed = now() - *animatingSince - armingDelay;
    if (sinceArmed < Nanoseconds(0)) return 0;
    // At 1305 ms after the start, 1125 ms have run since arming: one whole swing and 225 ms of the
    // next. That is progress 0.25 on an odd swing, so 0.75 goes into the easing.
    const auto swings = std::lldiv(sinceArmed.count(), swingDuration.count());
    const double progress = double(swings.rem) / double(swingDuration.count());
    // Odd swings run back from 1 to 0.
    return m_easing.valueForProgress(swings.quot % 2 == 0 ? progress : 1 - progress);
}

ScreenshotPlaceholderPulse::Subscription ScreenshotPlaceholderPulse::subscribe() {
    ++m_subscribers;
    updateFrames();
    return Subscription(this);
}

void ScreenshotPlaceholderPulse::updateFrames() {
    const bool wanted = m_subscribers > 0 && !m_reducesMotion;
    if (wanted == m_frames.isRunning()) return;
    if (wanted) {
        m_frames.start();
    } else {
        m_frames.stop();
    }
}

} // namespace glimmerdeck::ui
