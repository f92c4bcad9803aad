/*
 * Ties a grid cell's binding to its thumbnail loader and to the shared pulse. bind() looks the id
 * up, loads under the current refresh version and keeps the repaint callback; the loader's phase
 * changes then drop an outdated peak copy, adjust the pulse subscription and request a repaint.
 * The static accessors let a painter read the image, pulse phase and picture copies through the
 * base controller pointer. Phase, callback and pulse together decide whether the cell is
 * subscribed, so bind(), unbind() and phase changes all call updatePulseSubscription().
 */
#include "ui/gallery/ScreenshotThumbnailCellController.h"


namespace glimmerdeck::ui {

int ScreenshotThumbnailCellController::releasingLoaderCount() { return ScreenshotThumbnailLoaderRelease::releasingCount(); }

ScreenshotThumbnailCellController::ScreenshotThumbnailCellController(ScreenshotThumbnailLoader::Dependencies dependencies,
                                                                     ScreenshotLookup screenshotFor,
                                                                     std::function<qint64()> refreshVersion,
                                                                     ScreenshotPlaceholderPulse* pulse,
                                                                     AspectRatioResolved aspectRatioResolved)
    : m_loader(new ScreenshotThumbnailLoader(std::move(dependencies))), m_screenshotFor(std::move(screenshotFor)),
      m_refreshVersion(std::move(refreshVersion)), m_pulse(pulse) {
    m_repaintOnChange = QObject::connect(m_loader.get(), &ScreenshotThumbnailLoader::phaseChanged, [this] {
        // The copy keeps the face before until the new one is drawn; the peak is the placeholder's alone.
        if (m_loader->phase().kind() != BrowseImagePhase::Case::loading) m_pulsePeakCopy.clear();
        updatePulseSubscription();
        if (m_requestRepaint) m_requestRepaint();
    });
    if (aspectRatioResolved) {
        m_reportAspectRatio = QObject::connect(m_loader.get(), &ScreenshotThumbnailLoader::imageAspectRatioResolved,
                                               [this, report = std::move(aspectRatioResolved)](double ratio) {
                                                   // m_boundScreenshot is set only while m_binding is,
                                                   // so the index can be read without a second check.
                                                   if (m_boundScreenshot) report(*m_boundScreenshot, m_binding->currentIndex, ratio);
                                               });
    }
}

ScreenshotThumbnailCellController::~ScreenshotThumbnailCellController() {
    // The loader can outlive this object while its cancelled loads end, and the pulse is shared,
    // so the connections whose lambdas capture `this` must be cut here.
    QObject::disconnect(m_repaintOnChange);
    QObject::disconnect(m_reportAspectRatio);
    QObject::disconnect(m_repaintOnPulse);
}

void ScreenshotThumbnailCellController::bind(const GalleryGridCellBinding& binding, std::function<void()> requestRepaint) {
    m_requestRepaint = std::move(requestRepaint);
    // Binding the same id again does not empty the copies here; another id would otherwise inherit
    // the previous cell's picture.
    if (!m_binding || m_binding->id != binding.id || binding.applicationHidden) {
        m_pictureCopy.clear();
        m_pulsePeakCopy.clear();
    }
    m_binding = binding;
    const std::optional<library::ScreenshotSource> screenshot = m_screenshotFor ? m_screenshotFor(binding.id) : std::nullopt;
    m_boundScreenshot = screenshot;
    if (!screenshot) {
        // An unknown id keeps its binding but has no screenshot, which is the state
        // screenshotTableChanged() looks for when it retries.
        m_loader->reset();
        updatePulseSubscription();
        return;
    }
    m_loader->bind(*screenshot, ScreenshotThumbnailLoader::targetPixelSize(binding.devicePixelRatio),
                  m_refreshVersion ? m_refreshVersion() : 0, true);
    m_loader->setApplicationHidden(binding.applicationHidden);
    m_loader->setOnScreen(true);
    // A new repaint callback can change the outcome without any phase change, so the subscription
    // is checked here as well.
    updatePulseSubscription();
}

void ScreenshotThumbnailCellController::unbind() {
    // Cleared first, so a phase change raised by the loader calls below requests no repaint, and
    // the pulse subscription ends whatever the phase is.
    m_requestRepaint = {};
    m_binding.reset();
    m_boundScreenshot.reset();
    m_pictureCopy.clear();
    m_pulsePeakCopy.clear();
    m_loader->setOnScreen(false);
    m_loader->reset();
    updatePulseSubscription();
}

void ScreenshotThumbnailCellController::screenshotTableChanged() {
    if (!m_binding || m_boundScreenshot || !m_screenshotFor || !m_screenshotFor(m_binding->id)) return;
    // The callback moves into bind()'s by-value parameter, and bind() moves it back into the
    // member, so it is not lost.
    bind(*m_binding, std::move(m_requestRepaint));
}

void ScreenshotThumbnailCellController::refreshVersionChanged() {
    if (m_binding) bind(*m_binding, std::move(m_requestRepaint));
}

QImage ScreenshotThumbnailCellController::shownImage(const GalleryGridCellController* controller) {
    // The cast gives null for a null pointer as well as for another controller type, so both yield
    // a null image.
    const auto* cell = dynamic_cast<const ScreenshotThumbnailCellController*>(controller);
    if (!cell || cell->m_loader->phase().kind() != BrowseImagePhase::Case::loaded) return {};
    return cell->m_loader->phase().image();
}

double ScreenshotThumbnailCellController::placeholderPhase(const GalleryGridCellController* controller) {
    const auto* cell = dynamic_cast<const ScreenshotThumbnailCellController*>(controller);
    if (!cell || !cell->m_pulse || cell->m_loader->phase().kind() != BrowseImagePhase::Case::loading) return 0;
    return cell->m_pulse->phase(cell->m_loader->loadingSince());
}

CellPictureCopy* ScreenshotThumbnailCellController::pictureCopy(const GalleryGridCellController* controller) {
    const auto* cell = dynamic_cast<const ScreenshotThumbnailCellController*>(controller);
    return cell ? &cell->m_pictureCopy : nullptr;
}

CellPictureCopy* ScreenshotThumbnailCellController::pulsePeakCopy(const GalleryGridCellController* controller) {
    const auto* cell = dynamic_cast<const ScreenshotThumbnailCellController*>(controller);
    return cell ? &cell->m_pulsePeakCopy : nullptr;
}

GalleryGridPlaceholderCellPainter::PictureLookup ScreenshotThumbnailCellController::plainCellPictures() {
    return [](const GalleryGridCellPaint& cell) {
        return GalleryGridPlaceholderCellPainter::Picture{shownImage(cell.controller), placeholderPhase(cell.controller)};
    };
}

// Frames run only while some bound cell is loading: a cell that shows its image or nothing holds none.
void ScreenshotThumbnailCellController::updatePulseSubscription() {
    const bool wanted = m_pulse && m_requestRepaint && m_loader->phase().kind() == BrowseImagePhase::Case::loading;
    // Repeated calls never connect twice, and a cell that goes straight from one load to the next
    // keeps its subscription.
    if (wanted == bool(m_pulseSubscription)) return;
    if (!wanted) {
        QObject::disconnect(m_repaintOnPulse);
        m_pulseSubscription = {};
        // The next subscription compares from 0 again: frames at phases 0, 0, 0.3 and 0.3 then
        // request one repaint, at the first 0.3.
        m_requestedPulsePhase = 0;
        return;
    }
    m_pulseSubscription = m_pulse->subscribe();
    m_repaintOnPulse = QObject::connect(m_pulse, &ScreenshotPlaceholderPulse::frameAdvanced, [this] { pulseFrameAdvanced(); });
}

// A frame that leaves the phase where it was (the arming delay, reduce motion) paints nothing.
void ScreenshotThumbnailCellController::pulseFrameAdvanced() {
    const double phase = placeholderPhase(this);
    if (phase == m_requestedPulsePhase || !m_requestRepaint) return;
    m_requestedPulsePhase = phase;
    m_requestRepaint();
}

} // namespace glimmerdeck::ui
