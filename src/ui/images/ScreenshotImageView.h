#pragma once

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QWidget>

namespace glimmerdeck::ui {

// One screenshot fitted whole into the view and centred in it, never cropped; the rest of the view is
// left to whatever is behind it. The image carries no text of its own: the view is one element named
// "Screenshot image". The smoothly scaled picture is kept for the current size, so a repaint costs a
// copy; a new size or image scales again. Main thread only.
class ScreenshotImageView final : public QWidget {
    Q_OBJECT

public:
    explicit ScreenshotImageView(QWidget* parent = nullptr);
    ~ScreenshotImageView() override;

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

    // Where an image of `imageSize` goes in `area`: scaled up or down to fit whole, centred, its edges
    // on whole device pixels of `devicePixelRatio`. Empty for an empty image or area.
    static QRectF fittedRect(QSizeF imageSize, const QRectF& area, double devicePixelRatio = 1);
    // The image's place in the view now.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QPixmap m_scaled; // m_image at imageRect()'s size in device pixels
};

} // namespace glimmerdeck::ui
