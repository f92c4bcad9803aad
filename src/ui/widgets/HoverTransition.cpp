/*
 * Turns hover changes into a progress value worked out from the pulse's clock whenever it is asked
 * for, so a frame stores nothing and only announces that the value moved. setHovered() records the
 * starting value and time and holds a frame subscription. advance() reports frames until the
 * duration has passed, then finish() clears both, and progress() rests on its target.
 */
#include "ui/widgets/HoverTransition.h"

#include "ui/widgets/AnimationFrames.h"

#include <algorithm>

namespace glimmerdeck::ui {

HoverTransition::HoverTransition(QObject* parent) : QObject(parent), m_easing(AnimationFrames::easeInOut()) {}

HoverTransition::~HoverTransition() = default;

void HoverTransition::setPulse(ScreenshotPlaceholderPulse* pulse) {
    if (m_pulse == pulse) return;
    // A start time read from one pulse's clock means nothing on another's, so a running transition
    // lands before the switch.
    finish();
    if (m_pulse) m_pulse->disconnect(this);
    m_pulse = pulse;
    if (!m_pulse) return;
    connect(m_pulse, &ScreenshotPlaceholderPulse::frameAdvanced, this, &HoverTransition::advance);
    // Reduce motion turned on halfway lands the highlight where it was going.
    connect(m_pulse, &ScreenshotPlaceholderPulse::reducesMotionChanged, this, [this](bool reduces) {
        if (reduces && isAnimating()) finish();
    });
}

bool HoverTransition::animates() const { return m_pulse && !m_pulse->reducesMotion(); }

double HoverTransition::progress() const {
    const double target = m_hovered ? 1 : 0;
    if (!m_start || !m_pulse) return target;
    const double elapsed = double((m_pulse->now() - *m_start).count()) / double(duration.count());
    if (elapsed >= 1) return target;
    return m_from + (target - m_from) * m_easing.valueForProgress(std::max(elapsed, 0.0));
}

void HoverTransition::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    // Read before m_hovered flips, because progress() aims at the current target. Leaving at 0.4
    // on the way in starts the way out at 0.4, without a jump.
    const double from = progress();
    m_hovered = hovered;
    if (!animates()) {
        finish();
        return;
    }
    m_from = from;
    m_start = m_pulse->now();
    if (!m_frames) m_frames = m_pulse->subscribe();
    Q_EMIT progressChanged();
}

void HoverTransition::reset() {
    if (!m_hovered && !isAnimating()) return;
    m_hovered = false;
    finish();
}

void HoverTransition::advance() {
    if (!m_start) return;
    if (m_pulse->now() - *m_start >= duration) {
        finish();
        return;
    }
    Q_EMIT progressChanged();
}

void HoverTransition::finish() {
    m_start.reset();
    m_frames = {};
    Q_EMIT progressChanged();
}

} // namespace glimmerdeck::ui
