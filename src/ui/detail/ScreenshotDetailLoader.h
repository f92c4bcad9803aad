#pragma once

#include "core/CancellationToken.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSource.h"
#include "search/RelatedScreenshotsService.h"
#include "sources/ActiveWindowInfo.h"
#include "ui/detail/ScreenshotDetailLoaderDependencies.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// The model of one open detail sheet: the detail image of the displayed screenshot, its capture
// context, its hidden mark, and its same-session and related screenshots, plus the image the
// presenter handed over to show until the sheet has one of its own.
//
// Main thread only; the dependencies run their work elsewhere and resume here. Every result is
// applied only while its task is not cancelled and the screenshot that started it is still the
// current one (`currentAssetID`); an image also needs `imageGeneration` unchanged, so navigation,
// reset, a newer load and hiding the app each make an image still in flight stale. Tasks hold the
// loader weakly: one that resumes after the loader is gone applies nothing. A change signal fires
// only when its value really changed (images by identity, lists element by element).
class ScreenshotDetailLoader final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QImage> image READ image NOTIFY imageChanged)
    Q_PROPERTY(std::optional<QString> imageAssetID READ imageAssetID NOTIFY imageAssetIDChanged)
    Q_PROPERTY(std::optional<glimmerdeck::sources::ActiveWindowInfo> capturedWindowInfo READ capturedWindowInfo
                   NOTIFY capturedWindowInfoChanged)
    Q_PROPERTY(bool isHidden READ isHidden NOTIFY isHiddenChanged)
    Q_PROPERTY(bool didFailToLoadImage READ didFailToLoadImage NOTIFY didFailToLoadImageChanged)
    Q_PROPERTY(QList<glimmerdeck::library::ScreenshotSource> relatedAssets READ relatedAssets NOTIFY relatedAssetsChanged)
    Q_PROPERTY(std::optional<glimmerdeck::search::RelatedScreenshotMatchKind> relatedMatchKind READ relatedMatchKind
                   NOTIFY relatedMatchKindChanged)
    Q_PROPERTY(QList<glimmerdeck::library::ScreenshotSource> sittingAssets READ sittingAssets NOTIFY sittingAssetsChanged)
    Q_PROPERTY(bool isLoadingRelated READ isLoadingRelated NOTIFY isLoadingRelatedChanged)
    Q_PROPERTY(std::optional<glimmerdeck::library::ScreenshotSource> displayedAsset READ displayedAsset
                   NOTIFY displayedAssetChanged)
    Q_PROPERTY(std::optional<QImage> preloadedImage READ preloadedImage NOTIFY preloadedImageChanged)

public:
    using Dependencies = ScreenshotDetailLoaderDependencies;
    // Called each time an image request of a load or reload ends, with or without an image.
    using ImageReady = std::function<void()>;
    // An asset id to the library screenshot it names, or nothing.
    using Resolve = std::function<QCoro::Task<std::optional<library::ScreenshotSource>>(QString assetID)>;

    // An already decoded image of the opened screenshot that the presenter holds, and how the sheet
    // tells the presenter it no longer needs it.
    struct PreloadedImage {
        QImage image;
        std::function<void()> release;
    };

    // The cache lookup and the full load address the same entry as the gallery's speculative loads.
    static constexpr QSizeF detailImageSize{1400, 1400};
    static constexpr int relatedLimit = 6;

    // `asset`: the screenshot the sheet opens with; its cached detail image shows at once. No load
    // starts here.
    ScreenshotDetailLoader(Dependencies dependencies, std::optional<library::ScreenshotSource> asset,
                           std::optional<PreloadedImage> preloaded = std::nullopt, QObject* parent = nullptr);
    ~ScreenshotDetailLoader() override;
    ScreenshotDetailLoader(const ScreenshotDetailLoader&) = delete;
    ScreenshotDetailLoader& operator=(const ScreenshotDetailLoader&) = delete;

    const Dependencies& dependencies() const { return m_dependencies; }

    // The image shown for `imageAssetID`: a cached or loaded detail image, or a thumbnail placeholder.
    const std::optional<QImage>& image() const { return m_image; }
    const std::optional<QString>& imageAssetID() const { return m_imageAssetID; }
    // Only ever loaded for the screenshot the sheet opened with, never after a move inside the sheet.
    const std::optional<sources::ActiveWindowInfo>& capturedWindowInfo() const { return m_capturedWindowInfo; }
    bool isHidden() const { return m_isHidden; }
    // The last full image load of the current screenshot gave no image.
    bool didFailToLoadImage() const { return m_didFailToLoadImage; }
    // In the related answer's order, without same-session screenshots or ids that no longer resolve.
    const QList<library::ScreenshotSource>& relatedAssets() const { return m_relatedAssets; }
    std::optional<search::RelatedScreenshotMatchKind> relatedMatchKind() const { return m_relatedMatchKind; }
    // The other screenshots of the capture session that resolve, in session order.
    const QList<library::ScreenshotSource>& sittingAssets() const { return m_sittingAssets; }
    bool isLoadingRelated() const { return m_isLoadingRelated; }
    // The screenshot shown after a move inside the sheet; none: the one it opened with.
    const std::optional<library::ScreenshotSource>& displayedAsset() const { return m_displayedAsset; }
    // `displayedAsset`, else the screenshot the sheet opened with (none when it opened with none).
    std::optional<library::ScreenshotSource> displayedScreenshot() const;
    // The presenter's image while the sheet may still show it: from creation until the sheet's own
    // image is ready, the sheet moves to another screenshot, the app is hidden or the sheet resets.
    std::optional<QImage> preloadedImage() const;

    // Bookkeeping of the staleness checks, not observed.
    const std::optional<QString>& currentAssetID() const { return m_currentAssetID; }
    std::uint64_t imageGeneration() const { return m_imageGeneration; }
    const std::shared_ptr<TaskHandle>& reloadImageTask() const { return m_reloadImageTask; }

    // The detail image (the cached one at once, else the full load), capture context and hidden mark
    // of `asset`, the last two loaded beside the image. Returns when all three have ended; at once
    // when `token` is already cancelled.
    QCoro::Task<> load(library::ScreenshotSource asset, ImageReady onImageReady, CancellationToken token = {});
    // load() of the displayed screenshot, releasing the preloaded image once the image is ready.
    QCoro::Task<> loadDisplayedScreenshot(CancellationToken token = {});
    // The same-session screenshots of `asset`, then its related ones without those, each id resolved
    // through `resolve` one at a time in list order. A cancelled load publishes nothing and leaves
    // `isLoadingRelated` set until the next load or reset.
    QCoro::Task<> loadRelated(library::ScreenshotSource asset, Resolve resolve, CancellationToken token = {});
    // A new full image load of `asset` in a task of its own (`reloadImageTask`), cancelling the one
    // still running; load() neither waits for nor cancels it.
    void reloadImage(library::ScreenshotSource asset, ImageReady onImageReady);
    // The sheet goes away: releases the preloaded image, stops the reload, makes every result in
    // flight stale and clears everything but the hidden and failed-load flags.
    void reset();

    // A move inside the sheet (and setting it again): every result in flight for the previous
    // screenshot goes stale and the preloaded image is released. None (a reset) changes no generation.
    void setDisplayedAsset(std::optional<library::ScreenshotSource> asset);
    // Before a move: clears what the sheet shows of the old screenshot; `relatedMatchKind`,
    // `sittingAssets` and `isLoadingRelated` are left to the next loadRelated().
    void prepareForNavigation();
    // A thumbnail of `assetID` shown until its detail image arrives.
    void setPlaceholderImage(const QImage& image, const QString& assetID);
    // After the hide flow stored the mark of the displayed screenshot.
    void setIsHidden(bool hidden);
    // Tells the presenter, once, that its image is no longer needed, and lets go of it.
    void releasePreloadedImage();

    // The app was hidden: the image goes, the preloaded one is released, the reload stops, and an
    // image still in flight is dropped when it arrives.
    void applicationDidHide();
    // Shown again: reloads the displayed screenshot's image when the sheet has none.
    void applicationDidUnhide();

