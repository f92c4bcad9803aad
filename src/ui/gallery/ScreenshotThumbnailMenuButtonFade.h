#pragma once

#include "core/Clock.h"
#include "ui/widgets/AnimationFrames.h"

#include <QEasingCurve>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace glimmerdeck::ui {

class GalleryGridScrollView;

// The opacity of the gallery cells' menu buttons: the hovered cell's button fades in and the one the
// pointer left fades out, each from wherever it stood, over `duration` with an ease out; with reduce
// motion on they show and hide at once. The cell painter asks opacity() as it paints; while a fade runs
// each frame (a sleep on the injected clock) asks for a repaint of the cells that fade, and no frame
// runs otherwise. Main thread only.
class ScreenshotThumbnailMenuButtonFade final : public QObject {
    Q_OBJECT

public:
    static constexpr Nanoseconds duration = std::chrono::milliseconds(200);
    static constexpr Nanoseconds frameInterval = AnimationFrames::defaultInterval;

    // `reducesMotion` is read at each change of the hovered cell (empty: motion allowed).
    ScreenshotThumbnailMenuButtonFade(std::shared_ptr<Clock> clock, std::function<bool()> reducesMotion,
                                      QObject* parent = nullptr);
    ~ScreenshotThumbnailMenuButtonFade() override;

    // Follows `grid`'s hovered cell and repaints its cells as they fade; the grid must outlive this.
    void follow(GalleryGridScrollView& grid);

    // The cell of `itemID` is now the hovered one (empty: none is).
    void setHoveredItem(const QString& itemID);
    // 0 (hidden) to 1 (shown) for the button of `itemID`'s cell, now.
    double opacity(const QString& itemID) const;
    bool isFading() const { return m_frames.isRunning(); }

Q_SIGNALS:
    void itemNeedsRepaint(const QString& itemID);

private:
    struct Fade {
        double from = 0;
        double to = 0;
        Nanoseconds start{0};
    };
    double opacity(const Fade& fade, Nanoseconds now) const;
    void fadeTo(const QString& itemID, double target, Nanoseconds now, bool animated);
    void updateFrames();
    void frameAdvanced();

    const std::shared_ptr<Clock> m_clock;
    const std::function<bool()> m_reducesMotion;
    const QEasingCurve m_easing;
    QString m_hovered;
    // Buttons that show or are fading; one missing is hidden.
    QHash<QString, Fade> m_fades;
    AnimationFrames m_frames; // last: its frames go before the state they touch
};

} // namespace glimmerdeck::ui
