/*
 * Shows a gallery grid of generated pictures in a process of its own, grabs it to PNG files and
 * checks each grab against the colours it was built from. Every property of an item, its shape,
 * colour and whether it has a picture, is computed from its index, so the painter callback and the
 * check in grabTo agree without sharing a table. Control runs from the first full layout through
 * three scroll positions to a second, shorter list in a dark palette. One printed line per grab
 * carries the outcome to the parent process.
 */
#include "ui/gallery/GalleryGridGrabChildMode.h"

#include "support/EventLoopWait.h"
#include "ui/gallery/GalleryGridPlaceholderCellPainter.h"
#include "ui/gallery/GalleryGridScrollView.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

#include <cstdio>
#include <cstdlib>

namespace glimmerdeck::ui::test {

namespace {

constexpr int kGrabItemCount = 500;

// Shapes of a mixed library: phone and desktop screens, squares, panoramas and slivers beyond the clamp.
double grabAspectRatio(int index) {
    // The factor 7 visits all ten shapes and index / 4 shifts the order, so rows do not repeat
    // every ten items: item 0 takes slot 0, item 10 takes (70 + 2) % 10 = 2. The sequence starts
    // over after 40 items.
    const double shapes[] = {16.0 / 10, 9.0 / 19.5, 1.0, 4.0 / 3, 0.3, 3.2, 16.0 / 9, 2.0 / 3, 21.0 / 9, 3.0 / 4};
    return shapes[(index * 7 + index / 4) % 10];
}

// Some cells have no picture yet and show the placeholder.
bool grabHasPicture(int index) {
    return index % 11 != 5;
}

QColor grabColour(int index) {
    // Neighbouring indices lie 47 degrees of hue apart, so a picture drawn in the wrong cell fails
    // the centre check. Hues repeat after 360 items.
    return QColor::fromHsv((index * 47) % 360, 150, 220);
}

// A picture of the item at a thumbnail's pixel size: its colour, a frame and its number in a corner,
// so that a grab shows which item sits where and whether it is sharp.
QImage grabPicture(int index, double devicePixelRatio) {
    const int width = devicePixelRatio > 1.5 ? 840 : 448;
    // The unclamped ratio sets the height, so a sliver of 0.3 at width 448 gives 1493 rows. Frame
    // and number stay near the edges, because grabTo samples the centre and expects the plain fill
    // there.
    const int height = static_cast<int>(width / grabAspectRatio(index));
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(grabColour(index));
    QPainter painter(&image);
    painter.setPen(QPen(grabColour(index).darker(160), width / 40.0));
    painter.drawRect(image.rect().adjusted(width / 80, width / 80, -width / 80, -width / 80));
    QFont font = painter.font();
    font.setPixelSize(width / 8);
    painter.setFont(font);
    painter.drawText(QRect(width / 16, width / 16, width, width / 5), Qt::AlignLeft | Qt::AlignTop, QString::number(index));
    return image;
}

bool grabCloseColours(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 && std::abs(a.blue() - b.blue()) <= 4;
}

void grabTo(GalleryGridScrollView& view, const QString& folder, const QString& name) {
    const QPixmap pixmap = view.grab();
    const QImage image = pixmap.toImage();
    image.save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
    const double ratio = pixmap.devicePixelRatio();
    int cells = 0;
    int mismatches = 0;
    const QRectF viewport(view.viewport()->geometry());
    for (const auto& item : view.renderedItems()) {
        // cellFrame is relative to the viewport while the grab covers the whole view, hence the
        // shift. Multiplying by the ratio then turns points into pixels: a centre at (100, 150) is
        // read at (200, 300) at scale 2.
        const QRectF frame = view.cellFrame(item).translated(viewport.topLeft());
        if (!viewport.contains(frame) || !grabHasPicture(item.currentIndex)) continue;
        ++cells;
        const QPointF centre = frame.center() * ratio;
        if (!grabCloseColours(image.pixelColor(centre.toPoint()), grabColour(item.currentIndex))) ++mismatches;
    }
    std::printf("grab %s %dx%d ratio %g cells %d mismatches %d\n", qPrintable(name), image.width(), image.height(), ratio,
                cells, mismatches);
    std::fflush(stdout);
}

} // namespace

int runGalleryGridGrab(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    QStringList ids;
    std::vector<double> ratios;
    for (int i = 0; i < kGrabItemCount; ++i) {
        ids << QStringLiteral("grab-%1").arg(i);
        ratios.push_back(grabAspectRatio(i));
    }
    // The painter has to exist before the view it asks for the pixel ratio, so the callback
    // captures this pointer by reference. It must be set before the first paint.
    GalleryGridScrollView* shown = nullptr;
    GalleryGridScrollView::Dependencies dependencies;
    // Pictures are made on demand, as a cache lookup would hand them over: nothing decodes here.
    dependencies.painter = std::make_shared<GalleryGridPlaceholderCellPainter>(
        [&shown](const GalleryGridCellPaint& cell) {
            const int index = cell.item.currentIndex;
            return GalleryGridPlaceholderCellPainter::Picture{
                grabHasPicture(index) ? grabPicture(index, shown->devicePixelRatioF()) : QImage(), 0};
        });
    GalleryGridScrollView view(std::move(dependencies));
    shown = &view;
    view.setItems(ids, ratios, 1);
    view.resize(1000, 700);
    view.show();
    if (!glimmerdeck::test::waitUntil([&] { return view.storedSnapshot() != nullptr; })) return 2;

    grabTo(view, folder, QStringLiteral("top"));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    grabTo(view, folder, QStringLiteral("middle"));
    view.scrollToLast();
    grabTo(view, folder, QStringLiteral("end"));

    QPalette dark = view.palette();
    dark.setColor(QPalette::Window, QColor(30, 30, 32));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 240));
    dark.setColor(QPalette::Button, QColor(45, 45, 48));
    dark.setColor(QPalette::Base, QColor(25, 25, 27));
    view.setPalette(dark);
    view.setItems(ids.mid(0, 8), {ratios.begin(), ratios.begin() + 8}, 2);
    // The snapshot of 500 items is still stored here, so waiting for a non-null one would return
    // at once; the size tells the new layout from the old.
    if (!glimmerdeck::test::waitUntil([&] { return view.storedSnapshot()->itemIDs.size() == 8; })) return 2;
    grabTo(view, folder, QStringLiteral("dark-few"));
    return 0;
}

} // namespace glimmerdeck::ui::test
