#pragma once

#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

namespace glimmerdeck::ui {

// How far a hover highlight has come: 0 for the resting look, 1 for the hovered one. Each change of
// the hover eases in and out over `duration` from wherever the highlight stood, on the shared pulse's
// frames (so on the injected clock). Without a pulse, or with reduce motion on, every change is
// immediate. Main thread only.
class HoverTransition final : public QObject {
    Q_OBJECT

public:
    static constexpr Nanoseconds duration = std::chrono::milliseconds(150);

    explicit HoverTransition(QObject* parent = nullptr);
    ~HoverTransition() override;

    void setPulse(ScreenshotPlaceholderPulse* pulse);
    void setHovered(bool hovered);
    bool isHovered() const { return m_hovered; }
    // Back to rest at once: what a view that leaves the screen does, with nothing left to animate.
    void reset();

    double progress() const;
    bool isAnimating() const { return m_start.has_value(); }
    // The value between `resting` and `hovered` at the current progress.
    double interpolate(double resting, double hovered) const { return resting + (hovered - resting) * progress(); }

Q_SIGNALS:
    // Each frame of a transition and each immediate change.
    void progressChanged();

private:
    void advance();
    void finish();
    bool animates() const;

    const QEasingCurve m_easing;
    QPointer<ScreenshotPlaceholderPulse> m_pulse;
    ScreenshotPlaceholderPulse::Subscription m_frames;
    bool m_hovered = false;
    double m_from = 0;
    std::optional<Nanoseconds> m_start;
};

} // namespace glimmerdeck::ui
