/*
 * Holds the state behind one detail sheet and decides which asynchronous results may still change
 * it. Public calls alter the state through private setters that store a value and then emit its
 * signal. Two markers are kept for the load coroutines to compare after an await: the current
 * asset id, which guards every result, and an image generation, which guards full image loads as
 * well. Moves, resets and hiding the app update these markers at once, so work already running
 * needs no interruption to become stale.
 */
#include "ui/detail/ScreenshotDetailLoader.h"

#include <utility>

namespace glimmerdeck::ui {

using library::ScreenshotSource;

namespace {

// Images are the same when they share their pixels: a copy is the same image, an equal redraw is not.
bool detailLoaderSameImage(const std::optional<QImage>& a, const std::optional<QImage>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Both are empty or both are set by now, so `b` is dereferenced only when it holds an image.
    return !a || a->cacheKey() == b->cacheKey();
}

} // namespace

ScreenshotDetailLoader::ScreenshotDetailLoader(Dependencies dependencies, std::optional<ScreenshotSource> asset,
                                               std::optional<PreloadedImage> preloaded, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_openedAsset(std::move(asset)) {
    if (preloaded && !preloaded->image.isNull()) m_preloaded = std::move(preloaded);
    if (!m_openedAsset) return;
    // Looked up before anything asynchronous, so a cached image shows in the sheet's first frame.
    if (auto cached = m_dependencies.cachedImage(*m_openedAsset, detailImageSize)) {
        // Assigned directly, without the setters: nothing can be connected to the signals during
        // construction. On a cache miss all three stay empty until a load sets them.
        m_image = std::move(cached);
        m_imageAssetID = m_openedAsset->id();
        m_currentAssetID = m_imageAssetID;
    }
}

ScreenshotDetailLoader::~ScreenshotDetailLoader() { cancelReload(); }

std::optional<ScreenshotSource> ScreenshotDetailLoader::displayedScreenshot() const {
    return m_displayedAsset ? m_displayedAsset : m_openedAsset;
}

std::optional<QImage> ScreenshotDetailLoader::preloadedImage() const {
    if (!m_preloaded || m_displayedAsset) return std::nullopt;
    return m_preloaded->image;
}

QCoro::Task<> ScreenshotDetailLoader::loadDisplayedScreenshot(CancellationToken token) {
    const auto asset = displayedScreenshot();
    if (!asset) co_return;
    // Nothing of this loader is touched after the await: load() holds it weakly.
    co_await load(*asset, releasingPreloadedImage(), std::move(token));
}

void ScreenshotDetailLoader::reset() {
    releasePreloadedImage();
    cancelReload();
    m_currentAssetID.reset();
    setDisplayedAsset(std::nullopt);
    // Needed beside the cleared id, because opening the same screenshot again restores that id. If
    // a load noted generation 4, this makes it 5 and the next load 6, so the first image is still
    // dropped when it arrives.
    ++m_imageGeneration;
    setImage(std::nullopt);
    setImageAssetID(std::nullopt);
    setCapturedWindowInfo(std::nullopt);
    setRelatedAssets({});
    setRelatedMatchKind(std::nullopt);
    setSittingAssets({});
    setIsLoadingRelated(false);
}

void ScreenshotDetailLoader::setDisplayedAsset(std::optional<ScreenshotSource> asset) {
    if (asset) {
        // Also when it is set again to the same screenshot: whatever is in flight was started for
        // the state before this move.
        ++m_imageGeneration;
        // Changed here rather than left to load(), so context, hidden mark and related results of
        // the old screenshot fail isCurrent() from this moment.
        m_currentAssetID = asset->id();
        // Once the sheet has moved it never shows the presenter's image again, even on its way back.
        releasePreloadedImage();
    }
    if (m_displayedAsset == asset) return;
    m_displayedAsset = std::move(asset);
    Q_EMIT displayedAssetChanged();
}

void ScreenshotDetailLoader::prepareForNavigation() {
    setImage(std::nullopt);
    setImageAssetID(std::nullopt);
    setCapturedWindowInfo(std::nullopt);
    setRelatedAssets({});
    // load() leaves this mark alone and a failed status query keeps it, so without this line the
    // next screenshot could show the old one's mark.
    setIsHidden(false);
    setDidFailToLoadImage(false);
}

// Recording the id with the image is what makes load() keep the placeholder: it clears only an
// image whose id differs from the one being loaded, and so does a failed full load.
void ScreenshotDetailLoader::setPlaceholderImage(const QImage& image, const QString& assetID) {
    setImage(image);
    setImageAssetID(assetID);
}

void ScreenshotDetailLoader::releasePreloadedImage() {
    if (!m_preloaded) return;
    // Taken out first, since resetting `m_preloaded` destroys the callback with it. With the
    // member already empty, a nested call from a slot or from the callback returns at the top, so
    // the presenter is told once.
    const auto release = std::move(m_preloaded->release);
    const bool wasShown = !m_displayedAsset;
    m_preloaded.reset(); // the sheet's own reference goes too, so the pixels are freed with the presenter's
    if (wasShown) Q_EMIT preloadedImageChanged();
    if (release) release();
}

void ScreenshotDetailLoader::applicationDidHide() {
    cancelReload();
    releasePreloadedImage();
    // Covers an image that load() started, which cancelReload() does not reach. The current id
    // stays, so context, hidden mark and related results may still arrive while the app is hidden.
    ++m_imageGeneration;
    setImage(std::nullopt);
    setImageAssetID(std::nullopt);
}

void ScreenshotDetailLoader::applicationDidUnhide() {
    if (m_image) return;
    // Runs only the full image load; the rest of the sheet's state was not cleared by hiding.
    if (const auto asset = displayedScreenshot()) reloadImage(*asset, releasingPreloadedImage());
}

// Like the setters below, stores before emitting, so a slot that calls the getter reads the new
// value.
void ScreenshotDetailLoader::setImage(std::optional<QImage> image) {
    if (detailLoaderSameImage(m_image, image)) return;
    m_image = std::move(image);
    Q_EMIT imageChanged();
}

void ScreenshotDetailLoader::setImageAssetID(std::optional<QString> assetID) {
    if (m_imageAssetID == assetID) return;
    m_imageAssetID = std::move(assetID);
    Q_EMIT imageAssetIDChanged();
}

void ScreenshotDetailLoader::setCapturedWindowInfo(std::optional<sources::ActiveWindowInfo> info) {
    if (m_capturedWindowInfo == info) return;
    m_capturedWindowInfo = std::move(info);
    Q_EMIT capturedWindowInfoChanged();
}

void ScreenshotDetailLoader::setIsHidden(bool hidden) {
    if (m_isHidden == hidden) return;
    m_isHidden = hidden;
    Q_EMIT isHiddenChanged();
}

void ScreenshotDetailLoader::setDidFailToLoadImage(bool failed) {
    if (m_didFailToLoadImage == failed) return;
    m_didFailToLoadImage = failed;
    Q_EMIT didFailToLoadImageChanged();
}

void ScreenshotDetailLoader::setRelatedAssets(QList<ScreenshotSource> assets) {
    if (m_relatedAssets == assets) return;
    m_relatedAssets = std::move(assets);
    Q_EMIT relatedAssetsChanged();
}

void ScreenshotDetailLoader::setRelatedMatchKind(std::optional<search::RelatedScreenshotMatchKind> kind) {
    if (m_relatedMatchKind == kind) return;
    m_relatedMatchKind = kind;
    Q_EMIT relatedMatchKindChanged();
}

void ScreenshotDetailLoader::setSittingAssets(QList<ScreenshotSource> assets) {
    if (m_sittingAssets == assets) return;
    m_sittingAssets = std::move(assets);
    Q_EMIT sittingAssetsChanged();
}

void ScreenshotDetailLoader::setIsLoadingRelated(bool loading) {
    if (m_isLoadingRelated == loading) return;
    m_isLoadingRelated = loading;
    Q_EMIT isLoadingRelatedChanged();
}

void ScreenshotDetailLoader::cancelReload() {
    if (m_reloadImageTask) m_reloadImageTask->cancel();
    m_reloadImageTask.reset();
}

// The callback may outlive the loader, and may run more than once, as releasing a second time does
// nothing.
ScreenshotDetailLoader::ImageReady ScreenshotDetailLoader::releasingPreloadedImage() {
    return [self = Self(this)] {
        if (self) self->releasePreloadedImage();
    };
}

bool ScreenshotDetailLoader::isCurrent(const QString& assetID, const CancellationToken& token) const {
    // After reset() the current id is empty and matches no asset id, so every result is refused
    // until a load or move sets one.
    return !token.isCancelled() && m_currentAssetID == assetID;
}

} // namespace glimmerdeck::ui
