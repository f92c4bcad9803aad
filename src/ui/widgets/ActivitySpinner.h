#pragma once

#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QPointer>
#include <QWidget>

namespace glimmerdeck::ui {

// A small indeterminate progress indicator: eight spokes whose brightest one steps round once a
// second. Its frames come from the shared pulse (so from the injected clock) and run only while it
// is shown; without a pulse, or with reduce motion on, it stands still.
class ActivitySpinner final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spokeCount = 8;
    static constexpr Nanoseconds stepDuration = std::chrono::milliseconds(125);
    static constexpr int smallSize = 16;

    explicit ActivitySpinner(QWidget* parent = nullptr);
    ~ActivitySpinner() override;

    void setPulse(ScreenshotPlaceholderPulse* pulse);
    // The spoke drawn brightest now: 0 while still.
    int leadingSpoke() const;
    bool isAnimating() const { return static_cast<bool>(m_frames); }

    QSize sizeHint() const override { return {smallSize, smallSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateFrames();

    QPointer<ScreenshotPlaceholderPulse> m_pulse;
    ScreenshotPlaceholderPulse::Subscription m_frames;
    int m_paintedSpoke = -1;
};

} // namespace glimmerdeck::ui
