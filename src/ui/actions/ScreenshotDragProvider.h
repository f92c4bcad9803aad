#pragma once

#include "core/Clock.h"
#include "library/ScreenshotSource.h"
#include "ui/actions/ScreenshotDragExportFolder.h"
#include "ui/actions/ScreenshotDragMimeData.h"

#include <QList>
#include <QPixmap>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace glimmerdeck::ui {

// Starts drags of library screenshots out of the app. It builds the drag's data (exported only when a
// receiver asks, see ScreenshotDragMimeData) from each screenshot's file on disk: a file screenshot's
// own file, a Photos item's file where the photo library keeps it (the `photosFile` seam). The
// receiver sees the file's own name. Main thread only; it reads no file itself.
class ScreenshotDragProvider {
public:
    // The file of a Photos item on disk; none when the library keeps none.
    using PhotosFile = std::function<std::optional<QString>(const library::PhotosAsset&)>;
    // The longest side of the picture under the pointer.
    static constexpr int dragPixmapSide = 128;

    struct Dependencies {
        ScreenshotDragExportFolder exports;
        std::shared_ptr<Clock> clock = Clock::system(); // dates the removal of expired exports
        PhotosFile photosFile;                            // none: Photos items are not dragged
    };

    explicit ScreenshotDragProvider(Dependencies dependencies);

    // The screenshot's file and the name a drag offers for it; none when it has no file.
    std::optional<ScreenshotDragMimeData::Item> dragItem(const library::ScreenshotSource& screenshot) const;
    // The data of a drag of the screenshots that have files, in order; none when none has.
    std::unique_ptr<ScreenshotDragMimeData> makeMimeData(const QList<library::ScreenshotSource>& screenshots) const;
    // Runs a copy-only drag of the screenshots from `source` with the thumbnail (scaled down to
    // dragPixmapSide) under the pointer, and returns the receiver's action; Qt::IgnoreAction at once
    // when no screenshot has a file. Returns when the drag ends, as QDrag::exec does.
    Qt::DropAction startDrag(QWidget* source, const QList<library::ScreenshotSource>& screenshots,
                             const QPixmap& thumbnail) const;

private:
    Dependencies m_dependencies;
};

} // namespace glimmerdeck::ui
