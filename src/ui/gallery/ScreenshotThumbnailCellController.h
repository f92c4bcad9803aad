#pragma once

#include "library/ScreenshotSource.h"
#include "ui/gallery/CellPictureCopy.h"
#include "ui/gallery/GalleryGridCellController.h"
#include "ui/gallery/GalleryGridPlaceholderCellPainter.h"
#include "ui/images/ScreenshotLookup.h"
#include "ui/images/ScreenshotThumbnailLoader.h"
#include "ui/images/ScreenshotThumbnailLoaderRelease.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QImage>
#include <QMetaObject>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// A gallery cell's thumbnail: the grid binds it to the screenshot of a cell near the viewport, and the
// loader takes the image from the cheapest good source and retries on its clock; every change of what
// the cell shows repaints it, and so does each frame of the shared pulse while the cell loads. Unbound it
// stops and gives its image back. Main thread only.
class ScreenshotThumbnailCellController final : public GalleryGridCellController {
public:
    // A file screenshot's first shown image told its width ÷ height; `currentIndex` is the cell's, in the
    // grid's current ids.
    using AspectRatioResolved =
        std::function<void(const library::ScreenshotSource& screenshot, int currentIndex, double aspectRatio)>;

    // `refreshVersion` is read at each bind: a new version loads the thumbnails again. Without a pulse
    // the loading placeholder stays still.
    ScreenshotThumbnailCellController(ScreenshotThumbnailLoader::Dependencies dependencies, ScreenshotLookup screenshotFor,
                                      std::function<qint64()> refreshVersion = {},
                                      ScreenshotPlaceholderPulse* pulse = nullptr,
                                      AspectRatioResolved aspectRatioResolved = {});
    ~ScreenshotThumbnailCellController() override;

    void bind(const GalleryGridCellBinding& binding, std::function<void()> requestRepaint) override;
    void unbind() override;
    // The library's table changed: a cell bound to an id it did not know yet looks it up again.
    void screenshotTableChanged();
    // The refresh version moved on: a bound cell binds again, which loads its thumbnail under the new
    // version; an unbound one reads it at its next bind.
    void refreshVersionChanged();

    const ScreenshotThumbnailLoader& loader() const { return *m_loader; }
    // The image a cell bound to `controller` shows; null while it loads, has none, or has no such controller.
    static QImage shownImage(const GalleryGridCellController* controller);
    // The pulse phase of the loading placeholder a cell bound to `controller` shows; 0 in any other phase.
    static double placeholderPhase(const GalleryGridCellController* controller);
    // Where the cell painter keeps the surface of a cell bound to `controller` between paints, and its
    // placeholder at the pulse's peak; none without such a controller. Emptied when the cell leaves or
    // its face changes.
    static CellPictureCopy* pictureCopy(const GalleryGridCellController* controller);
    static CellPictureCopy* pulsePeakCopy(const GalleryGridCellController* controller);
    // Loaders of controllers gone whose cancelled loads have not ended yet.
    static int releasingLoaderCount();
    // The plain cell painter's pictures over these controllers.
    static GalleryGridPlaceholderCellPainter::PictureLookup plainCellPictures();

private:
    void updatePulseSubscription();
    void pulseFrameAdvanced();

    ReleasedScreenshotThumbnailLoader m_loader;
    ScreenshotLookup m_screenshotFor;
    std::function<qint64()> m_refreshVersion;
    std::function<void()> m_requestRepaint;
    QMetaObject::Connection m_repaintOnChange;
    QMetaObject::Connection m_reportAspectRatio;
    std::optional<library::ScreenshotSource> m_boundScreenshot;
    std::optional<GalleryGridCellBinding> m_binding;
    ScreenshotPlaceholderPulse* const m_pulse;
    ScreenshotPlaceholderPulse::Subscription m_pulseSubscription;
    QMetaObject::Connection m_repaintOnPulse;
    double m_requestedPulsePhase = 0;
    mutable CellPictureCopy m_pictureCopy; // the painter's, filled while painting
    mutable CellPictureCopy m_pulsePeakCopy;
};

} // namespace glimmerdeck::ui
