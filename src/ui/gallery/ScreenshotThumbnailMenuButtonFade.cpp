/*
 * Works out how visible each cell's menu button is from a start value, an end value and a start
 * time, so an opacity is computed on request and not stepped by frames. A hover change starts one
 * fade out and one fade in, then decides whether frames need to run. Each frame announces the
 * cells still moving, drops or settles the fades that have ended, and makes the same decision
 * again.
 */
#include "ui/gallery/ScreenshotThumbnailMenuButtonFade.h"

#include "ui/gallery/GalleryGridScrollView.h"

#include <algorithm>

namespace glimmerdeck::ui {

// The frames take `m_clock`, not the parameter, which may be null or already moved from; this
// relies on `m_clock` being declared before `m_frames`.
ScreenshotThumbnailMenuButtonFade::ScreenshotThumbnailMenuButtonFade(std::shared_ptr<Clock> clock,
                                                                     std::function<bool()> reducesMotion, QObject* parent)
    : QObject(parent),
      m_clock(clock ? std::move(clock) : Clock::system()),
      m_reducesMotion(std::move(reducesMotion)),
      m_easing(AnimationFrames::easeOut()),
      m_frames(m_clock, [this] { frameAdvanced(); }) {}

ScreenshotThumbnailMenuButtonFade::~ScreenshotThumbnailMenuButtonFade() = default;

void ScreenshotThumbnailMenuButtonFade::follow(GalleryGridScrollView& grid) {
    connect(&grid, &GalleryGridScrollView::hoveredItemChanged, this, &ScreenshotThumbnailMenuButtonFade::setHoveredItem);
    connect(this, &ScreenshotThumbnailMenuButtonFade::itemNeedsRepaint, &grid, &GalleryGridScrollView::repaintItem);
}

void ScreenshotThumbnailMenuButtonFade::setHoveredItem(const QString& itemID) {
    if (itemID == m_hovered) return;
    // One clock reading serves both fades, so the two buttons cross over in step.
    const Nanoseconds now = m_clock->continuousNow();
    const bool animated = !(m_reducesMotion && m_reducesMotion());
    if (!m_hovered.isEmpty()) fadeTo(m_hovered, 0, now, animated);
    m_hovered = itemID;
    if (!m_hovered.isEmpty()) fadeTo(m_hovered, 1, now, animated);
    updateFrames();
}

void ScreenshotThumbnailMenuButtonFade::fadeTo(const QString& itemID, double target, Nanoseconds now, bool animated) {
    const auto found = m_fades.constFind(itemID);
    // A fade that is interrupted continues from its present value: a button at 0.6 when the
    // pointer leaves gets {0.6, 0, now} and takes the full duration to reach 0, with no jump.
    const double current = found == m_fades.cend() ? 0 : opacity(*found, now);
    if (!animated || current == target) {
        if (target == 0) {
            m_fades.remove(itemID);
        } else {
            // Equal ends mark a button at rest, which the frames skip.
            m_fades.insert(itemID, Fade{target, target, now});
        }
    } else {
        m_fades.insert(itemID, Fade{current, target, now});
    }
    Q_EMIT itemNeedsRepaint(itemID);
}

double ScreenshotThumbnailMenuButtonFade::opacity(const QString& itemID) const {
    const auto found = m_fades.constFind(itemID);
    return found == m_fades.cend() ? 0 : opacity(*found, m_clock->continuousNow());
}

double ScreenshotThumbnailMenuButtonFade::opacity(const Fade& fade, Nanoseconds now) const {
    // Clamped at 0 so that a start later than `now` still gives `from`. With a 200 ms duration, 50
    // ms in is a progress of 0.25, which the easing then bends.
    const double progress = std::max(double((now - fade.start).count()) / double(duration.count()), 0.0);
    if (progress >= 1) return fade.to;
    return fade.from + (fade.to - fade.from) * m_easing.valueForProgress(progress);
}

void ScreenshotThumbnailMenuButtonFade::updateFrames() {
    const Nanoseconds now = m_clock->continuousNow();
    const bool wanted = std::any_of(m_fades.cbegin(), m_fades.cend(),
                                    [&](const Fade& fade) { return fade.from != fade.to && now - fade.start < duration; });
    // Starts or stops only on a change, so a second hover during a fade leaves the running frames
    // alone.
    if (wanted == m_frames.isRunning()) return;
    if (wanted) {
        m_frames.start();
    } else {
        m_frames.stop();
    }
}

// Each frame repaints the buttons still fading and settles those that have arrived: a faded-out one
// is forgotten, and the frames stop once none moves.
void ScreenshotThumbnailMenuButtonFade::frameAdvanced() {
    const Nanoseconds now = m_clock->continuousNow();
    QStringList moved;
    for (auto fade = m_fades.begin(); fade != m_fades.end();) {
        if (fade->from == fade->to) {
            ++fade;
            continue;
        }
        // Noted before the fade is settled, so a button that has just arrived gets one last
        // repaint at its final value.
        moved << fade.key();
        if (now - fade->start < duration) {
            ++fade;
        } else if (fade->to == 0) {
            fade = m_fades.erase(fade);
        } else {
            fade->from = fade->to;
            ++fade;
        }
    }
    // Sent after the loop because a slot may call back and change `m_fades`, which would
    // invalidate the iterator.
    for (const QString& id : std::as_const(moved)) Q_EMIT itemNeedsRepaint(id);
    updateFrames();
}

} // namespace glimmerdeck::ui
