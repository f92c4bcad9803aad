/*
 * Pins the text forms and comparison rules of the image load result types. Enum values are turned
 * into strings and back, type identifiers are sorted into file formats, and decode diagnostics are
 * compared, hashed and put in a set. The tests share no state and touch no files, so they can run
 * in any order.
 */
#include "library/ImageLoadResult.h"

#include <gtest/gtest.h>

#include <QSet>

namespace glimmerdeck::library {
namespace {

// Each row is checked in both directions against a literal string, so a changed raw value fails
// even if both mappings change together. The tables are written by hand: a new enumerator is not
// covered until it gets a row.
TEST(ImageLoadResultTest, RawValuesGoBothWaysForEveryCase) {
    const std::vector<std::pair<ImageLoadFailureReason, const char*>> reasons{
        {ImageLoadFailureReason::photosAssetUnavailable, "photos_asset_unavailable"},
        {ImageLoadFailureReason::photosRequestFailed, "photos_request_failed"},
        {ImageLoadFailureReason::photosDataDecodeFailed, "photos_data_decode_failed"},
        {ImageLoadFailureReason::fileImageSourceUnavailable, "file_image_source_unavailable"},
        {ImageLoadFailureReason::fileDecodeFailed, "file_decode_failed"}};
    for (const auto& [reason, raw] : reasons) {
        EXPECT_EQ(rawValue(reason), QLatin1String(raw));
        EXPECT_EQ(failureReasonFromRawValue(QLatin1String(raw)), reason) << raw;
    }
    const std::vector<std::pair<ImageFileFormat, const char*>> formats{
        {ImageFileFormat::png, "png"},   {ImageFileFormat::jpeg, "jpeg"}, {ImageFileFormat::heif, "heif"},
        {ImageFileFormat::gif, "gif"},   {ImageFileFormat::tiff, "tiff"}, {ImageFileFormat::webp, "webp"},
        {ImageFileFormat::avif, "avif"}, {ImageFileFormat::bmp, "bmp"},   {ImageFileFormat::other, "other"},
        {ImageFileFormat::unknown, "unknown"}};
    for (const auto& [format, raw] : formats) {
        EXPECT_EQ(rawValue(format), QLatin1String(raw));
        EXPECT_EQ(formatFromRawValue(QLatin1String(raw)), format) << raw;
    }
    const std::vector<std::pair<FileChange, const char*>> changes{
        {FileChange::changed, "changed"}, {FileChange::unchanged, "unchanged"}, {FileChange::unavailable, "unavailable"}};
    for (const auto& [change, raw] : changes) {
        EXPECT_EQ(rawValue(change), QLatin1String(raw));
        EXPECT_EQ(fileChangeFromRawValue(QLatin1String(raw)), change) << raw;
    }
}

TEST(ImageLoadResultTest, RawValuesMatchExactlyOnly) {
    // A difference in case, a space at either end or an empty string gives nullopt, not the
    // nearest match.
    for (const char* raw : {"File_Decode_Failed", "file_decode_failed ", "", " file_decode_failed"}) {
        EXPECT_EQ(failureReasonFromRawValue(QLatin1String(raw)), std::nullopt) << '"' << raw << '"';
    }
    EXPECT_EQ(formatFromRawValue(QStringLiteral("PNG")), std::nullopt);
    EXPECT_EQ(fileChangeFromRawValue(QStringLiteral("changed ")), std::nullopt);
}

TEST(ImageLoadResultTest, FormatFromTypeIdentifier) {
    // A missing identifier gives unknown, while one that is present but not recognised gives
    // other. Matching is case-sensitive, so "PUBLIC.PNG" lands in other as well. Several
    // identifiers may share a format, as heic, heics and heif do.
    const std::vector<std::pair<std::optional<QString>, ImageFileFormat>> rows{
        {std::nullopt, ImageFileFormat::unknown},
        {QStringLiteral("public.png"), ImageFileFormat::png},
        {QStringLiteral("public.jpeg"), ImageFileFormat::jpeg},
        {QStringLiteral("public.heic"), ImageFileFormat::heif},
        {QStringLiteral("public.heics"), ImageFileFormat::heif},
        {QStringLiteral("public.heif"), ImageFileFormat::heif},
        {QStringLiteral("com.compuserve.gif"), ImageFileFormat::gif},
        {QStringLiteral("public.tiff"), ImageFileFormat::tiff},
        {QStringLiteral("org.webmproject.webp"), ImageFileFormat::webp},
        {QStringLiteral("public.webp"), ImageFileFormat::webp},
        {QStringLiteral("public.avif"), ImageFileFormat::avif},
        {QStringLiteral("com.microsoft.bmp"), ImageFileFormat::bmp},
        {QStringLiteral("com.adobe.pdf"), ImageFileFormat::other},
        {QStringLiteral("PUBLIC.PNG"), ImageFileFormat::other}};
    for (const auto& [identifier, format] : rows) {
        EXPECT_EQ(imageFileFormat(identifier), format) << identifier.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST(ImageLoadResultTest, DiagnosticsCompareAndHashByAllThreeFields) {
    const FileImageDecodeDiagnostics a{ImageFileFormat::png, true, FileChange::unchanged};
    const FileImageDecodeDiagnostics noFrame{ImageFileFormat::png, false, FileChange::unchanged};
    EXPECT_EQ(a, (FileImageDecodeDiagnostics{ImageFileFormat::png, true, FileChange::unchanged}));
    // Equal values must hash equally under the same seed, or QSet would keep duplicates and miss
    // lookups.
    EXPECT_EQ(qHash(a, 7), qHash(FileImageDecodeDiagnostics{ImageFileFormat::png, true, FileChange::unchanged}, 7));
    EXPECT_NE(a, noFrame);
    // A hash may collide for unequal values in general; for this pair it shows that the boolean
    // takes part in the hash.
    EXPECT_NE(qHash(a, 7), qHash(noFrame, 7));
    // Four entries go in, but a is given twice, so three remain.
    const QSet<FileImageDecodeDiagnostics> set{a, noFrame, a, {ImageFileFormat::jpeg, true, FileChange::changed}};
    EXPECT_EQ(set.size(), 3);
    // A reason hashes like its raw string under the same seed, so changing the string changes the
    // hash too.
    EXPECT_EQ(qHash(ImageLoadFailureReason::fileDecodeFailed, 3), qHash(QStringLiteral("file_decode_failed"), 3));
}

TEST(ImageLoadResultTest, PhotosFailuresCarryNoDiagnostics) {
    // Photos failures are built from a reason alone, so diagnostics stay empty and must be checked
    // before they are read.
    const auto failure = ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosRequestFailed);
    EXPECT_EQ(failure.kind(), ImageLoadResult::Kind::permanentFailure);
    EXPECT_EQ(failure.diagnostics(), std::nullopt);
    EXPECT_TRUE(failure.image().isNull());
}

} // namespace
} // namespace glimmerdeck::library
