#include "platform/photos/PhotoFileMetadata.h"

#include "core/FileNameCodec.h"
#include "platform/photos/PngText.h"

#include <QFile>
#include <QImageReader>
#include <QLocale>
#include <QTimeZone>

#include <exiv2/exiv2.hpp>

#include <exception>
#include <mutex>

namespace glimmerdeck::platform {

namespace {

std::mutex xmpToolkitMutex;

void lockXmpToolkit(void*, bool lock) {
    if (lock) {
        xmpToolkitMutex.lock();
    } else {
        xmpToolkitMutex.unlock();
    }
}

// The XMP toolkit keeps global state: it must be set up once, with a lock, before threads use it.
// Exiv2's own warnings about odd files would go to stderr; a file it cannot read simply gives no facts.
void prepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(lockXmpToolkit, nullptr);
    });
}

// "+01:00" or "-0530" as seconds east of UTC.
std::optional<int> utcOffsetSeconds(const std::string& text) {
    const QString offset = QString::fromStdString(text).trimmed().remove(QLatin1Char(':'));
    if (offset.size() != 5 || (offset[0] != QLatin1Char('+') && offset[0] != QLatin1Char('-'))) return std::nullopt;
    bool hoursOk = false, minutesOk = false;
    const int hours = offset.mid(1, 2).toInt(&hoursOk);
    const int minutes = offset.mid(3, 2).toInt(&minutesOk);
    if (!hoursOk || !minutesOk || hours > 14 || minutes > 59) return std::nullopt;
    return (offset[0] == QLatin1Char('-') ? -1 : 1) * (hours * 3600 + minutes * 60);
}

std::optional<QDateTime> exifDate(const Exiv2::ExifData& exif, const char* dateKey, const char* offsetKey) {
    const auto date = exif.findKey(Exiv2::ExifKey(dateKey));
    if (date == exif.end()) return std::nullopt;
    QDateTime local = QDateTime::fromString(QString::fromStdString(date->toString()).trimmed(),
                                            QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!local.isValid()) return std::nullopt;
    const auto offset = exif.findKey(Exiv2::ExifKey(offsetKey));
    if (offset != exif.end()) {
        if (const auto seconds = utcOffsetSeconds(offset->toString())) {
            return QDateTime(local.date(), local.time(), QTimeZone(*seconds));
        }
    }
    return local;
}

std::optional<QDateTime> xmpDate(const Exiv2::XmpData& xmp, const char* key) {
    const auto value = xmp.findKey(Exiv2::XmpKey(key));
    if (value == xmp.end()) return std::nullopt;
    const QDateTime date = QDateTime::fromString(QString::fromStdString(value->toString()).trimmed(), Qt::ISODate);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// Qt's RFC 2822 reader takes numeric zones only: a final zone name meaning UTC becomes "+0000".
QString withNumericUtcZone(const QString& text) {
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    if (space <= 0) return text;
    const QStringView zone = QStringView(text).sliced(space + 1);
    for (const char* name : {"GMT", "UT", "UTC", "Z"}) {
        if (zone.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return text.left(space) + QStringLiteral(" +0000");
    }
    return text;
}

// The PNG text "Creation Time": RFC 1123 as the PNG standard advises, ISO 8601, or the C library's
// "%c" form that some screenshot tools write. "%c" is a local time, which Qt's RFC 2822 reader would
// take for UTC, so it is tried first.
std::optional<QDateTime> pngCreationTime(const QString& path) {
    QFile file;
    if (!openFileForReading(file, path)) return std::nullopt;
    const QString text = pngText(file, QByteArrayLiteral("Creation Time")).value_or(QString()).simplified();
    if (text.isEmpty()) return std::nullopt;
    for (const QDateTime& date : {QLocale::c().toDateTime(text, QStringLiteral("ddd MMM d HH:mm:ss yyyy")),
                                  QDateTime::fromString(withNumericUtcZone(text), Qt::RFC2822Date),
                                  QDateTime::fromString(text, Qt::ISODate)}) {
        if (date.isValid()) return date;
    }
    return std::nullopt;
}

} // namespace

PhotoFileMetadata PhotoFileMetadata::read(const QString& path) {
    prepareExiv2();
    PhotoFileMetadata metadata;
    bool isPng = false;
    try {
        const auto image = Exiv2::ImageFactory::open(encodeFileName(path).toStdString(), false);
        image->readMetadata();
        isPng = image->mimeType() == "image/png";
        const Exiv2::ExifData& exif = image->exifData();
        const Exiv2::XmpData& xmp = image->xmpData();
        for (const auto& candidate :
             {exifDate(exif, "Exif.Photo.DateTimeOriginal", "Exif.Photo.OffsetTimeOriginal"),
              exifDate(exif, "Exif.Photo.DateTimeDigitized", "Exif.Photo.OffsetTimeDigitized"),
              xmpDate(xmp, "Xmp.exif.DateTimeOriginal"), xmpDate(xmp, "Xmp.photoshop.DateCreated"),
              xmpDate(xmp, "Xmp.xmp.CreateDate")}) {
            if (candidate) {
                metadata.creationDate = candidate;
                break;
            }
        }
        metadata.pixelWidth = std::max(0, image->pixelWidth());
        metadata.pixelHeight = std::max(0, image->pixelHeight());
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        // Orientations 5 to 8 turn the image a quarter: the upright width is the stored height.
        if (orientation != exif.end() && orientation->toLong() >= 5 && orientation->toLong() <= 8) {
            std::swap(metadata.pixelWidth, metadata.pixelHeight);
        }
    } catch (const std::exception&) {
        // Not a format Exiv2 knows, or a damaged one: the header size below may still be readable.
    }
    if (metadata.pixelWidth == 0 || metadata.pixelHeight == 0) {
        QFile file;
        QImageReader reader;
        if (openFileForReading(file, path)) reader.setDevice(&file);
        reader.setAutoTransform(true);
        const QSize stored = reader.size();
        const bool quarterTurn = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        if (stored.isValid()) {
            metadata.pixelWidth = quarterTurn ? stored.height() : stored.width();
            metadata.pixelHeight = quarterTurn ? stored.width() : stored.height();
        }
    }
    if (!metadata.creationDate && isPng) metadata.creationDate = pngCreationTime(path);
    return metadata;
}

bool PhotoFileMetadata::namesCamera(const QByteArray& imageBytes) {
    prepareExiv2();
    try {
        const auto image =
            Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(imageBytes.constData()), long(imageBytes.size()));
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        for (const char* key : {"Exif.Image.Make", "Exif.Image.Model"}) {
            const auto entry = exif.findKey(Exiv2::ExifKey(key));
            if (entry != exif.end() && !QString::fromStdString(entry->toString()).trimmed().isEmpty()) return true;
        }
    } catch (const std::exception&) {
        // Not a format Exiv2 knows, or a damaged one: nothing names a camera.
    }
    return false;
}

} // namespace glimmerdeck::platform
