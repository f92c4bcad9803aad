#pragma once

#include "core/CancellationToken.h"
#include "library/CustomAsset.h"
#include "library/ImageLoadResult.h"
#include "library/PhotosAsset.h"

#include <QMetaType>
#include <QSizeF>

#include <functional>
#include <optional>
#include <variant>

namespace glimmerdeck::library {

class ResolvedAssetRegistry;
struct ImageLoadingContext;

// The identity of one library screenshot: a file or a Photos item. Its id keys every per-screenshot
// table, collection and notification.
class ScreenshotSource {
public:
    enum class Case { customAsset = 0, photosAsset = 1 };
    using PreviewCallback = std::function<void(const QImage&)>;

    ScreenshotSource(CustomAsset asset) : m_payload(std::move(asset)) {}
    ScreenshotSource(PhotosAsset asset) : m_payload(std::move(asset)) {}

    // A "photos://" id gives a Photos source without consulting Photos; any other id is taken as a
    // path and gives a file source when anything (a file or a folder) exists at its canonical path.
    static std::optional<ScreenshotSource> fromAssetId(const QString& assetId);

    // For ids that come from outside the app: like fromAssetId, but a path must name a readable
    // regular file that holds an image; folders, other files and missing files give nothing.
    static std::optional<ScreenshotSource> fromExternalAssetId(const QString& assetId);

    Case kind() const { return static_cast<Case>(m_payload.index()); }
    const CustomAsset* customAsset() const { return std::get_if<CustomAsset>(&m_payload); }
    const PhotosAsset* photosAsset() const { return std::get_if<PhotosAsset>(&m_payload); }

    QString id() const;
    std::optional<QDateTime> creationDate() const;
    // Which version of the screenshot's image this is. Photos: the revision token; file:
    // "<size or -1>|<modification seconds since 1970 or -1.0>", the seconds in their shortest
    // round-trip form with at least one fraction digit. A file edited in place gets a new revision.
    QString revision() const;

    QCoro::Task<QString> makeFingerprint(QImage decodedImage) const;

    // Pixels, through the collaborators in `context`: Photos items through its Photos service, files
    // decoded on the pool once its decode limiter lets them.
    // The long side at most maxPixelSize; failures carry diagnostics for files that fail to decode.
    QCoro::Task<ImageLoadResult> loadThumbnailImage(ImageLoadingContext context, int maxPixelSize) const;
    // Gallery thumbnail fitted to the target (each side at least 64), from the context's thumbnail
    // cache when it holds one that covers the target.
    QCoro::Task<ImageLoadResult> loadThumbnailResult(ImageLoadingContext context, QSizeF targetSize,
                                                     bool isPrefetch = false, PreviewCallback onPreview = {},
                                                     CancellationToken token = {}) const;
    QCoro::Task<std::optional<QImage>> loadDisplayImage(ImageLoadingContext context, QSizeF targetSize,
                                                        bool allowsNetworkAccess = true,
                                                        ResolvedAssetRegistry* registry = nullptr,
                                                        CancellationToken token = {}) const;
    QCoro::Task<std::optional<QImage>> loadFullImage(ImageLoadingContext context) const;

    friend bool operator==(const ScreenshotSource& a, const ScreenshotSource& b) { return a.m_payload == b.m_payload; }

private:
    std::variant<CustomAsset, PhotosAsset> m_payload;
};

size_t qHash(const ScreenshotSource& source, size_t seed = 0) noexcept;

} // namespace glimmerdeck::library

Q_DECLARE_METATYPE(glimmerdeck::library::ScreenshotSource)
