/*
 * Identifies an image from its bytes, reads its size and orientation, and decodes scaled
 * thumbnails on request. Opening a path loads the whole file and passes the bytes to the same
 * detection that serves data already in memory. Detection fills a state object with the bytes, the
 * chosen decoder and the header facts; from then on it is shared as const between copies of the
 * source. Decoding starts afresh from those bytes on each call, with its own libheif context or Qt
 * reader, so calls leave nothing behind for one another.
 */
#include "platform/imagesource/ImageSource.h"

#include "core/FileNameCodec.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::platform {

namespace {

enum class Backend { none, qt, heif };

// Writes isAvif only on a match. The general brands mif1 and msf1 count as HEIC.
bool isHeifBrand(const QByteArray& brand, bool* isAvif) {
    static const char* const heic[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1"};
    static const char* const avif[] = {"avif", "avis"};
    for (const char* b : avif) {
        if (brand == b) {
            *isAvif = true;
            return true;
        }
    }
    for (const char* b : heic) {
        if (brand == b) {
            *isAvif = false;
            return true;
        }
    }
    return false;
}

QString typeForQtFormat(const QByteArray& format) {
    const QByteArray f = format.toLower();
    if (f == "png") return QStringLiteral("public.png");
    if (f == "jpeg" || f == "jpg") return QStringLiteral("public.jpeg");
    if (f == "tiff" || f == "tif") return QStringLiteral("public.tiff");
    if (f == "gif") return QStringLiteral("com.compuserve.gif");
    if (f == "webp") return QStringLiteral("org.webmproject.webp");
    if (f == "bmp") return QStringLiteral("com.microsoft.bmp");
    if (f == "ico") return QStringLiteral("com.microsoft.ico");
    if (f == "svg" || f == "svgz") return QStringLiteral("public.svg-image");
    // Other formats get a name built from Qt's own, so "pbm" becomes "public.pbm".
    return QStringLiteral("public.") + QString::fromLatin1(f);
}

// EXIF orientation from Qt's transformation flags (the inverse of the mapping Qt's handlers use).
int exifOrientation(QImageIOHandler::Transformations t) {
    switch (t.toInt()) {
    case QImageIOHandler::TransformationNone: return 1;
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
    }
}

// Needs a size with at least one positive side, as clamp requires its upper bound not to be below
// 1. 4000x3000 bounded to 1000 gives 1000x750; 10000x3 bounded to 100 would round its height to 0,
// so it is held at 1.
QSize boundedSize(QSize size, int maxPixelSize) {
    const int longSide = std::max(size.width(), size.height());
    const int target = std::clamp(maxPixelSize, 1, longSide);
    if (target == longSide) return size;
    const double scale = double(target) / double(longSide);
    return {std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale)))};
}

bool withinPixelBudget(qint64 width, qint64 height) {
    // Dividing the limit avoids a product that could overflow, and the height is known to be
    // positive by then. At height 16384, a width of 16384 passes and 16385 does not.
    return width > 0 && height > 0 && width <= ImageSource::kMaxPixelCount / height;
}

// These three owners release their libheif object on every return path. Declared in the order
// context, handle, image, they are destroyed in reverse, so the context goes last.
struct HeifContext {
    heif_context* ctx = heif_context_alloc();
    ~HeifContext() { heif_context_free(ctx); }
};
struct HeifHandle {
    heif_image_handle* handle = nullptr;
    ~HeifHandle() {
        if (handle) heif_image_handle_release(handle);
    }
};
struct HeifImage {
    heif_image* image = nullptr;
    ~HeifImage() {
        if (image) heif_image_release(image);
    }
};