Q_SIGNALS:
    void imageChanged();
    void imageAssetIDChanged();
    void capturedWindowInfoChanged();
    void isHiddenChanged();
    void didFailToLoadImageChanged();
    void relatedAssetsChanged();
    void relatedMatchKindChanged();
    void sittingAssetsChanged();
    void isLoadingRelatedChanged();
    void displayedAssetChanged();
    void preloadedImageChanged();

private:
    using Self = QPointer<ScreenshotDetailLoader>;

    void setImage(std::optional<QImage> image);
    void setImageAssetID(std::optional<QString> assetID);
    void setCapturedWindowInfo(std::optional<sources::ActiveWindowInfo> info);
    void setDidFailToLoadImage(bool failed);
    void setRelatedAssets(QList<library::ScreenshotSource> assets);
    void setRelatedMatchKind(std::optional<search::RelatedScreenshotMatchKind> kind);
    void setSittingAssets(QList<library::ScreenshotSource> assets);
    void setIsLoadingRelated(bool loading);
    void cancelReload();
    ImageReady releasingPreloadedImage();
    // Whether a result of `assetID`'s task may still be applied.
    bool isCurrent(const QString& assetID, const CancellationToken& token) const;

    static QCoro::Task<> runLoad(Self self, library::ScreenshotSource asset, ImageReady onImageReady,
                                 CancellationToken token);
    static QCoro::Task<> loadFullImage(Self self, library::ScreenshotSource asset, std::uint64_t generation,
                                       ImageReady onImageReady, CancellationToken token);
    static QCoro::Task<> loadCapturedWindowInfo(Self self, library::ScreenshotSource asset, CancellationToken token);
    static QCoro::Task<> loadHiddenStatus(Self self, QString assetID, CancellationToken token);
    static QCoro::Task<> runLoadRelated(Self self, library::ScreenshotSource asset, Resolve resolve,
                                        CancellationToken token);
    // Every id of the session, resolved or not.
    static QCoro::Task<QSet<QString>> loadSittingAssets(Self self, QString assetID, Resolve resolve,
                                                        CancellationToken token);
    static QCoro::Task<> loadRelatedAssets(Self self, library::ScreenshotSource asset, QSet<QString> sittingIDs,
                                           Resolve resolve, CancellationToken token);

    const Dependencies m_dependencies;
    const std::optional<library::ScreenshotSource> m_openedAsset;
    std::optional<PreloadedImage> m_preloaded;

    std::optional<QImage> m_image;
    std::optional<QString> m_imageAssetID;
    std::optional<sources::ActiveWindowInfo> m_capturedWindowInfo;
    bool m_isHidden = false;
    bool m_didFailToLoadImage = false;
    QList<library::ScreenshotSource> m_relatedAssets;
    std::optional<search::RelatedScreenshotMatchKind> m_relatedMatchKind;
    QList<library::ScreenshotSource> m_sittingAssets;
    bool m_isLoadingRelated = false;
    std::optional<library::ScreenshotSource> m_displayedAsset;
    std::optional<QString> m_currentAssetID;
    std::uint64_t m_imageGeneration = 0;
    std::shared_ptr<TaskHandle> m_reloadImageTask;
};

} // namespace glimmerdeck::ui
