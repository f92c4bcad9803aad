#pragma once

#include "core/AppPaths.h"
#include "core/Settings.h"
#include "core/SharedResult.h"
#include "library/LibraryServiceHooks.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "library/ScreenshotProcessingStatsService.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {
class FileUtils;
}

namespace glimmerdeck::library {

enum class ResetPersistentStorePhase { clearServiceCaches, resetSQLite, deleteChromaFolder, resetChromaDatabase };

struct ResetFilesystemCleanupMode {
    enum class Kind { deleteContents, deleteWholeItem };
    Kind kind = Kind::deleteWholeItem;
    QSet<QString> excludingChildNames; // deleteContents only

    static ResetFilesystemCleanupMode deleteWholeItem() { return {}; }
    static ResetFilesystemCleanupMode deleteContents(QSet<QString> excluding) { return {Kind::deleteContents, std::move(excluding)}; }
    friend bool operator==(const ResetFilesystemCleanupMode& a, const ResetFilesystemCleanupMode& b) {
        return a.kind == b.kind && (a.kind == Kind::deleteWholeItem || a.excludingChildNames == b.excludingChildNames);
    }
};

struct ResetFilesystemTarget {
    QString path;
    QString label;
    ResetFilesystemCleanupMode cleanupMode;
    friend bool operator==(const ResetFilesystemTarget&, const ResetFilesystemTarget&) = default;
};

// The folders a reset deletes. The bundle-identifier folders exist only when an identifier is known.
struct ResetFolderLayout {
    QString appCacheDirectory;
    QString appSupportDirectory;
    QString appLogsDirectory;
    std::optional<QString> bundleIdentifierCacheDirectory;
    std::optional<QString> httpStorageDirectory;
    std::optional<QString> savedApplicationStateDirectory;

    // Linux: the app's XDG folders; the identifier's own folder in the user's cache home. There is no
    // per-app HTTP storage or saved window-state folder on this platform.
    static ResetFolderLayout fromPaths(const AppPaths& paths, const std::optional<QString>& bundleIdentifier);
};

QList<ResetFilesystemTarget> resetFilesystemTargets(const ResetFolderLayout& layout, bool preserveModels,
                                                    bool includeSystemFolders);

// The 14 library keys of the full data reset and the 21 known keys of the complete reset.
const QStringList& fullDataResetUserDefaultsKeys();
const QStringList& completeResetFallbackUserDefaultsKeys();

void applyFullDataResetUserDefaults(Settings& defaults);
// With an identifier the whole settings file of that domain is emptied.
void applyCompleteResetUserDefaults(Settings& defaults, const std::optional<QString>& bundleIdentifier);

// "/bin/sh" arguments of the after-exit clean-up: "-c", a fixed script, "sh" as $0, the process id as
// $1, then every path and kept name as its own positional argument, so no path is ever shell text.
QStringList postTerminationCleanupArguments(qint32 processIdentifier, const QList<ResetFilesystemTarget>& targets);
// Starts the detached clean-up shell; returns its process id, or nothing when it could not start.
std::optional<qint64> schedulePostTerminationFilesystemCleanup(qint32 processIdentifier, const ResetFolderLayout& layout);

// Runs at most one full data reset at a time; callers arriving meanwhile wait for the running one.
// Entered from one thread (the main thread).
class LibraryMaintenanceWorkCoordinator {
public:
    static LibraryMaintenanceWorkCoordinator& shared();

    QCoro::Task<> performFullDataReset(std::function<QCoro::Task<>()> operation);
    int coalescedResetCallers() const { return m_coalescedResetCallers; }
    bool isRunning() const { return m_fullDataResetTask != nullptr; }

private:
    std::shared_ptr<SharedResult<void>> m_fullDataResetTask; // finished when the running reset ends
    QUuid m_fullDataResetToken;
    int m_coalescedResetCallers = 0;
};

// The in-process full data reset.
class DataResetService {
public:
    struct Services {
        SQLiteCacheService* cache = nullptr;
        FileUtils* fileUtils = nullptr;
        std::shared_ptr<QueryService> queries;
        std::shared_ptr<TextRecognitionCache> textRecognition;
        std::shared_ptr<PersistentStoreResetHooks> hooks;
        ResetFolderLayout layout;
    };

    // `processingStats`: the processing counters the reset zeroes; none: they are left as they are.
    explicit DataResetService(Services services,
                              std::shared_ptr<ScreenshotProcessingStatsService> processingStats = nullptr);

    static QList<ResetPersistentStorePhase> persistentStorePhases(bool includeFolderDeletion);

    QCoro::Task<> resetPersistentStores(bool includeFolderDeletion);
    QCoro::Task<> clearApplicationFolders(bool preserveModels, bool includeSystemFolders);
    QCoro::Task<> performFullDataResetCleanup();

private:
    QCoro::Task<> runPhase(ResetPersistentStorePhase phase);

    Services m_services;
    std::shared_ptr<ScreenshotProcessingStatsService> m_processingStats;
};

} // namespace glimmerdeck::library