// Opens `path` for reading into `file` when it names a regular file, and answers its size. The
// open never blocks: a FIFO named like an image would wait for a writer forever (holding a decode
// permit), a device might too; neither is read.
std::optional<qint64> openRegularFile(const QString& path, QFile& file) {
    const QByteArray native = encodeFileName(path);
    int fd = -1;
    // A signal can interrupt the open before it completes; only that case is retried.
    do {
        fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Reads of the regular file then block as usual.
    const int flags = regular ? ::fcntl(fd, F_GETFL) : -1;
    // A failed fstat or a file that is not regular has left flags at -1, so this one branch closes
    // the descriptor for every failure. On success `file` owns it.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return qint64(st.st_size);
}

} // namespace

struct ImageSource::State {
    QByteArray data; // the file's bytes, read once, so every decode sees the same content
    Backend backend = Backend::none;
    QByteArray qtFormat;
    bool avif = false;
    // Empty when the header gave no usable size. The backend may still be set, so a damaged image
    // can have a type yet count as no image.
    std::optional<ImageProperties> properties;

    // The reader keeps a pointer to the buffer, so callers declare the buffer first and it
    // outlives the reader. There is no file name to go by, hence detection from content.
    void prepareReader(QBuffer& buffer, QImageReader& reader) const {
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setDecideFormatFromContent(true);
        reader.setAllocationLimit(kAllocationLimitMB);
    }
};

std::optional<ImageSource> ImageSource::open(const QString& path) {
    QFile file;
    const std::optional<qint64> size = openRegularFile(path, file);
    if (!size) return std::nullopt;
    // A file too large to be a screenshot opens, but as no image.
    if (*size > kMaxFileBytes) return ImageSource(std::make_shared<State>());
    QByteArray data = file.readAll();
    // readAll returns whatever it got before an error, so without this check a truncated file
    // would pass as complete.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return fromData(std::move(data));
}

ImageSource ImageSource::fromData(QByteArray data) {
    auto state = std::make_shared<State>();
    if (data.size() > kMaxFileBytes) return ImageSource(std::move(state));
    // Stored before any parsing, because libheif reads these bytes in place and they must outlive
    // its context.
    state->data = std::move(data);

    bool avif = false;
    // These formats start with a box: four bytes of size, "ftyp" at offset 4 and the major brand
    // at offset 8, hence at least 12 bytes. Anything else goes to Qt.
    if (state->data.size() >= 12 && state->data.mid(4, 4) == "ftyp" && isHeifBrand(state->data.mid(8, 4), &avif)) {
        state->backend = Backend::heif;
        state->avif = avif;
        HeifContext context;
        HeifHandle handle;
        if (!heif_context_read_from_memory_without_copy(context.ctx, state->data.constData(),
                                                         size_t(state->data.size()), nullptr)
                 .code &&
            !heif_context_get_primary_image_handle(context.ctx, &handle.handle).code) {
            // libheif reports the size with its rotation and mirroring already applied.
            state->properties = ImageProperties{heif_image_handle_get_width(handle.handle),
                                                heif_image_handle_get_height(handle.handle), std::nullopt};
        }
        return ImageSource(std::move(state));
    }

    QBuffer buffer;
    QImageReader reader;
    state->prepareReader(buffer, reader);
    if (reader.canRead()) {
        state->backend = Backend::qt;
        state->qtFormat = reader.format();
        const QSize size = reader.size();
        if (size.isValid()) {
            ImageProperties p{size.width(), size.height(), std::nullopt};
            // The size stays as stored; the orientation is recorded beside it, and only when the
            // format's handler can report one.
            if (reader.supportsOption(QImageIOHandler::ImageTransformation)) {
                p.orientation = exifOrientation(reader.transformation());
            }
            state->properties = p;
        }
    }
    return ImageSource(std::move(state));
}

const QSet<QString>& ImageSource::decodableMimeTypes() {
    static const QSet<QString> names = [] {
        QList<QByteArray> raw = QImageReader::supportedMimeTypes();
        raw << "image/heic" << "image/heif" << "image/avif";
        const QMimeDatabase database;
        QSet<QString> canonical;
        for (const QByteArray& name : raw) {
            // Looking names up in the database folds aliases into one entry and drops names it
            // does not know.
            const QMimeType type = database.mimeTypeForName(QString::fromLatin1(name));
            if (type.isValid()) canonical.insert(type.name());
        }
        return canonical;
    }();
    return names;
}

