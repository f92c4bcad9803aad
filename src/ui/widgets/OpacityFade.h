#pragma once

#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

#include <optional>

class QGraphicsOpacityEffect;
class QWidget;

namespace glimmerdeck::ui {

// Shows and hides one widget with a fade of `duration`, eased in and out, on the shared pulse's
// frames (so on the injected clock). Without a pulse, or with reduce motion on, every change is
// immediate. The target carries an opacity effect only while it fades. Main thread only.
class OpacityFade final : public QObject {
    Q_OBJECT

public:
    OpacityFade(QWidget& target, Nanoseconds duration, QObject* parent = nullptr);
    ~OpacityFade() override;

    void setPulse(ScreenshotPlaceholderPulse* pulse);
    // Shows the target and fades it in from where it stands (from nothing when it was hidden).
    void fadeIn();
    // Fades the target out and hides it at the end.
    void fadeOut();
    // The target's content changed: it fades in again from nothing.
    void refadeIn();

    // Whether the target is meant to be shown, also while it still fades out.
    bool isShown() const { return m_shown; }
    bool isFading() const { return m_start.has_value(); }
    double opacity() const;

private:
    void start(double from, double to);
    void advance();
    void finish();
    bool animates() const;

    QWidget& m_target;
    const Nanoseconds m_duration;
    const QEasingCurve m_easing{QEasingCurve::InOutQuad};
    QPointer<ScreenshotPlaceholderPulse> m_pulse;
    ScreenshotPlaceholderPulse::Subscription m_frames;
    QPointer<QGraphicsOpacityEffect> m_effect;
    bool m_shown = false;
    double m_from = 1;
    double m_to = 1;
    std::optional<Nanoseconds> m_start;
};

} // namespace glimmerdeck::ui
