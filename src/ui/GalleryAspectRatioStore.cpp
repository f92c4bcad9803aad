/*
 * Keeps one width-to-height ratio per listed screenshot and raises a revision number when the ids,
 * their order or a ratio changes. A new list is applied at once, while measured ratios of file
 * screenshots wait for a short delay, so a burst of measurements ends in one new layout. Both ways
 * end in refreshGalleryItems, which alone decides whether anything changed.
 */
#include "ui/GalleryAspectRatioStore.h"

#include "core/TaskHandle.h"

#include <QPointer>

namespace glimmerdeck::ui {

GalleryAspectRatioStore::GalleryAspectRatioStore(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock::system()) {}

GalleryAspectRatioStore::~GalleryAspectRatioStore() { cancelPendingRefresh(); }

void GalleryAspectRatioStore::setAssets(library::ScreenshotSourceSet assets) {
    m_assets = std::move(assets);
    if (!m_customAspectRatios.isEmpty()) {
        QSet<QString> current;
        current.reserve(qsizetype(m_assets.size()));
        for (const library::ScreenshotSource& asset : m_assets) current.insert(asset.id());
        // Ratios of screenshots that left the list are forgotten, so one that returns later can be
        // measured anew.
        m_customAspectRatios.removeIf([&](const auto& entry) { return !current.contains(entry.key()); });
    }
    // A delayed refresh may still be pending; it then finds equal lists and raises no second
    // revision.
    refreshGalleryItems();
}

void GalleryAspectRatioStore::recordCustomAspectRatio(const library::ScreenshotSource& asset, double aspectRatio) {
    if (asset.photosAsset()) return;
    const QString id = asset.id();
    // The first measurement wins: after 1.5, a later 1.6 is ignored. Returning here also keeps
    // repeated reports from pushing the pending refresh back.
    if (m_customAspectRatios.contains(id)) return;
    m_customAspectRatios.insert(id, aspectRatio);
    scheduleAspectRatioRefresh();
}

void GalleryAspectRatioStore::cancelPendingRefresh() {
    if (m_refreshTask) m_refreshTask->cancel();
    m_refreshTask.reset();
}

double GalleryAspectRatioStore::aspectRatio(const library::ScreenshotSource& asset) const {
    if (const auto* photos = asset.photosAsset()) {
        // Unknown dimensions get the fallback, which also rules out a division by zero. 1920 by
        // 1080 gives about 1.78.
        if (photos->pixelWidth < 1 || photos->pixelHeight < 1) return fallbackAspectRatio;
        return double(photos->pixelWidth) / double(photos->pixelHeight);
    }
    return m_customAspectRatios.value(asset.id(), fallbackAspectRatio);
}

void GalleryAspectRatioStore::refreshGalleryItems() {
    QStringList ids;
    std::vector<double> ratios;
    ids.reserve(qsizetype(m_assets.size()));
    ratios.reserve(m_assets.size());
    for (const library::ScreenshotSource& asset : m_assets) {
        ids.append(asset.id());
        ratios.push_back(aspectRatio(asset));
    }
    // Exact comparison: any measured change is a new layout.
    if (ids == m_itemIDs && ratios == m_aspectRatios) return;
    m_itemIDs = std::move(ids);
    m_aspectRatios = std::move(ratios);
    // Raised after both lists are stored, so a slot that reads the store sees the new layout.
    ++m_layoutRevision;
    Q_EMIT layoutRevisionChanged(m_layoutRevision);
}

// Each call replaces the waiting task, so the delay counts from the latest measurement.
void GalleryAspectRatioStore::scheduleAspectRatioRefresh() {
    cancelPendingRefresh();
    m_refreshTask = TaskHandle::start(
        [self = QPointer<GalleryAspectRatioStore>(this), clock = m_clock](CancellationToken token) -> QCoro::Task<> {
            try {
                auto sleeping = clock->sleep(refreshDelay, token);
                co_await std::move(sleeping);
            } catch (const CancellationError&) {
            }
            // The token first: a cancelled refresh may outlive the store.
            if (token.isCancelled() || !self) co_return;
            self->refreshGalleryItems();
        });
}

} // namespace glimmerdeck::ui
