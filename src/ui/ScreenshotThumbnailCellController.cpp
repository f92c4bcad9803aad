/*
 * Links a grid cell to a thumbnail loader: binding looks the screenshot up by id and points the
 * loader at it, and the loader's phase changes ask the cell to repaint. The same controller can be
 * bound again and again, with one loader serving each screenshot in turn.
 */
#include "ui/ScreenshotThumbnailCellController.h"

namespace glimmerdeck::ui {

ScreenshotThumbnailCellController::ScreenshotThumbnailCellController(ScreenshotThumbnailLoader::Dependencies dependencies,
                                                                     ScreenshotLookup screenshotFor,
                                                                     std::function<qint64()> refreshVersion)
    : m_loader(std::move(dependencies)), m_screenshotFor(std::move(screenshotFor)),
      m_refreshVersion(std::move(refreshVersion)) {
    // Connected once for all bindings; the callback is looked up when the signal arrives, so the
    // latest one is used.
    m_repaintOnChange = QObject::connect(&m_loader, &ScreenshotThumbnailLoader::phaseChanged, [this] {
        if (m_requestRepaint) m_requestRepaint();
    });
}

// Disconnected before the members are destroyed, since the lambda uses them.
ScreenshotThumbnailCellController::~ScreenshotThumbnailCellController() { QObject::disconnect(m_repaintOnChange); }

void ScreenshotThumbnailCellController::bind(const GalleryGridCellBinding& binding, std::function<void()> requestRepaint) {
    m_requestRepaint = std::move(requestRepaint);
    const std::optional<library::ScreenshotSource> screenshot = m_screenshotFor ? m_screenshotFor(binding.id) : std::nullopt;
    // An id that no longer resolves clears the loader, so the previous screenshot's image does not
    // stay.
    if (!screenshot) {
        m_loader.reset();
        return;
    }
    m_loader.bind(*screenshot, ScreenshotThumbnailLoader::targetPixelSize(binding.devicePixelRatio),
                  m_refreshVersion ? m_refreshVersion() : 0, true);
    m_loader.setApplicationHidden(binding.applicationHidden);
    m_loader.setOnScreen(true);
}

void ScreenshotThumbnailCellController::unbind() {
    // Dropped first, so resetting the loader does not repaint a cell that has been let go.
    m_requestRepaint = {};
    m_loader.setOnScreen(false);
    m_loader.reset();
}

QImage ScreenshotThumbnailCellController::shownImage(const GalleryGridCellController* controller) {
    // Gives null for a null controller or one of another type; both yield an empty image.
    const auto* cell = dynamic_cast<const ScreenshotThumbnailCellController*>(controller);
    if (!cell || cell->m_loader.phase().kind() != BrowseImagePhase::Case::loaded) return {};
    return cell->m_loader.phase().image();
}

} // namespace glimmerdeck::ui
