/*
 * Turns a selection of screenshots into a running drag: dragItem finds each file, makeMimeData
 * gathers the ones found, and startDrag adds the picture and runs the drag. A screenshot without a
 * file is skipped and the others still go, so the data may hold fewer items than were selected.
 */
#include "ui/actions/ScreenshotDragProvider.h"

#include <QDrag>
#include <QFileInfo>
#include <QWidget>

namespace glimmerdeck::ui {

ScreenshotDragProvider::ScreenshotDragProvider(Dependencies dependencies) : m_dependencies(std::move(dependencies)) {}

std::optional<ScreenshotDragMimeData::Item> ScreenshotDragProvider::dragItem(const library::ScreenshotSource& screenshot) const {
    std::optional<QString> file;
    if (const library::CustomAsset* asset = screenshot.customAsset()) {
        file = asset->url.toLocalFile();
    } else if (const library::PhotosAsset* photo = screenshot.photosAsset(); photo && m_dependencies.photosFile) {
        file = m_dependencies.photosFile(*photo);
    }
    // toLocalFile gives an empty string for a URL that is not a local file, so an empty path
    // counts as no file.
    if (!file || file->isEmpty()) return std::nullopt;
    return ScreenshotDragMimeData::Item{*file, QFileInfo(*file).fileName()};
}

std::unique_ptr<ScreenshotDragMimeData> ScreenshotDragProvider::makeMimeData(
    const QList<library::ScreenshotSource>& screenshots) const {
    QList<ScreenshotDragMimeData::Item> items;
    for (const library::ScreenshotSource& screenshot : screenshots) {
        if (std::optional<ScreenshotDragMimeData::Item> item = dragItem(screenshot)) items.append(std::move(*item));
    }
    if (items.isEmpty()) return nullptr;
    return std::make_unique<ScreenshotDragMimeData>(std::move(items), m_dependencies.exports, m_dependencies.clock);
}

Qt::DropAction ScreenshotDragProvider::startDrag(QWidget* source, const QList<library::ScreenshotSource>& screenshots,
                                                 const QPixmap& thumbnail) const {
    std::unique_ptr<ScreenshotDragMimeData> mime = makeMimeData(screenshots);
    if (!mime) return Qt::IgnoreAction;
    auto* drag = new QDrag(source);
    // The drag takes ownership of the data, hence the release.
    drag->setMimeData(mime.release());
    if (!thumbnail.isNull()) {
        QPixmap shown = thumbnail;
        const QSizeF logical = thumbnail.deviceIndependentSize();
        // Limits are in logical pixels, scaling in device pixels. A thumbnail of 800 by 400 at
        // ratio 2 measures 400 by 200, is scaled to fit 256 by 256, which gives 256 by 128, and
        // with the ratio set again shows as 128 by 64. Its hot spot is then (64, 32).
        if (logical.width() > dragPixmapSide || logical.height() > dragPixmapSide) {
            const qreal ratio = thumbnail.devicePixelRatio();
            shown = thumbnail.scaled(QSize(dragPixmapSide, dragPixmapSide) * ratio, Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
            shown.setDevicePixelRatio(ratio);
        }
        drag->setPixmap(shown);
        // The pointer holds the picture by its centre.
        const QSizeF shownSize = shown.deviceIndependentSize();
        drag->setHotSpot(QPoint(int(shownSize.width() / 2), int(shownSize.height() / 2)));
    }
    // Copy is the one action offered because a URL may name the library's own file, which a move
    // would take away.
    return drag->exec(Qt::CopyAction);
}

} // namespace glimmerdeck::ui
