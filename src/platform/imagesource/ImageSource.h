#pragma once

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace glimmerdeck::platform {

// Header facts of one image, as stored (before orientation is applied).
struct ImageProperties {
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::optional<int> orientation; // EXIF orientation 1..8 when the format carries one
};

// A file opened for image decoding. Opening reads only the header; nothing is decoded until a
// thumbnail is asked for. Decoding refuses images whose header promises more pixels than
// kMaxPixelCount (decompression bombs) and caps every allocation at kAllocationLimitMB.
// HEIC and AVIF go through libheif, every other format through Qt's image plugins.
class ImageSource {
public:
    static constexpr qint64 kMaxPixelCount = 16384LL * 16384LL;
    static constexpr int kAllocationLimitMB = 1024;
    static constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;
    // The most pixels (a 5K screen's) a fast thumbnail decode holds whole.
    static constexpr qint64 kWholeReadPixelLimit = 4096LL * 4096LL;

    // How a thumbnail is scaled down. Lean: by the reader as it decodes, which never holds a large
    // image whole. Fast: a PNG of at most kWholeReadPixelLimit pixels is read whole and then smoothly
    // scaled once, two to four times faster than Qt's PNG reader scales, to within two levels of its
    // pixels; every other image as lean (a JPEG is scaled fastest while it is decoded).
    enum class ThumbnailDecode { lean, fast };

    // nullopt when the path names no readable regular file (missing, no permission, a folder, a FIFO,
    // a device); never waits for a FIFO's writer. A readable file that is no image still opens: it has
    // no type and no images.
    static std::optional<ImageSource> open(const QString& path);
    // An image source over encoded bytes already in memory (data delivered by a photo library, say).
    // Bytes that are no image, or more than kMaxFileBytes of them, give a source with no images.
    static ImageSource fromData(QByteArray data);

    // The canonical MIME type names (as QMimeDatabase names them) of the formats this class decodes:
    // those of Qt's image plugins, HEIC/HEIF and AVIF. Computed once; thread-safe.
    static const QSet<QString>& decodableMimeTypes();

    // Uniform type identifier of the detected format ("public.png", …), nullopt when unknown.
    std::optional<QString> typeIdentifier() const;
    // 1 when the header names a decodable image, else 0.
    int imageCount() const;
    std::optional<ImageProperties> properties() const;

    // The first image scaled so its long side is at most maxPixelSize (never enlarged), turned
    // upright by its orientation when withTransform is set, scaled as `decode` says. A null image
    // when decoding fails.
    QImage createThumbnail(int maxPixelSize, bool withTransform = true, ThumbnailDecode decode = ThumbnailDecode::lean) const;

private:
    struct State;
    explicit ImageSource(std::shared_ptr<const State> state) : m_state(std::move(state)) {}
    std::shared_ptr<const State> m_state;
};

} // namespace glimmerdeck::platform
