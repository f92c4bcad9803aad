#pragma once

#include "core/Clock.h"
#include "ui/widgets/AnimationFrames.h"

#include <QEasingCurve>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// The one breathing animation of every loading placeholder. A placeholder keeps the time at which it
// started animating and asks phase() while it paints; views that show animating placeholders hold a
// Subscription and repaint on frameAdvanced(). Each placeholder stays still for armingDelay, so one
// replaced by its image within that time never pulses, then swings 0 → 1 → 0 with an ease in and out,
// swingDuration each way, from its own start. With reduce motion on every phase is 0 and no frame runs.
//
// Main thread only. Frames are sleeps on the injected clock, and run only while a subscription is
// held and motion is allowed.
class ScreenshotPlaceholderPulse final : public QObject {
    Q_OBJECT

public:
    static constexpr Nanoseconds armingDelay = std::chrono::milliseconds(180);
    static constexpr Nanoseconds swingDuration = std::chrono::milliseconds(900);
    static constexpr Nanoseconds frameInterval = AnimationFrames::defaultInterval;

    // Keeps frames coming while held; move-only, and never outlives its pulse.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();
        explicit operator bool() const { return m_pulse != nullptr; }

    private:
        friend class ScreenshotPlaceholderPulse;
        explicit Subscription(ScreenshotPlaceholderPulse* pulse) : m_pulse(pulse) {}
        ScreenshotPlaceholderPulse* m_pulse = nullptr;
    };

    explicit ScreenshotPlaceholderPulse(std::shared_ptr<Clock> clock, bool reducesMotion = false,
                                        QObject* parent = nullptr);
    ~ScreenshotPlaceholderPulse() override;

    // The app's reduce-motion preference; views read it when they animate anything else.
    bool reducesMotion() const { return m_reducesMotion; }
    void setReducesMotion(bool reducesMotion);

    // Now on the continuous clock: what a placeholder records when it starts animating.
    Nanoseconds now() const { return m_clock->continuousNow(); }
    // φ, from 0 to 1, of a placeholder animating since `animatingSince`; 0 when it is not animating.
    double phase(std::optional<Nanoseconds> animatingSince) const;

    [[nodiscard]] Subscription subscribe();
    int subscriberCount() const { return m_subscribers; }

Q_SIGNALS:
    void frameAdvanced();
    void reducesMotionChanged(bool reducesMotion);

private:
    void updateFrames();

    const std::shared_ptr<Clock> m_clock;
    const QEasingCurve m_easing;
    bool m_reducesMotion = false;
    int m_subscribers = 0;
    AnimationFrames m_frames; // last: its frames go before the state they touch
};

} // namespace glimmerdeck::ui
