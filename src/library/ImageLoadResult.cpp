/*
 * Translates image-load enumerations to and from their stored text, hashes them, and sorts type
 * identifiers into formats. One table per enumeration serves both directions, so writing and
 * parsing can't drift apart, and the hashes are built on the same text. Changing a string in a
 * table therefore changes what is written, what is accepted and how values hash.
 */
#include "library/ImageLoadResult.h"

#include <QHashFunctions>

#include <array>
#include <utility>

namespace glimmerdeck::library {

namespace {

// N is spelled out at each table, so a new enumeration case needs both an entry and a higher
// count. An omitted entry still compiles, and a raised count without an entry leaves a null text
// pointer.
template <typename E, std::size_t N> using RawTable = std::array<std::pair<E, const char*>, N>;

constexpr RawTable<ImageLoadFailureReason, 5> reasons{{
    {ImageLoadFailureReason::photosAssetUnavailable, "photos_asset_unavailable"},
    {ImageLoadFailureReason::photosRequestFailed, "photos_request_failed"},
    {ImageLoadFailureReason::photosDataDecodeFailed, "photos_data_decode_failed"},
    {ImageLoadFailureReason::fileImageSourceUnavailable, "file_image_source_unavailable"},
    {ImageLoadFailureReason::fileDecodeFailed, "file_decode_failed"},
}};

constexpr RawTable<ImageFileFormat, 10> formats{{
    {ImageFileFormat::png, "png"},
    {ImageFileFormat::jpeg, "jpeg"},
    {ImageFileFormat::heif, "heif"},
    {ImageFileFormat::gif, "gif"},
    {ImageFileFormat::tiff, "tiff"},
    {ImageFileFormat::webp, "webp"},
    {ImageFileFormat::avif, "avif"},
    {ImageFileFormat::bmp, "bmp"},
    {ImageFileFormat::other, "other"},
    {ImageFileFormat::unknown, "unknown"},
}};

constexpr RawTable<FileChange, 3> fileChanges{{
    {FileChange::changed, "changed"},
    {FileChange::unchanged, "unchanged"},
    {FileChange::unavailable, "unavailable"},
}};

// A value with no table entry gives a null string instead of failing.
template <typename E, std::size_t N> QString rawOf(const RawTable<E, N>& table, E value) {
    for (const auto& [e, raw] : table) {
        if (e == value) return QString::fromLatin1(raw);
    }
    return {};
}

// The first exact match wins, so texts within a table must stay distinct for a value to survive
// the round trip.
template <typename E, std::size_t N> std::optional<E> caseOf(const RawTable<E, N>& table, const QString& raw) {
    for (const auto& [e, text] : table) {
        if (raw == QLatin1String(text)) return e;
    }
    return std::nullopt;
}

} // namespace

QString rawValue(ImageLoadFailureReason reason) { return rawOf(reasons, reason); }
QString rawValue(ImageFileFormat format) { return rawOf(formats, format); }
QString rawValue(FileChange change) { return rawOf(fileChanges, change); }

std::optional<ImageLoadFailureReason> failureReasonFromRawValue(const QString& raw) { return caseOf(reasons, raw); }
std::optional<ImageFileFormat> formatFromRawValue(const QString& raw) { return caseOf(formats, raw); }
std::optional<FileChange> fileChangeFromRawValue(const QString& raw) { return caseOf(fileChanges, raw); }

// Hashing the text makes the result independent of the order in which the cases are declared, for
// a given seed.
size_t qHash(ImageLoadFailureReason reason, size_t seed) noexcept { return qHash(rawValue(reason), seed); }
size_t qHash(ImageFileFormat format, size_t seed) noexcept { return qHash(rawValue(format), seed); }
size_t qHash(FileChange change, size_t seed) noexcept { return qHash(rawValue(change), seed); }

// Covers the same three fields that equality compares. The order of the arguments matters to the
// combined hash.
size_t qHash(const FileImageDecodeDiagnostics& diagnostics, size_t seed) noexcept {
    return qHashMulti(seed, rawValue(diagnostics.format), diagnostics.hasFrame, rawValue(diagnostics.fileChange));
}

// Separates a missing identifier (unknown) from one that is present but not listed (other).
// Matching is exact and case-sensitive, so "PUBLIC.PNG" gives other.
ImageFileFormat imageFileFormat(const std::optional<QString>& typeIdentifier) {
    if (!typeIdentifier) return ImageFileFormat::unknown;
    const QString& t = *typeIdentifier;
    if (t == QLatin1String("public.png")) return ImageFileFormat::png;
    if (t == QLatin1String("public.jpeg")) return ImageFileFormat::jpeg;
    // Still images and sequences of this family share one case, so the exact identifier can't be
    // recovered from the format.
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
