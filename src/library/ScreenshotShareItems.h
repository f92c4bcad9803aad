#pragma once

#include "core/AppPaths.h"
#include "library/ScreenshotSource.h"

#include <QDateTime>
#include <QImage>
#include <QUrl>

#include <functional>
#include <variant>

namespace glimmerdeck::library {

// What the share sheet receives: a file, or the image itself when no file could be written.
using ShareItem = std::variant<QUrl, QImage>;

// Share files for screenshots. Photos screenshots are written as PNG files into "GlimmerdeckShare"
// inside the user's private temporary folder, one new subfolder per share, readable only by the
// user; subfolders older than an hour are removed on the next share.
class ScreenshotShareItems {
public:
    static constexpr qint64 kMaxAgeSeconds = 3600;
    static inline const QString folderName = QStringLiteral("GlimmerdeckShare");
    static inline const QString filePrefix = QStringLiteral("Glimmerdeck-share-");

    explicit ScreenshotShareItems(AppPaths paths, std::function<QDateTime()> now = &QDateTime::currentDateTimeUtc);

    // Never fails.
    ShareItem prepareShareItem(const ScreenshotSource& source, const QImage& image) const;
    // Never fails.
    void cleanupShareFolder() const;

    // "Glimmerdeck-share-" + the asset id with every "/" replaced by "-" + ".png".
    static QString shareFileName(const QString& assetId);
    // The share folder; empty when the private temporary folder is unusable.
    QString shareFolder() const;

private:
    AppPaths m_paths;
    std::function<QDateTime()> m_now;
};

} // namespace glimmerdeck::library
