/*
 * Draws one image fitted into the widget and exposes it to assistive technology as a graphic.
 * setImage() drops the scaled copy and requests a repaint; paintEvent() then takes the target from
 * imageRect() and rebuilds the copy if its pixel size differs. A resize therefore needs no handler
 * of its own.
 */
#include "ui/images/ScreenshotImageView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

namespace {

// Returns null for other objects, which lets Qt go on to ask the other factories.
QAccessibleInterface* screenshotImageViewAccessibleFactory(const QString&, QObject* object) {
    if (auto* view = qobject_cast<ScreenshotImageView*>(object)) return new QAccessibleWidget(view, QAccessible::Graphic);
    return nullptr;
}

} // namespace

ScreenshotImageView::ScreenshotImageView(QWidget* parent) : QWidget(parent) {
    // A function-local static, so the factory is installed once, by the first view constructed.
    static const bool accessibleFactoryInstalled = [] {
        QAccessible::installFactory(&screenshotImageViewAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleFactoryInstalled);
    setAccessibleName(tr("Screenshot image"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

ScreenshotImageView::~ScreenshotImageView() = default;

void ScreenshotImageView::setImage(const QImage& image) {
    // Copies sharing the same pixel data have equal keys, so setting the same image again keeps
    // the scaled copy.
    if (image.cacheKey() == m_image.cacheKey()) return;
    m_image = image;
    m_scaled = {};
    update();
}

QRectF ScreenshotImageView::fittedRect(QSizeF imageSize, const QRectF& area, double devicePixelRatio) {
    if (imageSize.isEmpty() || area.isEmpty()) return {};
    const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // The smaller ratio fits both sides: 400 by 200 in a 100 by 100 area gives min(0.25, 0.5), so
    // 100 by 50 with its top at 25.
    const double scale = std::min(area.width() / imageSize.width(), area.height() / imageSize.height());
    // Whole device pixels, so the picture's edges are sharp and the bands beside it even.
    const double width = std::max(std::round(imageSize.width() * scale * ratio), 1.0) / ratio;
    // A very flat image keeps one device pixel: 1000 by 1 in a width of 100 would otherwise round
    // to height 0.
    const double height = std::max(std::round(imageSize.height() * scale * ratio), 1.0) / ratio;
    const double left = std::round((area.left() + (area.width() - width) / 2) * ratio) / ratio;
    const double top = std::round((area.top() + (area.height() - height) / 2) * ratio) / ratio;
    return {left, top, width, height};
}

QRectF ScreenshotImageView::imageRect() const {
    return fittedRect(QSizeF(m_image.size()), QRectF(rect()), devicePixelRatioF());
}

void ScreenshotImageView::paintEvent(QPaintEvent*) {
    const QRectF target = imageRect();
    if (target.isEmpty()) return;
    const double ratio = devicePixelRatioF();
    // The sides are already whole device pixels; rounding before the cast keeps a floating-point
    // result just below a whole number from losing one.
    const QSize pixels(int(std::round(target.width() * ratio)), int(std::round(target.height() * ratio)));
    if (m_scaled.size() != pixels) {
        m_scaled = QPixmap::fromImage(m_image.size() == pixels
                                          ? m_image
                                          : m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        // Without the ratio the pixmap would be drawn at one logical unit per pixel, twice too
        // large at ratio 2.
        m_scaled.setDevicePixelRatio(ratio);
    }
    QPainter painter(this);
    painter.drawPixmap(target.topLeft(), m_scaled);
}

} // namespace glimmerdeck::ui
