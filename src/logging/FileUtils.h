#pragma once

#include "core/AppPaths.h"
#include "core/Clock.h"
#include "core/GlimmerdeckError.h"

#include <QString>

#include <memory>
#include <mutex>

namespace glimmerdeck {

class FileUtilsError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// Where the app keeps its files: the support (data), caches and logs folders, created on demand;
// the exclusion of regenerable data from backup (a CACHEDIR.TAG file); the daily support log name;
// and the process-wide switch that stops folder creation once a reset has begun. Any thread.
class FileUtils {
public:
    explicit FileUtils(AppPaths paths, std::shared_ptr<Clock> clock = Clock::system());

    // Folders from the environment and the system clock; lives for the whole process.
    static FileUtils& shared();
    static std::shared_ptr<FileUtils> sharedPointer();

    // Each accessor answers the folder path whatever happens to its creation; a creation failure
    // shows later, when the folder is used. The first two create nothing once creation is suppressed.
    QString applicationSupportDirectory() const;
    QString cachesDirectory() const;
    QString logsDirectory() const; // created even when creation is suppressed
    // "glimmerdeck-support-<yyyy-MM-dd>.log" in the logs folder, dated in local time.
    QString supportLogFilePath() const;

    // Creates the folder when missing and excludes it from backup. Does nothing once creation is
    // suppressed. Throws FileUtilsError when the folder cannot be created.
    void ensureDirectoryExcludedFromBackup(const QString& folderPath) const;
    // Marks a folder as regenerable (CACHEDIR.TAG) unless it already is; a failure is logged.
    void excludeFromBackup(const QString& path) const;
    static bool isExcludedFromBackup(const QString& folderPath);

    void suppressDirectoryCreation();
    bool isDirectoryCreationSuppressed() const;

    // A support log file: extension exactly "log" and a name starting with "glimmerdeck-support-".
    static bool isSupportLogFileName(const QString& fileName);

    const AppPaths& paths() const { return m_paths; }

private:
    QString ensureFolder(const QString& path, bool honourSuppression) const;

    AppPaths m_paths;
    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_suppressionMutex;
    bool m_suppressed = false;
};

} // namespace glimmerdeck
