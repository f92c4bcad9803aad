/*
 * Shows an image through a child view, or paints a failure message or a loading placeholder
 * itself. The image and failure setters store their input and have refresh() bring the child view,
 * the accessible texts, the loading start time and the frame subscription in line with content().
 * The pulse then drives partial repaints of the placeholder, and messageLayout() gives both those
 * repaints and paintEvent() the same rectangles.
 */
#include "ui/detail/DetailImageSection.h"

#include "ui/images/ScreenshotImageView.h"
#include "ui/images/ScreenshotPlaceholderSurface.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

DetailImageSection::DetailImageSection(QWidget* parent) : QWidget(parent), m_imageView(new ScreenshotImageView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_imageView);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    refresh();
}

DetailImageSection::~DetailImageSection() = default;

void DetailImageSection::setImage(const QImage& image) {
    // The key identifies the pixel data, not the picture: a copy that shares its data is skipped,
    // an equal picture decoded separately is not. Null images share one key, so clearing twice
    // does nothing.
    if (image.cacheKey() == m_image.cacheKey()) return;
    m_image = image;
    refresh();
}

void DetailImageSection::setPreloadedImage(const QImage& image) {
    if (image.cacheKey() == m_preloadedImage.cacheKey()) return;
    m_preloadedImage = image;
    refresh();
}

void DetailImageSection::setDidFailToLoadImage(bool failed) {
    if (failed == m_didFailToLoadImage) return;
    m_didFailToLoadImage = failed;
    refresh();
}

void DetailImageSection::setPulse(ScreenshotPlaceholderPulse* pulse) {
    if (m_pulse == pulse) return;
    if (m_pulse) m_pulse->disconnect(this);
    // Must be emptied before the updateFrames() call below, which subscribes only when no
    // subscription is held; a kept one would still belong to the old pulse.
    m_frames = {};
    m_pulse = pulse;
    if (m_pulse) {
        // The start time is read from the pulse's own clock, so it is taken again for the new
        // pulse. The constructor's refresh() runs without a pulse and leaves it unset.
        if (content() == Content::loading) m_loadingSince = m_pulse->now();
        // The aligned rectangle rounds outwards, so partly covered edge pixels are repainted too.
        // Outside loading it is empty and nothing is repainted.
        connect(m_pulse, &ScreenshotPlaceholderPulse::frameAdvanced, this, [this] { update(placeholderRect().toAlignedRect()); });
        connect(m_pulse, &ScreenshotPlaceholderPulse::reducesMotionChanged, this, [this] {
            updateFrames();
            update();
        });
    }
    updateFrames();
    update();
}

// Worked out from the inputs on every call; m_shown only remembers what the last refresh() saw.
DetailImageSection::Content DetailImageSection::content() const {
    if (!m_image.isNull()) return Content::image;
    if (!m_preloadedImage.isNull()) return Content::preloadedImage;
    if (m_didFailToLoadImage) return Content::failure;
    return Content::loading;
}

QString DetailImageSection::title() const {
    switch (content()) {
    case Content::failure:
        return tr("Couldn't load screenshot");
    case Content::loading:
        return tr("Loading screenshot…");
    case Content::image:
    case Content::preloadedImage:
        break;
    }
    return {};
}

QString DetailImageSection::subtitle() const {
    switch (content()) {
    case Content::failure:
        return tr("Try reopening once the image is available.");
    case Content::loading:
        return tr("Preparing detail preview");
    case Content::image:
    case Content::preloadedImage:
        break;
    }
    return {};
}

void DetailImageSection::refresh() {
    const Content now = content();
    // Compares with the previous content, so it has to run before m_shown is overwritten. Only the
    // change into loading starts the clock.
    if (now == Content::loading && m_shown != Content::loading && m_pulse) m_loadingSince = m_pulse->now();
    if (now != Content::loading) m_loadingSince.reset();
    m_shown = now;
    const bool showsImage = now == Content::image || now == Content::preloadedImage;
    m_imageView->setImage(now == Content::image ? m_image : showsImage ? m_preloadedImage : QImage());
    m_imageView->setVisible(showsImage);
    // Assistive technology reads the message itself; with an image the image view speaks.
    setAccessibleName(title());
    setAccessibleDescription(subtitle());
    updateFrames();
    update();
}

void DetailImageSection::updateFrames() {
    // isVisible() is also false while a parent is hidden, which is why the show and hide events
    // come back here. A destroyed pulse reads as null and ends the subscription as well.
    const bool wanted = m_pulse && !m_pulse->reducesMotion() && isVisible() && content() == Content::loading;
    if (wanted && !m_frames) m_frames = m_pulse->subscribe();
    if (!wanted) m_frames = {};
}

void DetailImageSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateFrames();
}

void DetailImageSection::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateFrames();
}

QFont DetailImageSection::titleFont() const { return scaledFont(font(), 13, QFont::DemiBold); }

QFont DetailImageSection::subtitleFont() const { return scaledFont(font(), 11); }

// With text heights 16 and 14, the texts take 16 + 8 + 14 = 38. At height 400 the surface would
// get 354 and is cut to 260, the stack is 306 and starts at 47, and the title starts at 315. At
// height 250 the surface is raised from 204 to 220, so the stack of 266 starts at -8 and runs over
// both edges equally.
DetailImageSection::MessageLayout DetailImageSection::messageLayout() const {
    const double titleHeight = std::ceil(QFontMetricsF(titleFont()).height());
    const double subtitleHeight = std::ceil(QFontMetricsF(subtitleFont()).height());
    const double texts = titleHeight + stackSpacing + subtitleHeight;
    const bool loading = content() == Content::loading;
    // The surface takes what the texts leave, within its bounds.
    const double surface =
        loading ? std::clamp(double(height()) - texts - stackSpacing, placeholderMinimumHeight, placeholderMaximumHeight) : 0;
    const double stack = loading ? surface + stackSpacing + texts : texts;
    double top = std::round((height() - stack) / 2);
    MessageLayout layout;
    if (loading) {
        layout.surface = QRectF(0, top, width(), surface);
        top += surface + stackSpacing;
    }
    layout.title = QRectF(0, top, width(), titleHeight);
    layout.subtitle = QRectF(0, top + titleHeight + stackSpacing, width(), subtitleHeight);
    return layout;
}

QRectF DetailImageSection::placeholderRect() const {
    if (content() != Content::loading) return {};
    return messageLayout().surface;
}

double DetailImageSection::placeholderPhase() const {
    if (!m_pulse || content() != Content::loading) return 0;
    return m_pulse->phase(m_loadingSince);
}

void DetailImageSection::paintEvent(QPaintEvent*) {
    const Content now = content();
    if (now == Content::image || now == Content::preloadedImage) return;
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const MessageLayout layout = messageLayout();
    // The failure layout leaves this rectangle at its empty default, so only the two texts are
    // drawn.
    if (!layout.surface.isEmpty()) {
        ScreenshotPlaceholderSurface::paint(painter, layout.surface, ScreenshotPlaceholderSurface::Style::detail, palette(),
                                            placeholderPhase());
    }
    painter.setPen(labelColors::secondary(palette()));
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    painter.setFont(titleFont());
    // Measured with the font just set on the painter; another font would cut the text at the wrong
    // width.
    painter.drawText(layout.title, flags, QFontMetricsF(titleFont()).elidedText(title(), Qt::ElideRight, layout.title.width()));
    painter.setFont(subtitleFont());
    painter.drawText(layout.subtitle, flags,
                     QFontMetricsF(subtitleFont()).elidedText(subtitle(), Qt::ElideRight, layout.subtitle.width()));
}

} // namespace glimmerdeck::ui
