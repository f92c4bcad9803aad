/*
 * Fades one widget through a temporary opacity effect. m_shown holds the intent and is set before
 * start(), because start() may end at once in finish(), which turns that intent into the widget's
 * visibility. Otherwise start() records both ends and the time, and advance() moves the opacity on
 * the pulse's frames until finish() removes the effect.
 */
#include "ui/widgets/OpacityFade.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

#include <algorithm>

namespace glimmerdeck::ui {

// isVisibleTo() the parent tells whether the target itself is hidden, even while the window is not
// on screen yet.
OpacityFade::OpacityFade(QWidget& target, Nanoseconds duration, QObject* parent)
    : QObject(parent), m_target(target), m_duration(duration), m_shown(target.isVisibleTo(target.parentWidget())) {}

OpacityFade::~OpacityFade() = default;

void OpacityFade::setPulse(ScreenshotPlaceholderPulse* pulse) {
    if (m_pulse == pulse) return;
    finish();
    if (m_pulse) m_pulse->disconnect(this);
    m_pulse = pulse;
    if (m_pulse) {
        connect(m_pulse, &ScreenshotPlaceholderPulse::frameAdvanced, this, &OpacityFade::advance);
        // Reduce motion turned on halfway ends the fade where it was going.
        connect(m_pulse, &ScreenshotPlaceholderPulse::reducesMotionChanged, this, [this](bool reduces) {
            if (reduces) finish();
        });
    }
}

bool OpacityFade::animates() const { return m_pulse && !m_pulse->reducesMotion(); }

double OpacityFade::opacity() const {
    if (m_effect) return m_effect->opacity();
    return m_target.isVisibleTo(m_target.parentWidget()) ? 1.0 : 0.0;
}

void OpacityFade::fadeIn() {
    // A call during a running fade in starts over from the opacity reached, with the full duration
    // ahead.
    if (m_shown && !isFading()) return;
    m_shown = true;
    start(m_target.isVisibleTo(m_target.parentWidget()) ? opacity() : 0.0, 1.0);
}

void OpacityFade::fadeOut() {
    if (!m_shown) return;
    m_shown = false;
    start(opacity(), 0.0);
}

void OpacityFade::refadeIn() {
    if (!m_shown) return;
    start(0.0, 1.0);
}

void OpacityFade::start(double from, double to) {
    m_from = from;
    m_to = to;
    if (!animates()) {
        finish();
        return;
    }
    // The QPointer reads null once finish() has deleted the effect, so the next fade makes a new
    // one, while a fade that reverses a running one reuses it.
    if (!m_effect) {
        m_effect = new QGraphicsOpacityEffect(&m_target);
        m_target.setGraphicsEffect(m_effect);
    }
    m_effect->setOpacity(from);
    m_target.show();
    m_start = m_pulse->now();
    if (!m_frames) m_frames = m_pulse->subscribe();
}

void OpacityFade::advance() {
    if (!m_start || !m_pulse) return;
    const double progress = double((m_pulse->now() - *m_start).count()) / double(m_duration.count());
    if (progress >= 1) {
        finish();
        return;
    }
    // Fading out from 0.5, half the duration eases to 0.5 and gives 0.5 + (0 - 0.5) * 0.5 = 0.25.
    m_effect->setOpacity(m_from + (m_to - m_from) * m_easing.valueForProgress(std::max(progress, 0.0)));
}

void OpacityFade::finish() {
    m_start.reset();
    m_frames = {};
    // Deleting the effect takes it off the widget.
    if (m_effect) delete m_effect;
    m_target.setVisible(m_shown);
}

} // namespace glimmerdeck::ui
