#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace glimmerdeck::library {

enum class ImageLoadFailureReason {
    photosAssetUnavailable,
    photosRequestFailed,
    photosDataDecodeFailed,
    fileImageSourceUnavailable,
    fileDecodeFailed,
};

enum class ImageFileFormat { png, jpeg, heif, gif, tiff, webp, avif, bmp, other, unknown };

// Format of an image from its uniform type identifier; none gives unknown.
ImageFileFormat imageFileFormat(const std::optional<QString>& typeIdentifier);

enum class FileChange { changed, unchanged, unavailable };

// Raw values, as stored and shown in failure summaries: "photos_asset_unavailable", … for reasons,
// the case name for formats ("png") and file changes ("unchanged").
QString rawValue(ImageLoadFailureReason reason);
QString rawValue(ImageFileFormat format);
QString rawValue(FileChange change);

// The case whose raw value is exactly `raw` (case-sensitive, untrimmed), else none.
std::optional<ImageLoadFailureReason> failureReasonFromRawValue(const QString& raw);
std::optional<ImageFileFormat> formatFromRawValue(const QString& raw);
std::optional<FileChange> fileChangeFromRawValue(const QString& raw);

// Hashes agree with equality: the enumerations hash their raw values.
size_t qHash(ImageLoadFailureReason reason, size_t seed = 0) noexcept;
size_t qHash(ImageFileFormat format, size_t seed = 0) noexcept;
size_t qHash(FileChange change, size_t seed = 0) noexcept;

// Why a file failed to decode: its format, whether it holds an image at all, and whether it changed
// while it was being decoded.
struct FileImageDecodeDiagnostics {
    ImageFileFormat format = ImageFileFormat::unknown;
    bool hasFrame = false;
    FileChange fileChange = FileChange::unavailable;

    friend bool operator==(const FileImageDecodeDiagnostics&, const FileImageDecodeDiagnostics&) = default;
};

// Feeds the raw value of the format, hasFrame, then the raw value of the file change.
size_t qHash(const FileImageDecodeDiagnostics& diagnostics, size_t seed = 0) noexcept;

// The result of one image load.
class ImageLoadResult {
public:
    enum class Kind { permanentFailure, success, cancelled, networkFailure };

    static ImageLoadResult success(QImage image) { return ImageLoadResult(Kind::success, std::move(image)); }
    static ImageLoadResult cancelled() { return ImageLoadResult(Kind::cancelled, {}); }
    static ImageLoadResult networkFailure() { return ImageLoadResult(Kind::networkFailure, {}); }
    static ImageLoadResult permanentFailure(ImageLoadFailureReason reason,
                                            std::optional<FileImageDecodeDiagnostics> diagnostics = std::nullopt) {
        ImageLoadResult r(Kind::permanentFailure, {});
        r.m_reason = reason;
        r.m_diagnostics = diagnostics;
        return r;
    }

    Kind kind() const { return m_kind; }
    bool isSuccess() const { return m_kind == Kind::success; }
    // The image of a success; null otherwise.
    const QImage& image() const { return m_image; }
    std::optional<ImageLoadFailureReason> failureReason() const { return m_reason; }
    const std::optional<FileImageDecodeDiagnostics>& diagnostics() const { return m_diagnostics; }

private:
    ImageLoadResult(Kind kind, QImage image) : m_kind(kind), m_image(std::move(image)) {}
    Kind m_kind;
    QImage m_image;
    std::optional<ImageLoadFailureReason> m_reason;
    std::optional<FileImageDecodeDiagnostics> m_diagnostics;
};

} // namespace glimmerdeck::library
