/*
 * Draws a ring of fading spokes whose brightest one is worked out from the pulse's clock, not
 * counted, so missed frames never slow it down. A frame signal asks for a repaint only when that
 * spoke has changed since the last paint. updateFrames() holds the pulse subscription only while
 * the widget is visible and motion is allowed, and it has to run after each change to one of
 * these.
 */
#include "ui/widgets/ActivitySpinner.h"

#include "ui/widgets/LabelColors.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace glimmerdeck::ui {

ActivitySpinner::ActivitySpinner(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(smallSize, smallSize);
}

ActivitySpinner::~ActivitySpinner() = default;

void ActivitySpinner::setPulse(ScreenshotPlaceholderPulse* pulse) {
    if (m_pulse == pulse) return;
    // The old pulse's connections and subscription both go before the new pulse is stored, so that
    // updateFrames() subscribes afresh.
    if (m_pulse) m_pulse->disconnect(this);
    m_frames = {};
    m_pulse = pulse;
    if (m_pulse) {
        connect(m_pulse, &ScreenshotPlaceholderPulse::frameAdvanced, this, [this] {
            // Most frames leave the same spoke brightest: nothing to repaint then.
            if (leadingSpoke() != m_paintedSpoke) update();
        });
        connect(m_pulse, &ScreenshotPlaceholderPulse::reducesMotionChanged, this, [this] {
            updateFrames();
            update();
        });
    }
    updateFrames();
    update();
}

int ActivitySpinner::leadingSpoke() const {
    if (!m_pulse || m_pulse->reducesMotion()) return 0;
    // At 1.3 s, 1300 / 125 gives step 10, and 10 % 8 gives spoke 2.
    return static_cast<int>((m_pulse->now() / stepDuration) % spokeCount);
}

void ActivitySpinner::updateFrames() {
    const bool wanted = m_pulse && !m_pulse->reducesMotion() && isVisible();
    if (wanted && !m_frames) m_frames = m_pulse->subscribe();
    if (!wanted) m_frames = {};
}

void ActivitySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateFrames();
}

void ActivitySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateFrames();
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    m_paintedSpoke = leadingSpoke();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    QColor color = labelColors::primary(palette());
    for (int spoke = 0; spoke < spokeCount; ++spoke) {
        // The leading spoke is the strongest; the ones behind it fade out.
        const int behind = (m_paintedSpoke - spoke + spokeCount) % spokeCount;
        // Alpha falls from 0.85 at the leading spoke to 0.85 - 0.09 * 7 = 0.22 at the last, so
        // more spokes would need a smaller step.
        color.setAlphaF(static_cast<float>(0.85 - 0.09 * behind));
        QPen pen(color, side * 0.11);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Spoke 0 points straight up, and as y grows downwards the later ones follow clockwise.
        const double angle = 2 * std::numbers::pi * spoke / spokeCount - std::numbers::pi / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(direction * side * 0.22, direction * side * 0.42);
    }
}

} // namespace glimmerdeck::ui
