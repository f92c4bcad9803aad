#include "library/ImageLoadResult.h"

namespace glimmerdeck::library {

QString rawValue(ImageLoadFailureReason reason) {
    switch (reason) {
    case ImageLoadFailureReason::photosAssetUnavailable: return QStringLiteral("photos_asset_unavailable");
    case ImageLoadFailureReason::photosRequestFailed: return QStringLiteral("photos_request_failed");
    case ImageLoadFailureReason::photosDataDecodeFailed: return QStringLiteral("photos_data_decode_failed");
    case ImageLoadFailureReason::fileImageSourceUnavailable: return QStringLiteral("file_image_source_unavailable");
    case ImageLoadFailureReason::fileDecodeFailed: return QStringLiteral("file_decode_failed");
    }
    return {};
}

ImageFileFormat imageFileFormat(const std::optional<QString>& typeIdentifier) {
    if (!typeIdentifier) return ImageFileFormat::unknown;
    const QString& t = *typeIdentifier;
    if (t == QLatin1String("public.png")) return ImageFileFormat::png;
    if (t == QLatin1String("public.jpeg")) return ImageFileFormat::jpeg;
    if (t == QLatin1String("public.heic") || t == QLatin1String("public.heics") || t == QLatin1String("public.heif"))
        return ImageFileFormat::heif;
    if (t == QLatin1String("com.compuserve.gif")) return ImageFileFormat::gif;
    if (t == QLatin1String("public.tiff")) return ImageFileFormat::tiff;
    if (t == QLatin1String("org.webmproject.webp") || t == QLatin1String("public.webp")) return ImageFileFormat::webp;
    if (t == QLatin1String("public.avif")) return ImageFileFormat::avif;
    if (t == QLatin1String("com.microsoft.bmp")) return ImageFileFormat::bmp;
    return ImageFileFormat::other;
}

} // namespace glimmerdeck::library