std::optional<QString> ImageSource::typeIdentifier() const {
    switch (m_state->backend) {
    case Backend::none: return std::nullopt;
    case Backend::heif: return m_state->avif ? QStringLiteral("public.avif") : QStringLiteral("public.heic");
    case Backend::qt: return typeForQtFormat(m_state->qtFormat);
    }
    return std::nullopt;
}

int ImageSource::imageCount() const {
    return m_state->backend != Backend::none && m_state->properties ? 1 : 0;
}

std::optional<ImageProperties> ImageSource::properties() const { return m_state->properties; }

QImage ImageSource::createThumbnail(int maxPixelSize, bool withTransform, ThumbnailDecode decode) const {
    const auto& props = m_state->properties;
    // The header's size is checked before any pixels are decoded, so an oversized image costs no
    // decoding memory.
    if (!props || maxPixelSize < 1 || !withinPixelBudget(props->pixelWidth, props->pixelHeight)) return {};

    if (m_state->backend == Backend::heif) {
        HeifContext context;
        HeifHandle handle;
        HeifImage image;
        // A nonzero code means failure, and the chain stops at the first one, so no step runs on a
        // handle that was not obtained.
        if (heif_context_read_from_memory_without_copy(context.ctx, m_state->data.constData(),
                                                        size_t(m_state->data.size()), nullptr)
                .code ||
            heif_context_get_primary_image_handle(context.ctx, &handle.handle).code ||
            heif_decode_image(handle.handle, &image.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              nullptr)
                .code) {
            return {};
        }
        int stride = 0;
        const uint8_t* pixels = heif_image_get_plane_readonly(image.image, heif_channel_interleaved, &stride);
        const int w = heif_image_get_width(image.image, heif_channel_interleaved);
        const int h = heif_image_get_height(image.image, heif_channel_interleaved);
        if (!pixels || w <= 0 || h <= 0) return {};
        // Wraps libheif's pixels without copying them; the stride is passed because rows may be
        // padded. The pixels come already rotated and mirrored, so no orientation step follows.
        QImage full(pixels, w, h, stride, QImage::Format_RGBA8888);
        const QSize target = boundedSize(full.size(), maxPixelSize);
        // scaled() and copy() both detach from libheif's buffer before it is released.
        return target == full.size() ? full.copy()
                                     : full.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    QBuffer buffer;
    QImageReader reader;
    m_state->prepareReader(buffer, reader);
    reader.setAutoTransform(withTransform);
    // The scale is chosen on the stored size; the long side is the same after a quarter turn.
    const QSize stored(props->pixelWidth, props->pixelHeight);
    // A 6000x4000 image with orientation 6 and a limit of 1500 is scaled to 1500x1000 and then
    // turned to 1000x1500.
    const QSize target = boundedSize(stored, maxPixelSize);
    // A 5120x2880 PNG has 14,745,600 pixels, under the limit of 16,777,216, and is read whole; at
    // 6000x4000 it is scaled by the reader even in fast mode.
    const bool scalesAfterReading = decode == ThumbnailDecode::fast && target != stored && m_state->qtFormat == "png" &&
                                    qint64(stored.width()) * stored.height() <= kWholeReadPixelLimit;
    if (target != stored && !scalesAfterReading) reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image)) return {};
    if (scalesAfterReading) {
        // Worked out anew because the reader may have swapped the sides: a 4000x3000 image turned
        // to 3000x4000 must become 750x1000 for a limit of 1000, and the stored-size target of
        // 1000x750 would distort it.
        const QSize fitted = boundedSize(image.size(), maxPixelSize);
        if (fitted != image.size()) image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

} // namespace glimmerdeck::platform
