#pragma once

#include "core/Clock.h"
#include "library/ScreenshotSourceSet.h"
#include "ui/gallery/GalleryItems.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

namespace glimmerdeck {
class TaskHandle;
}

namespace glimmerdeck::ui {

// What the waterfall layout of the grid needs: the ids of the shown screenshots and one aspect ratio
// (width ÷ height) each, with a revision raised only when an id or a ratio really changed. Photos
// items bring their pixel size; a file counts as the fallback until its cell reports the ratio of
// the first image it shows. Reports are gathered into one refresh refreshDelay after the last one,
// so a screenful of first images costs one layout. The refresh reads the list current when it runs,
// so a list change while it waits never brings back the older list, and it costs what was reported:
// it touches only the reported items (found where the reporting cell saw them) and copies the ratio
// array once, without a look-up per item.
//
// Main thread only; the delay runs on the injected clock.
class GalleryAspectRatioStore final : public QObject {
    Q_OBJECT

public:
    static constexpr double fallbackAspectRatio = 2.0 / 3.0;
    static constexpr Nanoseconds refreshDelay = std::chrono::milliseconds(50);

    explicit GalleryAspectRatioStore(std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    // Cancels a pending refresh.
    ~GalleryAspectRatioStore() override;

    // A new list of the grid, in display order: forgets the ratios of files that left it (one that
    // comes back is measured again), then refreshes at once.
    void setAssets(library::ScreenshotSourceSet assets);
    // The same for items made from the list, anywhere: the ratios measured by then are applied here,
    // by position, costing the measured files rather than the list.
    void setItems(GalleryItems items);
    // A cell showed an image of `asset` with this ratio. Only a file's first report counts; it
    // schedules the refresh. Photos items are ignored: their record has the ratio. `listedAt` is where
    // the caller saw the item in itemIDs; without it, or when it no longer holds the item, the refresh
    // searches the list for it.
    void recordCustomAspectRatio(const library::ScreenshotSource& asset, double aspectRatio, qsizetype listedAt = -1);
    // Drops a pending refresh: the grid went away.
    void cancelPendingRefresh();

    // Photos: width ÷ height, the fallback for a size under one pixel; files: the first report, else
    // the fallback. Ratios that are not positive or finite are passed on; the layout clamps them.
    double aspectRatio(const library::ScreenshotSource& asset) const;
    // A Photos item's width ÷ height; the fallback for a size under one pixel.
    static double photosAspectRatio(const library::PhotosAsset& photos);

    const QStringList& itemIDs() const { return m_itemIDs; }
    // Parallel to itemIDs.
    const std::vector<double>& aspectRatios() const { return *m_aspectRatios; }
    // The same array, shared: a new one replaces it at each change, so a holder never sees it change.
    const std::shared_ptr<const std::vector<double>>& sharedAspectRatios() const { return m_aspectRatios; }
    // Positions in itemIDs by id, shared as the ratios are; none for a list set in place until a
    // position was asked for.
    const std::shared_ptr<const GalleryItemIndex>& itemIndex() const { return m_itemIndex; }
    // Where `id` is in itemIDs, or -1; makes the positions if the list came without them.
    qsizetype positionOf(const QString& id);
    // Raised by one each time itemIDs or aspectRatios change; starts at 0.
    qint64 layoutRevision() const { return m_layoutRevision; }

Q_SIGNALS:
    void layoutRevisionChanged(qint64 revision);

private:
    struct Report {
        QString id;
        qsizetype listedAt = -1;
    };

    // Applies the reports gathered since the last refresh or list.
    void applyReportedRatios();
    void publish();
    void scheduleAspectRatioRefresh();

    const std::shared_ptr<Clock> m_clock;
    QHash<QString, double> m_customAspectRatios;
    std::vector<Report> m_reports; // not applied yet
    QStringList m_itemIDs;
    std::shared_ptr<const std::vector<double>> m_aspectRatios = std::make_shared<const std::vector<double>>();
    std::shared_ptr<const GalleryItemIndex> m_itemIndex = std::make_shared<const GalleryItemIndex>();
    bool m_itemsMadeElsewhere = false; // m_itemIDs and m_itemIndex, made on another thread
    qint64 m_layoutRevision = 0;
    std::shared_ptr<TaskHandle> m_refreshTask;
};

} // namespace glimmerdeck::ui
