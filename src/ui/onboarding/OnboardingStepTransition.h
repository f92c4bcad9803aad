#pragma once

#include "core/Clock.h"
#include "ui/widgets/AnimationFrames.h"

#include <QPixmap>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// The first run's change of step, painted over the step area: the step that goes slides out to the
// leading edge as the new one slides in from the trailing edge (the other way round when going back),
// both fading, eased in and out over `duration`. The new step is already in place underneath, so the
// overlay only has to go away at the end. Frames are sleeps on the injected clock. Main thread only.
class OnboardingStepTransition final : public QWidget {
    Q_OBJECT

public:
    static constexpr Nanoseconds duration = std::chrono::milliseconds(250);

    OnboardingStepTransition(std::shared_ptr<Clock> clock, QWidget* parent);
    ~OnboardingStepTransition() override;

    // Covers the parent and runs from the start (replacing a running change).
    void start(QPixmap outgoing, QPixmap incoming, bool backwards);
    // Ends at once: the overlay hides.
    void finish();
    bool isRunning() const { return m_start.has_value(); }
    // 0 to 1, eased; 1 when not running.
    double progress() const;

Q_SIGNALS:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();

    const std::shared_ptr<Clock> m_clock;
    QPixmap m_outgoing;
    QPixmap m_incoming;
    bool m_backwards = false;
    std::optional<Nanoseconds> m_start;
    AnimationFrames m_frames; // last: its frames go before the state they touch
};

} // namespace glimmerdeck::ui
