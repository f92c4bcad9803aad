#pragma once

#include "library/ScreenshotSourceSet.h"
#include "ui/images/ScreenshotLookup.h"

#include <QSet>
#include <QSizeF>
#include <QString>

#include <optional>

namespace glimmerdeck::ui {

class DetailImageCoordinator;

// The gallery items whose cells are on screen. On every change of that set or of the grid's list it
// hands the detail-image coordinator the visible screenshots in grid order at the detail size, so
// the images of what the user looks at are ready before one is opened. It publishes even an empty or
// unchanged list: the coordinator compares for itself. A null coordinator gets nothing; the set is
// still kept. Not observable: changing it never repaints the grid. Main thread only.
class GalleryViewportTracker {
public:
    static constexpr QSizeF detailTargetSize{1400, 1400};

    // Positions come from `screenshotFor` and the list's own index, so that a list change at library
    // size costs no pass over the list.
    explicit GalleryViewportTracker(ScreenshotLookup screenshotFor);

    // The grid's list in display order (ids unique, as the ordered set guarantees). Visible ids that
    // left the list stop counting as visible; then publishes.
    void updateAssets(const library::ScreenshotSourceSet& assets, DetailImageCoordinator* coordinator);
    // The ids of the cells now on screen, then publishes. An id that is not in the list is kept but
    // never published. The grid passes an empty set when it goes away.
    void setVisibleAssetIDs(QSet<QString> assetIDs, DetailImageCoordinator* coordinator);
    const QSet<QString>& visibleAssetIDs() const { return m_visible; }
    // Hands the coordinator the visible screenshots of the list, in grid order.
    void prefetchVisibleAssets(DetailImageCoordinator* coordinator) const;

private:
    std::optional<std::size_t> positionOf(const QString& assetID) const;

    ScreenshotLookup m_screenshotFor;
    QSet<QString> m_visible;
    library::ScreenshotSourceSet m_assets; // shares the grid's list, never changed here
};

} // namespace glimmerdeck::ui
