#pragma once

#include "core/Clock.h"
#include "ui/widgets/AnimationFrames.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// What the empty gallery shows while a drag of files hovers over it: a painted document symbol with
// a downward arrow above "Drop Screenshots or Folders Here", both in the accent colour (the palette's
// highlight), centred. When the hover starts or ends the symbol eases in or out over
// transitionDuration; with reduce motion it changes at once and no frame runs. The symbol is the
// accessible child "Drop target".
//
// Main thread only. Frames are sleeps on the injected clock, running only during a transition.
class GalleryDropPrompt final : public QWidget {
    Q_OBJECT

public:
    static constexpr Nanoseconds transitionDuration = std::chrono::milliseconds(200);
    static constexpr Nanoseconds frameInterval = AnimationFrames::defaultInterval;
    static const QString promptText;
    static const QString symbolAccessibleName;

    explicit GalleryDropPrompt(std::shared_ptr<Clock> clock, QWidget* parent = nullptr);
    ~GalleryDropPrompt() override;

    void setTargeted(bool targeted);
    bool isTargeted() const { return m_targeted; }
    void setReducesMotion(bool reducesMotion);
    bool reducesMotion() const { return m_reducesMotion; }

    // How far the symbol is shown, 0 to 1, eased: 1 once a hover's transition has ended.
    double symbolProgress() const;
    bool isAnimating() const { return m_frames.isRunning(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Symbol;

    void placeSymbol();
    double linearProgress() const;
    void frameAdvanced();

    const std::shared_ptr<Clock> m_clock;
    Symbol* m_symbol = nullptr;
    bool m_targeted = false;
    bool m_reducesMotion = false;
    // The transition under way: where it started from and when.
    double m_fromProgress = 0;
    std::optional<Nanoseconds> m_transitionStart;
    AnimationFrames m_frames; // last: its frames go before the state they touch
};

} // namespace glimmerdeck::ui
