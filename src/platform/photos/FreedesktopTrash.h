#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <system_error>

namespace glimmerdeck::platform {

// The user's trash can in the shared freedesktop layout, which desktop file managers list and restore
// from: <folder>/files holds the trashed files, <folder>/info one "<name>.trashinfo" per file naming
// where it came from and when it was trashed.
//
// Moving a file in. The info file is written first, created exclusively, so its name is claimed
// before anything moves: two programs trashing files of one name at once get different names. A
// name already taken (by an info file, or by a stray entry in files/) gets the next free variant,
// "name.2.png", "name.3.png", ... Then the file is renamed into files/, never over an entry there.
// When that fails, the info file is removed again: nothing half-done stays behind. A file on another
// file system than the trash is copied in (content, mode and modification time, flushed to disk),
// then removed from where it was; when the copy or the removal fails, the copy and the info file go
// again and the file stays where it was.
//
// Thread-safe: every call works on the file system only.
class FreedesktopTrash {
public:
    // The trash in `folder` (homeFolder() in the app); its folders are made when first needed.
    explicit FreedesktopTrash(QString folder);
    // $XDG_DATA_HOME/Trash (by default ~/.local/share/Trash).
    static QString homeFolder();

    const QString& folder() const { return m_folder; }

    struct Outcome {
        // The entry's name in files/ (its info file adds ".trashinfo"); empty when nothing moved.
        QString name;
        std::error_code error;
    };
    // Moves the file at `absolutePath` into the trash, recording `deletionTime` (local time).
    Outcome moveToTrash(const QString& absolutePath, const QDateTime& deletionTime) const;

    // What the info file of a file trashed from `absolutePath` at `deletionTime` holds: the path with
    // every byte outside the unreserved characters of RFC 2396 escaped ('/' kept), the time as local
    // YYYY-MM-DDThh:mm:ss.
    static QByteArray infoText(const QString& absolutePath, const QDateTime& deletionTime);

private:
    // Makes the trash's folders (mode 0700) when missing.
    std::error_code makeFolders() const;

    QString m_folder;
};

} // namespace glimmerdeck::platform
