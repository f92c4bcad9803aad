#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck {
class Settings;
}

namespace glimmerdeck::platform {

// The folder that holds the photo library: every image in it (and in its sub-folders) is one
// screenshot of the library.
class PhotoLibraryFolder {
public:
    // The setting that names the folder; without it the folder is defaultPath().
    static inline const QString settingKey = QStringLiteral("PhotosLibraryFolderPath");

    explicit PhotoLibraryFolder(QString path);
    static PhotoLibraryFolder fromSettings(const Settings& settings);
    // The setting as read where the settings live, and the folder made from it on any thread: without
    // the setting, finding the default folder reads the user's folder names from disk.
    static std::optional<QString> settingValue(const Settings& settings);
    static PhotoLibraryFolder fromSettingValue(const std::optional<QString>& value);
    // "Screenshots" in the user's pictures folder.
    static QString defaultPath();

    QString path() const { return m_path; }
    // What a person reads for the library: the folder's own name ("Screenshots")…
    QString name() const;
    // …and where it is, the home folder written "~" ("~/Pictures/Screenshots").
    QString place() const;

    // True when `candidate` is this folder or lies inside it, both taken with symbolic links resolved.
    bool contains(const QString& candidate) const;
    // True when `candidate` is this folder, lies inside it or holds it. A folder watched for
    // screenshots must not be one of these, or the library's images would be listed twice.
    bool overlaps(const QString& candidate) const;

private:
    QString m_path;
};

} // namespace glimmerdeck::platform
