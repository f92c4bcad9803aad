#pragma once

#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace glimmerdeck::ui {

class ScreenshotImageView;

// The image area of the detail sheet. It shows, by the first that holds: the full image, else the
// image of the same screenshot that was at hand before it (a thumbnail), else the failure message
// once loading failed, else the loading placeholder. A failed load with either image present
// changes nothing shown. The message and the placeholder fill the area on the window colour; an image
// is fitted and centred with the rest left to what is behind the section. The placeholder pulses on
// the shared pulse while it is shown. Main thread only; it takes its inputs from the sheet.
class DetailImageSection final : public QWidget {
    Q_OBJECT

public:
    enum class Content { image, preloadedImage, failure, loading };

    static constexpr double stackSpacing = 8;
    static constexpr double placeholderMinimumHeight = 220;
    static constexpr double placeholderMaximumHeight = 260;

    explicit DetailImageSection(QWidget* parent = nullptr);
    ~DetailImageSection() override;

    // A null image is none.
    void setImage(const QImage& image);
    void setPreloadedImage(const QImage& image);
    void setDidFailToLoadImage(bool failed);
    void setPulse(ScreenshotPlaceholderPulse* pulse);

    Content content() const;
    const ScreenshotImageView& imageView() const { return *m_imageView; }
    // The headline and the line under it of the message or the placeholder; empty with an image.
    QString title() const;
    QString subtitle() const;
    // Where the loading placeholder's surface goes at the current size; empty in the other contents.
    QRectF placeholderRect() const;
    // The surface's pulse phase now; 0 unless the placeholder is shown and animating.
    double placeholderPhase() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct MessageLayout {
        QRectF surface; // empty for the failure message
        QRectF title;
        QRectF subtitle;
    };
    MessageLayout messageLayout() const;
    QFont titleFont() const;
    QFont subtitleFont() const;
    void refresh();
    void updateFrames();

    ScreenshotImageView* const m_imageView;
    QImage m_image;
    QImage m_preloadedImage;
    bool m_didFailToLoadImage = false;
    std::optional<Content> m_shown;
    QPointer<ScreenshotPlaceholderPulse> m_pulse;
    ScreenshotPlaceholderPulse::Subscription m_frames;
    std::optional<Nanoseconds> m_loadingSince;
};

} // namespace glimmerdeck::ui
