/*
 * Draws one screenshot tile as a button that can also be dragged. setAsset and showEvent bind the
 * loader to the screenshot at the pixel size needed now, and the loader's phase decides what
 * paintEvent draws: the image, a pulsing placeholder or a plain surface. Show and hide events tell
 * the loader whether the tile is on screen and, with the phase and the motion setting, decide
 * whether the tile subscribes to pulse frames. Hover progress drives both the image's zoom and the
 * border's colour.
 */
#include "ui/detail/RelatedThumbnailView.h"

#include "ui/actions/ScreenshotDragProvider.h"
#include "ui/images/ScreenshotAccessibilityDescription.h"
#include "ui/images/ScreenshotImageView.h"
#include "ui/images/ScreenshotPlaceholderSurface.h"
#include "ui/models/SceneLog.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/UIConstants.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

namespace {

QColor relatedThumbnailBlend(const QColor& from, const QColor& to, double t) {
    const auto mix = [t](float a, float b) { return float(a + (b - a) * t); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            mix(from.alphaF(), to.alphaF()));
}

// Scales the alpha the colour already has, so a translucent palette colour becomes fainter still
// and isn't reset to the given opacity.
QColor relatedThumbnailFaded(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QPainterPath relatedThumbnailRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace

RelatedThumbnailView::RelatedThumbnailView(Dependencies dependencies, QSize size, QWidget* parent)
    : QAbstractButton(parent),
      m_size(size),
      m_drags(std::move(dependencies.drags)),
      m_pulse(dependencies.pulse),
      m_backingScale(dependencies.backingScale ? std::move(dependencies.backingScale)
                                               : std::function<double()>(&UIConstants::displayScale)),
      m_photosLibraryName(std::move(dependencies.photosLibraryName)),
      m_loader(new ScreenshotThumbnailLoader(std::move(dependencies.loader))) {
    setFixedSize(size);
    setAttribute(Qt::WA_Hover);
    // The tile takes focus by the Tab key but not by a click.
    setFocusPolicy(Qt::TabFocus);
    setToolTip(tr("Click to view this screenshot"));
    m_hover.setPulse(m_pulse);
    connect(&m_hover, &HoverTransition::progressChanged, this, qOverload<>(&QWidget::update));
    connect(m_loader.get(), &ScreenshotThumbnailLoader::phaseChanged, this, &RelatedThumbnailView::phaseChanged);
    // QAbstractButton emits clicked for the keyboard as well as the mouse, so both ways of
    // choosing a tile end in tapped.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_asset) sceneLog::info(QStringLiteral(u"🔗 RelatedThumbnailView tapped for assetId: ") + m_asset->id());
        Q_EMIT tapped();
    });
    if (m_pulse) {
        // The pulse can advance for other subscribers too, so a tile that isn't loading skips the
        // repaint.
        connect(m_pulse, &ScreenshotPlaceholderPulse::frameAdvanced, this, [this] {
            if (phase().kind() == BrowseImagePhase::Case::loading) update();
        });
        connect(m_pulse, &ScreenshotPlaceholderPulse::reducesMotionChanged, this, [this] {
            updateFrames();
            update();
        });
    }
}

RelatedThumbnailView::~RelatedThumbnailView() = default;

void RelatedThumbnailView::setAsset(const library::ScreenshotSource& asset, int position, int total) {
    m_asset = asset;
    setAccessibleName(tr("Open related %1").arg(screenshotAccessibilityDescription(position, total, asset, m_photosLibraryName)));
    bindLoader();
}

// Rounds up to whole pixels: 146 × 180 at scale 1.25 asks for 183 × 225. If the longer side falls
// short of minimumPixelSide, both sides grow by the same factor until it reaches it, which keeps
// the proportions up to rounding. Scales below 1 or not finite count as 1, and a size with no
// positive side gives the minimum square.
QSizeF RelatedThumbnailView::targetPixelSize(QSizeF size, double scale) {
    const double s = std::isfinite(scale) ? std::max(scale, 1.0) : 1.0;
    const double w = std::ceil(size.width() * s);
    const double h = std::ceil(size.height() * s);
    const double longer = std::max(w, h);
    if (!(longer > 0)) return {minimumPixelSide, minimumPixelSide};
    if (longer >= minimumPixelSide) return {w, h};
    return {std::ceil(w * minimumPixelSide / longer), std::ceil(h * minimumPixelSide / longer)};
}

QSizeF RelatedThumbnailView::targetPixelSize() const {
    return targetPixelSize(QSizeF(m_size), std::max(devicePixelRatioF(), m_backingScale()));
}

void RelatedThumbnailView::bindLoader() {
    // The same screenshot keeps its state; a denser screen loads again for its pixels.
    if (m_asset) m_loader->bind(*m_asset, targetPixelSize(), 0, true);
}

void RelatedThumbnailView::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    m_onScreen = true;
    // Binding comes before setOnScreen, so the loader has the asset and the current pixel size
    // when it learns that the tile is visible. It is repeated at each show because the screen's
    // scale may have changed while the tile was hidden.
    bindLoader();
    m_loader->setOnScreen(true);
    updateFrames();
}

