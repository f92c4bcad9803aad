#include "sources/DesktopScreenshotOrganizer.h"

#include "core/AsyncKit.h"
#include "core/FileNameCodec.h"
#include "library/CanonicalFileURL.h"
#include "platform/fileattributes/ExclusiveRename.h"
#include "platform/fileattributes/ExtendedAttributes.h"
#include "platform/fileattributes/FileAttributes.h"
#include "platform/imagesource/ImageSource.h"
#include "sources/FolderListing.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace glimmerdeck::sources {

namespace {

constexpr int kMaxCollisionNumber = 10000;

std::uint64_t bigEndian(const QByteArray& bytes, qsizetype offset, int width) {
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | std::uint8_t(bytes[offset + i]);
    return value;
}

// The top object of a binary property list when it is a Boolean.
std::optional<bool> binaryPropertyListBoolean(const QByteArray& bytes) {
    constexpr qsizetype kHeader = 8;
    constexpr qsizetype kTrailer = 32;
    if (!bytes.startsWith("bplist00") || bytes.size() < kHeader + kTrailer) return std::nullopt;
    const qsizetype trailer = bytes.size() - kTrailer;
    const int offsetSize = std::uint8_t(bytes[trailer + 6]);
    const std::uint64_t objectCount = bigEndian(bytes, trailer + 8, 8);
    const std::uint64_t topObject = bigEndian(bytes, trailer + 16, 8);
    const std::uint64_t offsetTable = bigEndian(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || topObject >= objectCount || offsetTable < std::uint64_t(kHeader) ||
        offsetTable >= std::uint64_t(trailer) ||
        topObject >= (std::uint64_t(trailer) - offsetTable) / std::uint64_t(offsetSize)) {
        return std::nullopt;
    }
    const std::uint64_t object = bigEndian(bytes, qsizetype(offsetTable + topObject * offsetSize), offsetSize);
    if (object < std::uint64_t(kHeader) || object >= offsetTable) return std::nullopt;
    switch (std::uint8_t(bytes[qsizetype(object)])) {
    case 0x08: return false;
    case 0x09: return true;
    default: return std::nullopt;
    }
}

// The value of an XML property list when it is a single Boolean.
std::optional<bool> xmlPropertyListBoolean(const QByteArray& bytes) {
    QXmlStreamReader reader(bytes);
    std::optional<bool> value;
    int elements = 0;
    while (reader.readNext() != QXmlStreamReader::Invalid && !reader.atEnd()) {
        if (!reader.isStartElement()) continue;
        ++elements;
        const auto name = reader.name();
        if (elements == 1 && name != QLatin1String("plist")) return std::nullopt;
        if (elements == 2 && (name == QLatin1String("true") || name == QLatin1String("false"))) {
            value = name == QLatin1String("true");
        }
    }
    if (reader.hasError() || elements != 2) return std::nullopt;
    return value;
}

// The screen-capture flag as a property list. The text form of property lists has no Boolean, so
// only the binary and the XML forms can give one.
std::optional<bool> propertyListBoolean(const QByteArray& bytes) {
    if (auto value = binaryPropertyListBoolean(bytes)) return value;
    return xmlPropertyListBoolean(bytes);
}

bool hasRenamedScreenshotMarker(const QString& path) {
    const auto marker = platform::readExtendedAttribute(path, DesktopScreenshotOrganizer::kRenamedScreenshotAttribute,
                                                        platform::LinkHandling::noFollow);
    return marker && marker->size() == 1;
}

QString canonicalParent(const QString& path) { return library::canonicalFilePath(QFileInfo(path).absolutePath()); }

// Creates `folder` when nothing is there; throws OrganizerError when something other than a folder
// is, std::system_error when it cannot be created.
void ensureDestinationFolder(const QString& folder) {
    const auto attributes = platform::readFileAttributes(folder, platform::LinkHandling::noFollow);
    if (!attributes) {
        if (::mkdir(encodeFileName(folder).constData(), 0777) != 0) {
            throw std::system_error(errno, std::generic_category());
        }
        return;
    }
    if (attributes->kind != platform::FileKind::directory) {
        using Error = DesktopScreenshotOrganizer::OrganizerError;
        throw Error(Error::Code::destinationIsNotFolder);
    }
}

// Moves `file` into `folder` under its own name or the first free numbered one; true when numbered.
// The exclusive rename is the test for a free name, so nothing can slip in between.
bool moveUnderFreeName(const QString& file, const QString& folder) {
    const QFileInfo info(file);
    const QString base = info.completeBaseName();
    const QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QDir destination(folder);
    for (int number = 0; number <= kMaxCollisionNumber; ++number) {
        const QString name =
            number == 0 ? base + extension : QStringLiteral("%1 (%2)%3").arg(base).arg(number).arg(extension);
        const std::error_code error = platform::renameWithoutReplacing(file, destination.filePath(name));
        if (!error) return number > 0;
        if (error != std::errc::file_exists) throw std::system_error(error);
    }
    throw std::system_error(std::make_error_code(std::errc::file_exists));
}

DesktopScreenshotOrganizer::Result organizeNow(const QList<QUrl>& files, const QUrl& desktop,
                                               const CancellationToken& token) {
    const QString desktopPath = desktop.toLocalFile();
    const QString destination = QDir(desktopPath).filePath(QStringLiteral("Screenshots"));
    const QString canonicalDesktop = library::canonicalFilePath(desktopPath);
    DesktopScreenshotOrganizer::Result result;
    result.destination = QUrl::fromLocalFile(destination);
    for (const QUrl& file : files) {
        if (token.isCancelled()) break;
        const QString path = file.toLocalFile();
        if (canonicalParent(path) != canonicalDesktop || !DesktopScreenshotOrganizer::isScreenshotFile(file)) {
            ++result.failedCount;
            continue;
        }
        try {
            ensureDestinationFolder(destination);
            if (moveUnderFreeName(path, destination)) ++result.renamedCount;
            ++result.movedCount;
        } catch (const std::system_error&) {
            ++result.failedCount;
        }
    }
    return result;
}

QList<QUrl> listScreenshotsNow(const QUrl& desktop) {
    const QDir folder(desktop.toLocalFile());
    QStringList names = FolderListing::visibleEntries(folder.path());
    names.removeIf([&folder](const QString& name) {
        return !DesktopScreenshotOrganizer::isScreenshotFile(QUrl::fromLocalFile(folder.filePath(name)));
    });
    // The C locale compares code points and ignores the numeric mode; it stands for no preference, so
    // names are compared as in English then.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(),
              [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    QList<QUrl> screenshots;
    screenshots.reserve(names.size());
    for (const QString& name : names) screenshots.append(QUrl::fromLocalFile(folder.filePath(name)));
    return screenshots;
}

} // namespace

DesktopScreenshotOrganizer::OrganizerError::OrganizerError(Code code)
    : GlimmerdeckError(
          QStringLiteral("A file named Screenshots already exists on the Desktop. Rename it before organizing.")),
      m_code(code) {}

bool DesktopScreenshotOrganizer::isDefaultScreenshotName(const QString& baseName) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(?:Screenshot|Screen Shot) [0-9]{4}-[0-9]{2}-[0-9]{2} at .+"
                       "|Screenshot from [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2}"
                       "|Screenshot_[0-9]{8}_[0-9]{6})"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(baseName).hasMatch();
}

