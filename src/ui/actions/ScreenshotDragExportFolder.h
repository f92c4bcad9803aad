#pragma once

#include "core/AppPaths.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace glimmerdeck::ui {

// Where screenshots dragged out of the app are exported: "Glimmerdeck-DragExports" in the user's
// private temporary folder, one new folder per export named by a fresh UUID, so two exports of one
// name never meet and the receiver sees the file's own name. Folders are private to the user.
// Entries older than maxAgeSeconds (by creation time: birth where the file system keeps it, else
// modification) are removed by removeExpired, which each new export runs off the main thread.
//
// A value; every member blocks on the file system and may run on any thread.
class ScreenshotDragExportFolder {
public:
    static constexpr qint64 maxAgeSeconds = 86'400;
    static inline const QString folderName = QStringLiteral("Glimmerdeck-DragExports");
    static inline const QString fallbackFileName = QStringLiteral("Screenshot");

    explicit ScreenshotDragExportFolder(QString root) : m_root(std::move(root)) {}
    // The folder in the private temporary folder; throws AppPathsError when that one is unusable.
    static ScreenshotDragExportFolder under(const AppPaths& paths);

    const QString& root() const { return m_root; }

    // A new folder of its own and the path in it for `fileName`, sanitised; none when a folder cannot
    // be made. Nothing is written at the path.
    std::optional<QString> makeExportPath(const QString& fileName) const;
    // Removes the entries of the root created strictly before `now` minus maxAgeSeconds, with
    // everything in them. Entries whose time cannot be read stay; nothing here fails.
    void removeExpired(const QDateTime& now) const;

    // The last path component of `name`; "Screenshot" for an empty one, "." and "..".
    static QString sanitizedFileName(const QString& name);
    // An entry's creation time as removeExpired reads it; none when it cannot be read.
    static std::optional<QDateTime> creationDate(const QString& path);

private:
    QString m_root;
};

} // namespace glimmerdeck::ui
