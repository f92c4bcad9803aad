#pragma once

#include "ui/gallery/CellPictureCopy.h"
#include "ui/gallery/GalleryGridCellPainter.h"
#include "ui/images/BrowseImagePhase.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "ui/images/ScreenshotLookup.h"

#include <QRectF>
#include <QString>

#include <functional>

namespace glimmerdeck::ui {

// The gallery's screenshot cell: the thumbnail on a rounded surface (cropped to the frame, top edge
// kept, never stretched), the breathing placeholder while it loads, a plain surface when there is none
// to be had; a dark overlay with a badge over a screenshot hidden from the library, the selection ring,
// and the actions button in the top-trailing corner at the opacity its fade gives. The button has its
// own hit test, so a press there opens the menu instead of the screenshot. Everything a cell needs
// comes from the closures below and from the cell's controller; the painter keeps nothing per cell (a
// controller's copies of the cell's surface are the controller's).
// Main thread, never decodes.
class ScreenshotThumbnailCellPainter final : public GalleryGridCellPainter {
public:
    // What the cell's picture is now.
    struct Face {
        BrowseImagePhase phase = BrowseImagePhase::loading();
        double placeholderPhase = 0; // the pulse of a loading placeholder, 0 to 1
        // Where the surface (the picture, the placeholder at rest or the plain fill, with the border) is
        // kept between paints; none: drawn each time.
        CellPictureCopy* pictureCopy = nullptr;
        CellPictureCopy* pulsePeakCopy = nullptr; // the placeholder at the pulse's peak; none: drawn each frame
    };

    struct Dependencies {
        // Empty: what the cell's ScreenshotThumbnailCellController shows (loading without one).
        std::function<Face(const GalleryGridCellPaint& cell)> faceFor;
        std::function<bool(const QString& id)> isSelected; // empty: none is
        std::function<bool(const QString& id)> isHidden;   // empty: none is
        // 0 to 1; empty: shown while the cell is hovered, hidden otherwise.
        std::function<double(const QString& id)> menuButtonOpacity;
        // For the spoken descriptions: the screenshot of an id, how many the grid lists, and the name of
        // the photo library's folder.
        ScreenshotLookup screenshotFor;
        std::function<int()> itemCount;
        QString photosLibraryName = platform::PhotoLibraryFolder(platform::PhotoLibraryFolder::defaultPath()).name();
    };

    static constexpr double cornerRadius = 8;
    static constexpr double borderWidth = 1;
    static constexpr double selectionRingWidth = 3;
    static constexpr double menuButtonSide = 24;
    static constexpr double menuButtonInset = 8;
    static constexpr double badgeInset = 8;

    explicit ScreenshotThumbnailCellPainter(Dependencies dependencies);

    void paintCell(QPainter& painter, const GalleryGridCellPaint& cell) const override;
    // "Open " and the screenshot's spoken description.
    QString accessibleName(const GalleryGridRenderedItem& item) const override;
    // "Hidden" or "Visible".
    QString accessibleValue(const GalleryGridRenderedItem& item) const override;
    // Whether the selection holds the screenshot (its ring shows).
    bool accessibleSelected(const GalleryGridRenderedItem& item) const override;
    // The actions button (whether it shows or not: it is laid out while transparent).
    std::optional<GalleryGridCellRegion> hitRegion(const QRectF& frame, const QPointF& point) const override;
    // "More Actions" for the actions button.
    QString regionToolTip(GalleryGridCellRegion region) const override;

    // "Actions for " and the screenshot's spoken description: the actions button's name.
    QString menuButtonAccessibleName(const GalleryGridRenderedItem& item) const;
    // The screenshot's spoken description at its place in the grid; empty when the lookup has none.
    QString description(const GalleryGridRenderedItem& item) const;

    // Where the actions button sits in a cell's frame.
    static QRectF menuButtonRect(const QRectF& frame);
    // The part of an image the surface shows: the frame's aspect ratio, the width centred and the top
    // edge kept, so a tall screenshot loses its bottom and a wide one both sides equally.
    static QRectF sourceRect(const QSizeF& imageSize, const QSizeF& frameSize);

private:
    Face faceFor(const GalleryGridCellPaint& cell) const;
    void paintSurface(QPainter& painter, const GalleryGridCellPaint& cell) const;
    static void paintSurfaceFace(QPainter& painter, const QRectF& frame, const QPalette& palette, bool loading,
                                 const QImage& image, double pulse);
    static void paintHiddenOverlay(QPainter& painter, const QRectF& frame);
    static void paintSelectionRing(QPainter& painter, const QRectF& frame, const QPalette& palette);
    static void paintMenuButton(QPainter& painter, const QRectF& frame, const QPalette& palette, double opacity);

    Dependencies m_dependencies;
};

} // namespace glimmerdeck::ui
