#pragma once

#include <QImage>
#include <QString>

#include <cstdint>

namespace glimmerdeck::platform {

// Thumbnails that desktop file managers keep for every user, in the shared freedesktop layout:
// <folder>/normal (128 pixels) and <folder>/large (256 pixels), each a PNG named after the MD5 of
// the image's file URI, recording the image's modification time in its "Thumb::MTime" text. Read only.
class FreedesktopThumbnailCache {
public:
    // The cache of the freedesktop thumbnail layout under `folder` ($XDG_CACHE_HOME/thumbnails).
    explicit FreedesktopThumbnailCache(QString folder);
    // $XDG_CACHE_HOME/thumbnails.
    static QString defaultFolder();

    // The file URI the cache is keyed by: "file://" and the percent-encoded absolute path.
    static QByteArray fileUri(const QString& absolutePath);

    // A thumbnail of the image at `absolutePath` made from its current content: one whose
    // "Thumb::MTime" equals `modificationSeconds` (whole seconds since 1970). The smallest size that
    // covers `longSide` is tried first, then the other. Null when no fresh thumbnail exists.
    QImage freshThumbnail(const QString& absolutePath, std::int64_t modificationSeconds, int longSide) const;

private:
    QString m_folder;
};

} // namespace glimmerdeck::platform
