/*
 * Resolves the app's folders, creating them on demand, names the daily support log and marks
 * regenerable folders with a tag file. A mutex-guarded flag turns folder creation off for
 * everything except the logs folder. Tagging checks for an existing tag first, so repeated calls
 * do not rewrite it.
 */
#include "logging/FileUtils.h"

#include "logging/AppLogger.h"
#include "logging/LogPrivacyRedactor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace glimmerdeck {

namespace {

constexpr char kCacheDirTagSignature[] = "Signature: 8a477f597d28d172789f06886806bc55";
const QString kCacheDirTagName = QStringLiteral("CACHEDIR.TAG");

} // namespace

FileUtils::FileUtils(AppPaths paths, std::shared_ptr<Clock> clock)
    : m_paths(std::move(paths)), m_clock(std::move(clock)) {}

std::shared_ptr<FileUtils> FileUtils::sharedPointer() {
    // Never destroyed: loggers may reach it while other statics are torn down.
    static auto* instance = new std::shared_ptr<FileUtils>(std::make_shared<FileUtils>(AppPaths::fromEnvironment()));
    return *instance;
}

FileUtils& FileUtils::shared() { return *sharedPointer(); }

QString FileUtils::ensureFolder(const QString& path, bool honourSuppression) const {
    // The path is returned even when nothing is created, so callers cannot take it as proof that
    // the folder exists.
    if (honourSuppression && isDirectoryCreationSuppressed()) return path;
    if (!QFileInfo::exists(path)) QDir().mkpath(path); // a failure shows when the folder is used
    return path;
}

QString FileUtils::applicationSupportDirectory() const { return ensureFolder(m_paths.dataDir(), true); }
QString FileUtils::cachesDirectory() const { return ensureFolder(m_paths.cachesDir(), true); }
QString FileUtils::logsDirectory() const { return ensureFolder(m_paths.logsDir(), false); }

// The date is read on each call, so a path fetched after local midnight names a new file.
QString FileUtils::supportLogFilePath() const {
    // ISO form: the same digits whatever the user's locale and calendar.
    const QString date = m_clock->wallNow().toLocalTime().date().toString(Qt::ISODate);
    return logsDirectory() + QStringLiteral("/glimmerdeck-support-") + date + QStringLiteral(".log");
}

void FileUtils::ensureDirectoryExcludedFromBackup(const QString& folderPath) const {
    if (isDirectoryCreationSuppressed()) return;
    // A folder that already exists is still tagged, which covers one created earlier without a
    // tag.
    if (QFileInfo::exists(folderPath)) {
        excludeFromBackup(folderPath);
        return;
    }
    if (!QDir().mkpath(folderPath)) {
        throw FileUtilsError(
            QStringLiteral("The folder %1 could not be created.")
                .arg(LogPrivacyRedactor::stableToken(folderPath, QStringLiteral("folder"))));
    }
    excludeFromBackup(folderPath);
}

bool FileUtils::isExcludedFromBackup(const QString& folderPath) {
    QFile tag(folderPath + QLatin1Char('/') + kCacheDirTagName);
    if (!tag.open(QIODevice::ReadOnly)) return false;
    // The length leaves out the terminating NUL. Only the start of the file is compared, so the
    // text after the signature does not matter, and a shorter file does not match.
    return tag.read(sizeof(kCacheDirTagSignature) - 1) == QByteArray(kCacheDirTagSignature);
}

void FileUtils::excludeFromBackup(const QString& path) const {
    if (isExcludedFromBackup(path)) return;
    bool excluded = false;
    if (QFileInfo(path).isDir()) {
        // QSaveFile puts the tag in place only on commit, so a reader does not see a half-written
        // one. commit() also returns false if an earlier write failed.
        QSaveFile tag(path + QLatin1Char('/') + kCacheDirTagName);
        if (tag.open(QIODevice::WriteOnly)) {
            tag.write(kCacheDirTagSignature);
            tag.write("\n# This file marks regenerable Glimmerdeck data that backups may skip.\n");
            excluded = tag.commit();
        }
    }
    // Also reached when the path is missing or is not a folder; the caller gets no error.
    if (!excluded) {
        AppLogger::debug(QStringLiteral("Failed to exclude regenerable data from backup"),
                         LoggingConfig::Category::appLifecycle);
    }
}

// One-way: the class has no method that turns creation on again.
void FileUtils::suppressDirectoryCreation() {
    std::lock_guard lock(m_suppressionMutex);
    m_suppressed = true;
}

bool FileUtils::isDirectoryCreationSuppressed() const {
    std::lock_guard lock(m_suppressionMutex);
    return m_suppressed;
}

// Rotated companions ending in ".1.log" match too, since only the text after the last dot counts.
// A name ending in ".log.gz" or ".LOG" does not.
bool FileUtils::isSupportLogFileName(const QString& fileName) {
    if (!fileName.startsWith(QLatin1String("glimmerdeck-support-"))) return false;
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 && QStringView(fileName).mid(dot + 1) == QLatin1String("log");
}

} // namespace glimmerdeck