bool DesktopScreenshotOrganizer::isScreenshotFile(const QUrl& file) {
    const QString path = file.toLocalFile();
    const auto attributes = platform::readFileAttributes(path, platform::LinkHandling::noFollow);
    if (!attributes || attributes->kind != platform::FileKind::regular) return false;
    if (!isDefaultScreenshotName(QFileInfo(path).completeBaseName()) && !isScreenCapture(file) &&
        !hasRenamedScreenshotMarker(path)) {
        return false;
    }
    // ImageSource names only formats it reads.
    const auto source = platform::ImageSource::open(path);
    return source && source->typeIdentifier();
}

bool DesktopScreenshotOrganizer::isScreenCapture(const QUrl& file) {
    const auto value =
        platform::readExtendedAttribute(file.toLocalFile(), kScreenCaptureAttribute, platform::LinkHandling::follow);
    if (!value || value->isEmpty()) return false;
    if (const auto flag = propertyListBoolean(*value)) return *flag;
    return *value == "1";
}

void DesktopScreenshotOrganizer::markRenamedScreenshot(const QUrl& file,
                                                       const library::ScreenshotFileIdentity& identity) {
    if (isScreenCapture(file)) return;
    const int descriptor =
        ::open(encodeFileName(file.toLocalFile()).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return;
    const auto attributes = platform::readFileAttributes(descriptor);
    const auto current = attributes ? library::ScreenshotFileIdentity::of(*attributes) : std::nullopt;
    if (current == identity) {
        platform::writeExtendedAttribute(descriptor, kRenamedScreenshotAttribute, QByteArray(1, '\x01'));
    }
    ::close(descriptor);
}

QCoro::Task<QList<QUrl>> DesktopScreenshotOrganizer::listDesktopScreenshots(QUrl desktop) {
    auto listing = runOn(Executor::pool(), [desktop] { return listScreenshotsNow(desktop); });
    co_return co_await std::move(listing);
}

QCoro::Task<DesktopScreenshotOrganizer::Result> DesktopScreenshotOrganizer::organize(QList<QUrl> files, QUrl desktop,
                                                                                   CancellationToken token) {
    auto run = runOn(Executor::pool(),
                     [files = std::move(files), desktop, token] { return organizeNow(files, desktop, token); });
    co_return co_await std::move(run);
}

} // namespace glimmerdeck::sources
