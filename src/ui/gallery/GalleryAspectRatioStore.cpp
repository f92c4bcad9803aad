/*
 * Keeps the grid's ids and ratios in step and announces real changes through a revision. A new
 * list enters by setItems, which lays the ratios measured so far over the recorded ones. A cell's
 * report is stored at once but reaches the array only when a delayed task runs
 * applyReportedRatios. Both ways write to a copy of the shared array, swap it in and then publish.
 */
#include "ui/gallery/GalleryAspectRatioStore.h"

#include "core/ReleaseOnPool.h"
#include "core/TaskHandle.h"

#include <QPointer>

#include <utility>

namespace glimmerdeck::ui {

GalleryAspectRatioStore::GalleryAspectRatioStore(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock::system()) {}

GalleryAspectRatioStore::~GalleryAspectRatioStore() { cancelPendingRefresh(); }

// Made on this thread and compared with the present ids; positions are left until needed, so
// setItems may find no index.
void GalleryAspectRatioStore::setAssets(library::ScreenshotSourceSet assets) {
    setItems(GalleryItems::make(std::move(assets), m_itemIDs, GalleryItems::Positions::whenNeeded));
}

void GalleryAspectRatioStore::setItems(GalleryItems items) {
    // The waiting reports already have their values in m_customAspectRatios, which is applied
    // below. A refresh still pending then finds nothing to do and publishes nothing.
    m_reports.clear();
    // Only files whose cells have shown an image are measured: usually few of the list.
    std::shared_ptr<const std::vector<double>> ratios = std::move(items.recordedRatios);
    std::shared_ptr<std::vector<double>> measured;
    QHash<QString, double> kept;
    kept.reserve(m_customAspectRatios.size());
    // The array is copied at the first hit only; with no measured file in the list the recorded
    // one stays shared.
    const auto keep = [&](qsizetype at, const QString& id, double ratio) {
        kept.insert(id, ratio);
        if (!measured) measured = std::make_shared<std::vector<double>>(*ratios);
        (*measured)[std::size_t(at)] = ratio;
    };
    // With an index the loop runs over the measured files; without one it runs over the list.
    // Either way, files not found in the list are not put in kept and so are forgotten.
    if (items.indexByID) {
        for (auto it = m_customAspectRatios.cbegin(); it != m_customAspectRatios.cend(); ++it) {
            const auto at = items.indexByID->constFind(it.key());
            if (at == items.indexByID->cend() || items.assets[std::size_t(*at)].photosAsset()) continue;
            keep(*at, it.key(), it.value());
        }
    } else if (!m_customAspectRatios.isEmpty()) {
        for (qsizetype at = 0; at < items.ids.size(); ++at) {
            if (items.assets[std::size_t(at)].photosAsset()) continue;
            const auto found = m_customAspectRatios.constFind(items.ids.at(at));
            if (found != m_customAspectRatios.cend()) keep(at, found.key(), found.value());
        }
    }
    if (measured) ratios = std::move(measured);
    m_customAspectRatios = std::move(kept);
    // The items may have been compared with a list that has since been replaced. Their answer
    // counts only if that list still shares its data with m_itemIDs; otherwise the ids are
    // compared here.
    const bool sameIDs = m_itemIDs.isSharedWith(items.comparedWith) ? items.sameIDsAs : items.ids == m_itemIDs;
    // A large grid's lists take a while to free, and are made on the pool: the pool frees what was made
    // there and is not kept. What was made here is freed here, without the arena's lock changing hands.
    const bool madeElsewhere = items.madeOn != std::this_thread::get_id();
    // Exact comparison: any measured change is a new layout.
    if (sameIDs && *ratios == *m_aspectRatios) {
        if (madeElsewhere) releaseOnPool(std::move(items), std::move(ratios));
        return;
    }
    QStringList replacedIDs = std::exchange(m_itemIDs, std::move(items.ids));
    std::shared_ptr<const GalleryItemIndex> replacedIndex = std::exchange(m_itemIndex, std::move(items.indexByID));
    // The flag describes the lists just taken out: the exchange reads where those were made and
    // stores the same for the new ones.
    if (std::exchange(m_itemsMadeElsewhere, madeElsewhere)) releaseOnPool(std::move(replacedIDs), std::move(replacedIndex));
    if (madeElsewhere) releaseOnPool(std::move(items));
    m_aspectRatios = std::move(ratios);
    // Last, because directly connected receivers read the ids, index and ratios during the signal.
    publish();
}

void GalleryAspectRatioStore::recordCustomAspectRatio(const library::ScreenshotSource& asset, double aspectRatio,
                                                      qsizetype listedAt) {
    if (asset.photosAsset()) return;
    QString id = asset.id();
    if (m_customAspectRatios.contains(id)) return;
    // Inserted before the id is moved into the report. aspectRatio() returns the new value from
    // here on, while aspectRatios() keeps the old one until the refresh.
    m_customAspectRatios.insert(id, aspectRatio);
    m_reports.push_back(Report{std::move(id), listedAt});
    scheduleAspectRatioRefresh();
}

// Stops only the timer task. The reports stay in m_reports, so the next refresh still applies
// them; scheduleAspectRatioRefresh relies on that.
void GalleryAspectRatioStore::cancelPendingRefresh() {
    if (m_refreshTask) m_refreshTask->cancel();
    m_refreshTask.reset();
}

double GalleryAspectRatioStore::aspectRatio(const library::ScreenshotSource& asset) const {
    if (const auto* photos = asset.photosAsset()) return photosAspectRatio(*photos);
    return m_customAspectRatios.value(asset.id(), fallbackAspectRatio);
}

// A size of 1920 by 1080 gives about 1.78. The check also keeps a zero height out of the division.
double GalleryAspectRatioStore::photosAspectRatio(const library::PhotosAsset& photos) {
    if (photos.pixelWidth < 1 || photos.pixelHeight < 1) return fallbackAspectRatio;
    return double(photos.pixelWidth) / double(photos.pixelHeight);
}

void GalleryAspectRatioStore::applyReportedRatios() {
    std::shared_ptr<std::vector<double>> changed;
    for (const Report& report : std::exchange(m_reports, {})) {
        qsizetype at = report.listedAt;
        // The reported position is only a hint: it is used if it lies in the list and holds the
        // same id, which spares building the index.
        if (at < 0 || at >= m_itemIDs.size() || m_itemIDs.at(at) != report.id) at = positionOf(report.id);
        if (at < 0) continue; // not listed now: the list that brings it back measures it again
        const double ratio = m_customAspectRatios.value(report.id, fallbackAspectRatio);
        const auto index = std::size_t(at);
        // A file measured at exactly the ratio already listed, such as the fallback, causes no new
        // layout.
        if ((*m_aspectRatios)[index] == ratio) continue;
        // Copied once for all the reports: the grid and its layout run still read the old array.
        if (!changed) changed = std::make_shared<std::vector<double>>(*m_aspectRatios);
        (*changed)[index] = ratio;
    }
    if (!changed) return;
    m_aspectRatios = std::move(changed);
    publish();
}

// Builds the index at most once per list, in one pass; setItems replaces it together with the ids.
qsizetype GalleryAspectRatioStore::positionOf(const QString& id) {
    if (!m_itemIndex) {
        auto index = std::make_shared<GalleryItemIndex>();
        index->reserve(m_itemIDs.size());
        for (qsizetype at = 0; at < m_itemIDs.size(); ++at) index->insert(m_itemIDs.at(at), at);
        m_itemIndex = std::move(index);
    }
    return m_itemIndex->value(id, -1);
}

void GalleryAspectRatioStore::publish() {
    // Raised before the signal, so layoutRevision() agrees with the value sent.
    ++m_layoutRevision;
    Q_EMIT layoutRevisionChanged(m_layoutRevision);
}

// Each report restarts the wait: reports at 0, 30 and 60 ms lead to one refresh at about 110 ms.
void GalleryAspectRatioStore::scheduleAspectRatioRefresh() {
    cancelPendingRefresh();
    m_refreshTask = TaskHandle::start(
        [self = QPointer<GalleryAspectRatioStore>(this), clock = m_clock](CancellationToken token) -> QCoro::Task<> {
            // A cancelled sleep throws; the exception ends here and the token check below stops
            // the task.
            try {
                auto sleeping = clock->sleep(refreshDelay, token);
                co_await std::move(sleeping);
            } catch (const CancellationError&) {
            }
            // The token first: a cancelled refresh may outlive the store.
            if (token.isCancelled() || !self) co_return;
            self->applyReportedRatios();
        });
}

} // namespace glimmerdeck::ui
