#include "ui/gallery/GalleryAspectRatioStore.h"

#include "core/TaskHandle.h"

#include <QPointer>

#include <utility>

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
    rebuildGalleryItems();
}

void GalleryAspectRatioStore::recordCustomAspectRatio(const library::ScreenshotSource& asset, double aspectRatio,
                                                      qsizetype listedAt) {
    if (asset.photosAsset()) return;
    QString id = asset.id();
    if (m_customAspectRatios.contains(id)) return;
    m_customAspectRatios.insert(id, aspectRatio);
    m_reports.push_back(Report{std::move(id), listedAt});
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

void GalleryAspectRatioStore::rebuildGalleryItems() {
    // One id and at most one look-up per screenshot: this runs on the main thread for every list.
    m_reports.clear();
    QStringList ids;
    auto ratios = std::make_shared<std::vector<double>>();
    QHash<QString, double> kept;
    kept.reserve(m_customAspectRatios.size());
    ids.reserve(qsizetype(m_assets.size()));
    ratios->reserve(m_assets.size());
    for (const library::ScreenshotSource& asset : m_assets) {
        QString id = asset.id();
        double ratio = fallbackAspectRatio;
        if (const auto* photos = asset.photosAsset()) {
            ratio = galleryPhotosAspectRatio(*photos);
        } else if (const auto measured = m_customAspectRatios.constFind(id); measured != m_customAspectRatios.cend()) {
            // Only files whose cells have shown an image are measured: usually few of the list.
            ratio = *measured;
            kept.insert(id, ratio);
        }
        ids.append(std::move(id));
        ratios->push_back(ratio);
    }
    m_customAspectRatios = std::move(kept);
    // Exact comparison: any measured change is a new layout.
    if (ids == m_itemIDs && *ratios == *m_aspectRatios) return;
    m_itemIDs = std::move(ids);
    m_aspectRatios = std::move(ratios);
    publish();
}

void GalleryAspectRatioStore::applyReportedRatios() {
    std::shared_ptr<std::vector<double>> changed;
    for (const Report& report : std::exchange(m_reports, {})) {
        qsizetype at = report.listedAt;
        if (at < 0 || at >= m_itemIDs.size() || m_itemIDs[at] != report.id) at = m_itemIDs.indexOf(report.id);
        if (at < 0) continue; // not listed now: the list that brings it back measures it again
        const double ratio = m_customAspectRatios.value(report.id, fallbackAspectRatio);
        const auto index = std::size_t(at);
        if ((*m_aspectRatios)[index] == ratio) continue;
        // Copied once for all the reports: the grid and its layout run still read the old array.
        if (!changed) changed = std::make_shared<std::vector<double>>(*m_aspectRatios);
        (*changed)[index] = ratio;
    }
    if (!changed) return;
    m_aspectRatios = std::move(changed);
    publish();
}

void GalleryAspectRatioStore::publish() {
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
            self->applyReportedRatios();
        });
}

} // namespace glimmerdeck::ui
