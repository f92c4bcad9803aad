#pragma once

#include "library/ScreenshotSource.h"
#include "ui/images/ScreenshotThumbnailLoaderRelease.h"
#include "ui/widgets/HoverTransition.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QAbstractButton>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

class ScreenshotDragProvider;

// One tile of the related screenshots in the detail inspector: a fixed-size rounded thumbnail of
// another screenshot that opens it when clicked and drags it out of the app as its file. It loads
// its own thumbnail through the shared thumbnail loader: the cached image first (any size, at once,
// then one covering the tile's pixels), otherwise a load at the tile's pixel size whose result goes
// back into the cache; it shows the loading placeholder meanwhile and a plain surface for a
// screenshot that has no image. Shown it loads; hidden it stops and gives its image back (the cache
// keeps it). Hover draws an accent border and zooms the picture a little, eased on the shared pulse
// (immediate with reduce motion on). Main thread only.
class RelatedThumbnailView final : public QAbstractButton {
    Q_OBJECT

public:
    struct Dependencies {
        ScreenshotThumbnailLoader::Dependencies loader;        // the cache, the load and the clock
        std::shared_ptr<const ScreenshotDragProvider> drags; // none: the tile is not dragged
        ScreenshotPlaceholderPulse* pulse = nullptr;          // none: nothing moves
        std::function<double()> backingScale;                // empty: the focused window's or main screen's
        QString photosLibraryName;                            // as the spoken description names the photo library
    };

    static constexpr double cornerRadius = 6;
    static constexpr double hoveredZoom = 1.05;
    static constexpr double restingBorderWidth = 0.5;
    static constexpr double hoveredBorderWidth = 2;
    static constexpr double minimumPixelSide = 160;

    RelatedThumbnailView(Dependencies dependencies, QSize size, QWidget* parent = nullptr);
    ~RelatedThumbnailView() override;

    // The screenshot at `position` (from 1) of the `total` related ones; another screenshot starts over.
    void setAsset(const library::ScreenshotSource& asset, int position, int total);
    const std::optional<library::ScreenshotSource>& asset() const { return m_asset; }

    // The pixels a tile of `size` points asks for at `scale` (at least 1): the size times the scale,
    // rounded up, its longer side raised to 160 when shorter; 160 × 160 for an empty tile.
    static QSizeF targetPixelSize(QSizeF size, double scale);
    // This tile's request now: its scale is the larger of its screen's and the backing scale.
    QSizeF targetPixelSize() const;

    const BrowseImagePhase& phase() const { return m_loader->phase(); }
    const ScreenshotThumbnailLoader& loader() const { return *m_loader; }
    const HoverTransition& hover() const { return m_hover; }
    bool isHovered() const { return m_hover.isHovered(); }
    // Where the picture is drawn now, in the tile, zoom included; empty without an image.
    QRectF imageRect() const;
    double borderWidth() const { return m_hover.interpolate(restingBorderWidth, hoveredBorderWidth); }
    // The loading placeholder's pulse phase now; 0 in the other phases.
    double placeholderPhase() const;

    QSize sizeHint() const override { return m_size; }

Q_SIGNALS:
    // The tile was clicked (after its log line).
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void bindLoader();
    void updateFrames();
    void phaseChanged();
    void startDrag();

    const QSize m_size;
    const std::shared_ptr<const ScreenshotDragProvider> m_drags;
    const QPointer<ScreenshotPlaceholderPulse> m_pulse;
    const std::function<double()> m_backingScale;
    const QString m_photosLibraryName;
    std::optional<library::ScreenshotSource> m_asset;
    std::optional<QPoint> m_pressPosition;
    // Between a show and a hide event; a top-level tile still reads as visible while it is hidden.
    bool m_onScreen = false;
    HoverTransition m_hover;
    ScreenshotPlaceholderPulse::Subscription m_frames;
    ReleasedScreenshotThumbnailLoader m_loader;
};

} // namespace glimmerdeck::ui
