/*
 * Gives each exported file a fresh owner-only folder under one root and clears out of that root
 * what has passed its age limit. makeExportPath only prepares the folder and returns a path,
 * leaving the caller to put a file there. removeExpired judges the root's direct entries by
 * creationDate, so a folder goes as a whole, whatever the age of its contents.
 */
#include "ui/actions/ScreenshotDragExportFolder.h"

#include "platform/fileattributes/FileAttributes.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace glimmerdeck::ui {

namespace {

constexpr auto kDragExportOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

ScreenshotDragExportFolder ScreenshotDragExportFolder::under(const AppPaths& paths) {
    return ScreenshotDragExportFolder(paths.privateTempDir() + QLatin1Char('/') + folderName);
}

QString ScreenshotDragExportFolder::sanitizedFileName(const QString& name) {
    // Section -1 is what follows the last slash: "a/b.png" gives "b.png", while "a/" gives an
    // empty string and so the fallback name.
    QString last = name.section(QLatin1Char('/'), -1);
    last.remove(QChar(u'\0'));
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) return fallbackFileName;
    return last;
}

std::optional<QString> ScreenshotDragExportFolder::makeExportPath(const QString& fileName) const {
    if (!QDir().mkpath(m_root)) return std::nullopt;
    QFile::setPermissions(m_root, kDragExportOwnerOnly);
    const QString folder = m_root + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // mkdir, not mkpath: a folder of that name already there is never shared.
    if (!QDir().mkdir(folder)) return std::nullopt;
    QFile::setPermissions(folder, kDragExportOwnerOnly);
    return folder + QLatin1Char('/') + sanitizedFileName(fileName);
}

std::optional<QDateTime> ScreenshotDragExportFolder::creationDate(const QString& path) {
    // With noFollow a symbolic link is dated by its own times, not by those of its target.
    const std::optional<platform::FileAttributes> attributes =
        platform::readFileAttributes(path, platform::LinkHandling::noFollow);
    if (!attributes) return std::nullopt;
    return attributes->birthTime.value_or(attributes->modificationTime).toDateTime();
}

void ScreenshotDragExportFolder::removeExpired(const QDateTime& now) const {
    const QDateTime cutoff = now.addSecs(-maxAgeSeconds);
    const QDir dir(m_root);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        const QString path = dir.filePath(entry);
        const std::optional<QDateTime> created = creationDate(path);
        if (!created || *created >= cutoff) continue;
        const QFileInfo info(path);
        // isDir() follows links, so without the second test a link to a folder would have the
        // target's contents deleted; QFile::remove takes away just the link.
        if (info.isDir() && !info.isSymLink()) {
            QDir(path).removeRecursively();
        } else {
            QFile::remove(path);
        }
    }
}

} // namespace glimmerdeck::ui
