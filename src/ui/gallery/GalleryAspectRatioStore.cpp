#include "ui/gallery/GalleryAspectRatioStore.h"

#include "core/TaskHandle.h"

#include <QPointer>

namespace glimmerdeck::ui {

namespace {

double galleryPhotosAspectRatio(const library::PhotosAsset& photos) {
    if (photos.pixelWidth < 1 || photos.pixelHeight < 1) return GalleryAspectRatioStore::fallbackAspectRatio;
    return double(photos.pixelWidth) / double(photos.pixelHeight);
}

} // namespace

GalleryAspectRatioStore::GalleryAspectRatioStore(std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), m_clock(clock ? std::move(clock) : Clock::system()) {}

GalleryAspectRatioStore::~GalleryAspectRatioStore() { cancelPendingRefresh(); }

void GalleryAspectRatioStore::setAssets(library::ScreenshotSourceSet assets) {
    m_assets = std::move(assets);
    refreshGalleryItems(true);
}

void GalleryAspectRatioStore::recordCustomAspectRatio(const library::ScreenshotSource& asset, double aspectRatio) {
    if (asset.photosAsset()) return;
    const QString id = asset.id();
    if (m_customAspectRatios.contains(id)) return;
    m_customAspectRatios.insert(id, aspectRatio);
    scheduleAspectRatioRefresh();
}

void GalleryAspectRatioStore::cancelPendingRefresh() {
    if (m_refreshTask) m_refreshTask->cancel();
    m_refreshTask.reset();
}

double GalleryAspectRatioStore::aspectRatio(const library::ScreenshotSource& asset) const {
    if (const auto* photos = asset.photosAsset()) return galleryPhotosAspectRatio(*photos);
    return m_customAspectRatios.value(asset.id(), fallbackAspectRatio);
}

void GalleryAspectRatioStore::refreshGalleryItems(bool prunesMeasurements) {
    // One id and at most one look-up per screenshot: this runs on the main thread for every list.
    QStringList ids;
    std::vector<double> ratios;
    QHash<QString, double> kept;
    if (prunesMeasurements) kept.reserve(m_customAspectRatios.size());
    ids.reserve(qsizetype(m_assets.size()));
    ratios.reserve(m_assets.size());
    for (const library::ScreenshotSource& asset : m_assets) {
        QString id = asset.id();
        double ratio = fallbackAspectRatio;
        if (const auto* photos = asset.photosAsset()) {
            ratio = galleryPhotosAspectRatio(*photos);
        } else if (const auto measured = m_customAspectRatios.constFind(id); measured != m_customAspectRatios.cend()) {
            // Only files whose cells have shown an image are measured: usually few of the list.
            ratio = *measured;
            if (prunesMeasurements) kept.insert(id, ratio);
        }
        ids.append(std::move(id));
        ratios.push_back(ratio);
    }
    if (prunesMeasurements) m_customAspectRatios = std::move(kept);
    // Exact comparison: any measured change is a new layout.
    if (ids == m_itemIDs && ratios == m_aspectRatios) return;
    m_itemIDs = std::move(ids);
    m_aspectRatios = std::move(ratios);
    ++m_layoutRevision;
    Q_EMIT layoutRevisionChanged(m_layoutRevision);
}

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
            self->refreshGalleryItems(false);
        });
}

} // namespace glimmerdeck::ui
