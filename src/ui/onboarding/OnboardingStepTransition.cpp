/*
 * Cross-fades two pixmaps over the parent widget while m_start holds a start time; an empty
 * m_start means idle, and the code here tests it before using it. start() stores the pictures and
 * sets the frames going, and each frame calls advance(), which repaints until `duration` has
 * passed and then calls finish().
 */
#include "ui/onboarding/OnboardingStepTransition.h"

#include <QPainter>

#include <algorithm>

namespace glimmerdeck::ui {

OnboardingStepTransition::OnboardingStepTransition(std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_clock(std::move(clock)), m_frames(m_clock, [this] { advance(); }) {
    setObjectName(QStringLiteral("onboardingStepTransition"));
    // A picture of what is underneath: clicks reach the new step at once.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

OnboardingStepTransition::~OnboardingStepTransition() = default;

void OnboardingStepTransition::start(QPixmap outgoing, QPixmap incoming, bool backwards) {
    m_outgoing = std::move(outgoing);
    m_incoming = std::move(incoming);
    m_backwards = backwards;
    m_start = m_clock->continuousNow();
    if (parentWidget()) setGeometry(parentWidget()->rect());
    raise();
    show();
    m_frames.start(*m_start + duration);
    update();
}

void OnboardingStepTransition::finish() {
    if (!m_start) return;
    // Cleared before the signal, so a slot sees isRunning() false and a second finish() emits
    // nothing.
    m_start.reset();
    m_frames.stop();
    m_outgoing = {};
    m_incoming = {};
    hide();
    Q_EMIT finished();
}

double OnboardingStepTransition::progress() const {
    if (!m_start) return 1;
    // Fractional seconds keep the ratio's fraction: 125 ms of 250 gives 0.5. The clamp holds a
    // late frame at 1.
    const double elapsed = std::chrono::duration<double>(m_clock->continuousNow() - *m_start) /
                           std::chrono::duration<double>(duration);
    return AnimationFrames::easeInOut().valueForProgress(std::clamp(elapsed, 0.0, 1.0));
}

void OnboardingStepTransition::advance() {
    if (!m_start) return;
    if (m_clock->continuousNow() - *m_start >= duration) {
        finish();
        return;
    }
    update();
}

void OnboardingStepTransition::paintEvent(QPaintEvent*) {
    if (!m_start) return;
    const double p = progress();
    // Forward, the new step comes from the trailing edge; in a right-to-left window that is the left.
    const double trailing = layoutDirection() == Qt::RightToLeft ? -1 : 1;
    const double inFrom = (m_backwards ? -trailing : trailing) * width();
    QPainter painter(this);
    // Hides the new step underneath, which would otherwise show through the half-faded pictures.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(1 - p);
    // The pictures stay one width apart: at width 400, forward and left to right, p = 0.25 puts
    // the old one at -100 and the new one at 300.
    painter.drawPixmap(QPointF(-inFrom * p, 0), m_outgoing);
    painter.setOpacity(p);
    painter.drawPixmap(QPointF(inFrom * (1 - p), 0), m_incoming);
}

} // namespace glimmerdeck::ui
