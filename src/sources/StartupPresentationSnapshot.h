#pragma once

#include "library/CustomAsset.h"
#include "library/ScreenshotSource.h"
#include "library/ViewMode.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace glimmerdeck::sources {

// The saved first grid page of the previous run and what it was saved for, stored as one JSON record.
// Reading it back never fails: a record that does not decode is simply no record.
struct StartupPresentationSnapshot {
    // The startup scope a presentation belongs to; a saved presentation is shown only for an equal one.
    struct Configuration {
        QStringList roots;            // canonical paths of the saved folders, sorted
        std::optional<QString> folder; // canonical path of the selected folder
        bool photosOnly = false;
        bool recent = false;
        bool photosEnabled = false;

        bool matches(const Configuration& other) const { return *this == other; }
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    // One screenshot of the page. A file keeps the size and modification time it had when saved, so
    // that a file changed since is not shown.
    struct Member {
        QString id;
        bool photo = false;
        std::optional<qint64> size;
        std::optional<QDateTime> modified;

        static Member of(const library::ScreenshotSource& source);
        // The file as it is now, when it is still the saved one: inside the configuration's roots (and
        // folder), a readable, visible, regular image file of the saved size and modification time.
        std::optional<library::CustomAsset> fileAsset(const Configuration& configuration) const;

        friend bool operator==(const Member&, const Member&) = default;
    };

    static constexpr qint64 currentVersion = 1;
    static constexpr int maxMembers = 48;
    static constexpr qsizetype maxEncodedBytes = 65536;

    qint64 version = currentVersion;
    Configuration configuration;
    QList<Member> members;

    static Configuration makeConfiguration(const QList<QUrl>& savedFolders, const library::ViewMode& viewMode,
                                           const std::optional<QUrl>& selectedFolder, bool photosEnabled);

    // Compact JSON, keys in field order, optional values left out, dates as seconds since 2001-01-01
    // UTC. Throws SQLiteError(encodingError) beyond 48 members or 65536 bytes.
    QByteArray encodedData() const;
    // Nothing for a text beyond 65536 bytes, invalid JSON, a missing key or a value of the wrong type,
    // another version, more than 48 members or a repeated member id.
    static std::optional<StartupPresentationSnapshot> decode(const QByteArray& data);
};

} // namespace glimmerdeck::sources