void RelatedThumbnailView::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    m_onScreen = false;
    m_loader->setOnScreen(false);
    // Hover isn't carried over to the next show, when the pointer may be elsewhere.
    m_hover.reset();
    updateFrames();
}

void RelatedThumbnailView::phaseChanged() {
    updateFrames();
    update();
}

// Holds a frame subscription just while a placeholder is really moving: there is a pulse, motion
// is allowed, the tile is on screen and its image is loading. It must run after a change to any of
// these; calling it again is harmless, as an existing subscription is kept.
void RelatedThumbnailView::updateFrames() {
    const bool wanted = m_pulse && !m_pulse->reducesMotion() && m_onScreen &&
                        phase().kind() == BrowseImagePhase::Case::loading;
    if (wanted && !m_frames) m_frames = m_pulse->subscribe();
    if (!wanted) m_frames = {};
}

double RelatedThumbnailView::placeholderPhase() const {
    if (!m_pulse || phase().kind() != BrowseImagePhase::Case::loading) return 0;
    // Counted from the start of this tile's own loading, not from the pulse's.
    return m_pulse->phase(m_loader->loadingSince());
}

QRectF RelatedThumbnailView::imageRect() const {
    if (phase().kind() != BrowseImagePhase::Case::loaded) return {};
    const QRectF fitted = ScreenshotImageView::fittedRect(QSizeF(phase().image().size()), QRectF(rect()), devicePixelRatioF());
    // The zoom grows the fitted rectangle about the tile's centre; whatever then reaches past the
    // edge is cut off by the clip in paintEvent.
    const double zoom = m_hover.interpolate(1, hoveredZoom);
    QRectF zoomed(QPointF(0, 0), fitted.size() * zoom);
    zoomed.moveCenter(QRectF(rect()).center());
    return zoomed;
}

void RelatedThumbnailView::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_hover.setHovered(true);
}

void RelatedThumbnailView::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_hover.setHovered(false);
}

void RelatedThumbnailView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_pressPosition = event->position().toPoint();
    QAbstractButton::mousePressEvent(event);
}

// Turns a left-button press into a drag once the pointer has moved far enough, measured as
// horizontal plus vertical distance: 6 across and 4 down count as 10. Without a drag provider or
// an asset the tile remains a plain button.
void RelatedThumbnailView::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressPosition && (event->buttons() & Qt::LeftButton) && m_drags && m_asset &&
        (event->position().toPoint() - *m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        // A drag is no click: the button lets go before the drag takes the pointer.
        m_pressPosition.reset();
        setDown(false);
        startDrag();
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void RelatedThumbnailView::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before the base class runs, because that may emit clicked, and its handlers should
    // find no press pending.
    m_pressPosition.reset();
    QAbstractButton::mouseReleaseEvent(event);
}

// Needs both m_drags and m_asset, which mouseMoveEvent checks before calling. Until the image is
// loaded the drag gets a null picture.
void RelatedThumbnailView::startDrag() {
    const QPixmap picture =
        phase().kind() == BrowseImagePhase::Case::loaded ? QPixmap::fromImage(phase().image()) : QPixmap();
    m_drags->startDrag(this, {*m_asset}, picture);
}

void RelatedThumbnailView::paintEvent(QPaintEvent*) {
    const QRectF frame(rect());
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // The clip keeps the image, zoomed or not, and the placeholder inside the rounded corners. It
    // is lifted before the border is drawn, so the border's outer edge isn't clipped.
    painter.setClipPath(relatedThumbnailRoundedRect(frame, cornerRadius));
    painter.fillRect(frame, palette().color(QPalette::Window));
    switch (phase().kind()) {
    case BrowseImagePhase::Case::loaded:
        painter.drawImage(imageRect(), phase().image());
        break;
    case BrowseImagePhase::Case::loading:
        ScreenshotPlaceholderSurface::paint(painter, frame, ScreenshotPlaceholderSurface::Style::related, palette(),
                                            placeholderPhase());
        break;
    case BrowseImagePhase::Case::unavailable: {
        const QPainterPath surface = relatedThumbnailRoundedRect(frame, cornerRadius);
        painter.fillPath(surface, palette().color(QPalette::Base));
        // The separator: the text colour faint, as a hairline between surfaces, at 15 %.
        painter.strokePath(surface, QPen(relatedThumbnailFaded(labelColors::primary(palette()), 0.1 * 0.15), 1));
        break;
    }
    }
    painter.setClipping(false);

    // The border lies inside the edge, whatever its width.
    const double width = borderWidth();
    const QColor resting = relatedThumbnailFaded(labelColors::primary(palette()), 0.14);
    const QColor colour = relatedThumbnailBlend(resting, labelColors::accent(palette()), m_hover.progress());
    // A pen is centred on its path, so the path moves in by half the width: a border 2 wide runs 1
    // inside the edge and covers 0 to 2. The radius shrinks by the same half to stay concentric
    // with the tile's corner, and stops at zero.
    const QRectF inside = frame.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.strokePath(relatedThumbnailRoundedRect(inside, std::max(cornerRadius - width / 2, 0.0)), QPen(colour, width));
}

} // namespace glimmerdeck::ui
