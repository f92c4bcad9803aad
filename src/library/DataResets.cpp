/*
 * Wipes the app's stored data, either while it runs or after it has quit. resetFilesystemTargets
 * turns a folder layout into a list of deletions, which DataResetService carries out in process
 * and which postTerminationCleanupArguments turns into a shell script for a detached process.
 * LibraryMaintenanceWorkCoordinator lets one full reset run at a time and makes later callers wait
 * for it. DataResetService empties caches and databases first and deletes folders afterwards, and
 * keeps the cache gate closed until the clean-up has ended.
 */
#include "library/DataResets.h"

#include "core/AsyncKit.h"
#include "logging/AppLogger.h"
#include "logging/FileUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <algorithm>

namespace glimmerdeck::library {

namespace {

void logInfo(const QString& message) { logAppLifecycle(LogLevel::info, message); }
void logError(const QString& message) { logAppLifecycle(LogLevel::error, message, true); }

// A link to a folder is removed as a file, so the link goes and the folder it points to keeps its
// contents. The general message is filled in when errorText is still empty, so callers pass in a
// fresh string.
bool removeItem(const QString& path, QString* errorText) {
    const QFileInfo info(path);
    bool ok;
    if (info.isDir() && !info.isSymLink()) {
        ok = QDir(path).removeRecursively();
    } else {
        QFile file(path);
        ok = file.remove();
        if (!ok && errorText) *errorText = file.errorString();
    }
    if (!ok && errorText && errorText->isEmpty()) *errorText = QStringLiteral("The item could not be removed.");
    return ok;
}

// exists() follows links and is false for one whose target is gone; the second test catches such a
// link so that it is still removed.
bool itemExists(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

ResetFolderLayout ResetFolderLayout::fromPaths(const AppPaths& paths, const std::optional<QString>& bundleIdentifier) {
    ResetFolderLayout layout;
    layout.appCacheDirectory = paths.cachesDir();
    layout.appSupportDirectory = paths.dataDir();
    layout.appLogsDirectory = paths.logsDir();
    if (bundleIdentifier && !bundleIdentifier->isEmpty()) {
        // The second cache folder is a sibling of the first: with caches in "/c/app" and the
        // identifier "org.example", it is "/c/org.example".
        const QString cacheHome = QFileInfo(paths.cachesDir()).absolutePath();
        layout.bundleIdentifierCacheDirectory = cacheHome + QLatin1Char('/') + *bundleIdentifier;
    }
    return layout;
}

// Lists what to delete, without touching the disk. The order of the list is the order of deletion.
// Log, HTTP storage and saved state folders are added for includeSystemFolders alone, the last two
// if the layout has them.
QList<ResetFilesystemTarget> resetFilesystemTargets(const ResetFolderLayout& layout, bool preserveModels,
                                                    bool includeSystemFolders) {
    const auto whole = ResetFilesystemCleanupMode::deleteWholeItem();
    QList<ResetFilesystemTarget> targets;
    targets.append({layout.appCacheDirectory, QStringLiteral("app cache directory"), whole});
    // When the cache folder is itself named after the identifier, both paths are the same and the
    // folder is listed once.
    if (layout.bundleIdentifierCacheDirectory &&
        QDir::cleanPath(*layout.bundleIdentifierCacheDirectory) != QDir::cleanPath(layout.appCacheDirectory)) {
        targets.append({*layout.bundleIdentifierCacheDirectory, QStringLiteral("bundle identifier cache directory"), whole});
    }
    // Keeping the models means emptying the folder around the child named "Models"; otherwise the
    // folder itself goes as well.
    targets.append({layout.appSupportDirectory, QStringLiteral("app support directory"),
                    preserveModels ? ResetFilesystemCleanupMode::deleteContents({QStringLiteral("Models")}) : whole});
    if (includeSystemFolders) {
        targets.append({layout.appLogsDirectory, QStringLiteral("app logs directory"), whole});
        if (layout.httpStorageDirectory) {
            targets.append({*layout.httpStorageDirectory, QStringLiteral("HTTP storage directory"), whole});
        }
        if (layout.savedApplicationStateDirectory) {
            targets.append({*layout.savedApplicationStateDirectory, QStringLiteral("saved application state directory"), whole});
        }
    }
    return targets;
}

const QStringList& fullDataResetUserDefaultsKeys() {
    static const QStringList keys = {
        QStringLiteral("hasCompletedOnboarding"),        QStringLiteral("assistantServerEnabled"),
        QStringLiteral("SavedFolderBookmarks"),          QStringLiteral("DesktopFolderBookmark"),
        QStringLiteral("DesktopFolderPath"),             QStringLiteral("LastDesktopScanDate"),
        QStringLiteral("PhotosLibraryEnabled"),          QStringLiteral("PhotosLibraryHasLoadedAll"),
        QStringLiteral("PhotosLibraryLoadedDays"),       QStringLiteral("PhotosLibraryPendingLoadAll"),
        QStringLiteral("Glimmerdeck.isInitialLoadComplete"), QStringLiteral("Glimmerdeck.isSearchIndexReady"),
        QStringLiteral("Glimmerdeck.permanentCustomAssetFailures"), QStringLiteral("SemanticSearchService.hasEmbeddings"),
    };
    return keys;
}

// Contains every key of the full data reset and adds preferences which that reset leaves alone,
// such as the view mode, logging settings and shortcut. A new setting has to be added here to be
// cleared when there is no bundle identifier.
const QStringList& completeResetFallbackUserDefaultsKeys() {
    static const QStringList keys = {
        QStringLiteral("hasCompletedOnboarding"),
        QStringLiteral("assistantServerEnabled"),
        QStringLiteral("SemanticSearchService.hasEmbeddings"),
        QStringLiteral("SigLIP2EmbeddingService.modelLoaded"),
        QStringLiteral("SavedFolderBookmarks"),
        QStringLiteral("DesktopFolderBookmark"),
        QStringLiteral("DesktopFolderPath"),
        QStringLiteral("LastDesktopScanDate"),
        QStringLiteral("PhotosLibraryEnabled"),
        QStringLiteral("PhotosLibraryHasLoadedAll"),
        QStringLiteral("PhotosLibraryLoadedDays"),
        QStringLiteral("PhotosLibraryPendingLoadAll"),
        QStringLiteral("Glimmerdeck.isInitialLoadComplete"),
        QStringLiteral("Glimmerdeck.isSearchIndexReady"),
        QStringLiteral("Glimmerdeck.permanentCustomAssetFailures"),
        QStringLiteral("com.qvx.Glimmerdeck.claudeConfigBookmark"),
        QStringLiteral("com.qvx.Glimmerdeck.codexConfigBookmark"),
        QStringLiteral("trustedClients"),
        QStringLiteral("SelectedViewMode"),
        QStringLiteral("LoggingConfig.Settings"),
        QStringLiteral("GlobalHotKeyService.shortcut"),
    };
    return keys;
}

void applyFullDataResetUserDefaults(Settings& defaults) {
    for (const QString& key : fullDataResetUserDefaultsKeys()) defaults.remove(key);
    // Must follow the removals, because the key is in the list too and the stored false would be
    // erased again.
    defaults.setBool(QStringLiteral("assistantServerEnabled"), false);
    defaults.sync();
    logInfo(QStringLiteral("Cleared library-specific UserDefaults for full data reset while preserving app preferences"));
}

void applyCompleteResetUserDefaults(Settings& defaults, const std::optional<QString>& bundleIdentifier) {
    if (bundleIdentifier) {
        // With an identifier the whole store is emptied, so keys missing from the lists go too.
        defaults.clear();
        defaults.sync();
        logInfo(QStringLiteral("Cleared UserDefaults domain for complete app reset: ") + *bundleIdentifier);
        return;
    }
    for (const QString& key : completeResetFallbackUserDefaultsKeys()) defaults.remove(key);
    defaults.sync();
    logAppLifecycle(LogLevel::warning, QStringLiteral("Complete app reset fell back to clearing known UserDefaults keys "
                                                      "because the bundle identifier was unavailable"));
}

// Builds the arguments for /bin/sh: a script that waits for the process to end and then deletes
// each target. kill -0 sends no signal and just tests whether the process exists, here every tenth
// of a second. Passing paths as parameters keeps spaces, quotes and dollar signs in them from
// being read as shell code.
QStringList postTerminationCleanupArguments(qint32 processIdentifier, const QList<ResetFilesystemTarget>& targets) {
    // The script refers to its inputs only as positional parameters; $1 is the process to outlive.
    QString script = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done\n");
    QStringList positional = {QString::number(processIdentifier)};
    // Appending before counting makes the list size the parameter's number: the process id is 1,
    // so the first path becomes "${2}". The braces matter from 10 on, where the shell reads $10 as
    // $1 followed by a 0.
    const auto parameter = [&](const QString& value) {
        positional.append(value);
        return QStringLiteral("\"${%1}\"").arg(positional.size());
    };
    for (const ResetFilesystemTarget& target : targets) {
        const QString path = parameter(target.path);
        if (target.cleanupMode.kind == ResetFilesystemCleanupMode::Kind::deleteWholeItem) {
            script += QStringLiteral("rm -rf -- %1\n").arg(path);
            continue;
        }
        QStringList kept(target.cleanupMode.excludingChildNames.cbegin(), target.cleanupMode.excludingChildNames.cend());
        // Sorted so that the same names give the same script, whatever order their container
        // yields them in.
        std::sort(kept.begin(), kept.end());
        QString exclusions;
        for (const QString& name : std::as_const(kept)) exclusions += QStringLiteral(" ! -name %1").arg(parameter(name));
        // The depth limits make find match the direct children alone: the folder itself stays, and
        // rm takes each child with everything below it. The excluded names are tested at that
        // level, so a deeper item of the same name gets no protection.
        script += QStringLiteral("if [ -d %1 ]; then find %1 -mindepth 1 -maxdepth 1%2 -exec rm -rf -- {} +; fi\n")
                      .arg(path, exclusions);
    }
    // With -c, the first word after the script becomes $0. The "sh" fills that place, so that the
    // process id arrives as $1.
    return QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + positional;
}

// Covers every folder in the layout, with models and logs included. The shell is started detached
// so that it outlives this process, and the returned id is the shell's own; nothing is returned
// when it could not be started.
std::optional<qint64> schedulePostTerminationFilesystemCleanup(qint32 processIdentifier, const ResetFolderLayout& layout) {
    const QStringList arguments = postTerminationCleanupArguments(processIdentifier, resetFilesystemTargets(layout, false, true));
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        logError(QStringLiteral("Failed to schedule post-termination filesystem cleanup: ") + process.errorString());
        return std::nullopt;
    }
    logInfo(QStringLiteral("Scheduled post-termination filesystem cleanup for complete app reset"));
    return pid;
}

LibraryMaintenanceWorkCoordinator& LibraryMaintenanceWorkCoordinator::shared() {
    // Allocated once and not deleted, so it stays valid for coroutines still using it while the
    // program exits.
    static auto* coordinator = new LibraryMaintenanceWorkCoordinator();
    return *coordinator;
}

// The first caller runs its operation on the pool; a caller that arrives meanwhile waits for that
// run, and its own operation is dropped. The members are used without a lock, so calls and
// resumptions belong on one thread.
QCoro::Task<> LibraryMaintenanceWorkCoordinator::performFullDataReset(std::function<QCoro::Task<>()> operation) {
    if (auto running = m_fullDataResetTask) {
        ++m_coalescedResetCallers;
        auto waiting = running->result();
        co_await std::move(waiting);
        --m_coalescedResetCallers;
        co_return;
    }
    const QUuid token = QUuid::createUuid();
    m_fullDataResetToken = token;
    auto run = std::make_shared<SharedResult<void>>();
    // The shared result is stored before the first suspension, so a second caller cannot slip in
    // and start a reset of its own.
    m_fullDataResetTask = run;
    try {
        co_await runOn(Executor::pool(), std::move(operation));
    } catch (const std::exception& error) {
        // The error ends here: the caller and those waiting resume normally, and the log is where
        // the failure shows.
        logError(QStringLiteral("Full data reset failed: ") + describe(error));
    }
    // Cleared before the result is set, so that a waiter which resumes and asks for another reset
    // starts a new run instead of joining the finished one.
    if (m_fullDataResetToken == token) m_fullDataResetTask.reset();
    run->setValue();
}

DataResetService::DataResetService(Services services, std::shared_ptr<ScreenshotProcessingStatsService> processingStats)
    : m_services(std::move(services)), m_processingStats(std::move(processingStats)) {}

// The database files come last, after the caches and the vector store have been dealt with. The
// folder deletion is the one optional step and precedes the reset of the same store.
QList<ResetPersistentStorePhase> DataResetService::persistentStorePhases(bool includeFolderDeletion) {
    QList<ResetPersistentStorePhase> phases = {ResetPersistentStorePhase::clearServiceCaches};
    if (includeFolderDeletion) phases.append(ResetPersistentStorePhase::deleteChromaFolder);
    phases.append(ResetPersistentStorePhase::resetChromaDatabase);
    phases.append(ResetPersistentStorePhase::resetSQLite);
    return phases;
}

QCoro::Task<> DataResetService::runPhase(ResetPersistentStorePhase phase) {
    auto& hooks = *m_services.hooks;
    switch (phase) {
    case ResetPersistentStorePhase::clearServiceCaches: {
        co_await m_services.textRecognition->clearAllCachedText();
        co_await m_services.queries->clearCache();
        co_await hooks.resetSemanticSearch();
        // The local copy of the pointer keeps the statistics service alive across the suspensions
        // below.
        if (const auto stats = m_processingStats) {
            co_await stats->loadStats();
            co_await stats->saveStats(ScreenshotProcessingStats{});
            AppLogger::debug(QStringLiteral("Reset processing stats"), LoggingConfig::Category::searchIndexing);
        }
        co_return;
    }
    case ResetPersistentStorePhase::deleteChromaFolder: co_await hooks.vectorStoreEmergencyCleanup(); co_return;
    case ResetPersistentStorePhase::resetChromaDatabase: co_await hooks.vectorStoreResetDatabase(); co_return;
    case ResetPersistentStorePhase::resetSQLite:
        // From here until the reset ends, no store operation may bring the files back.
        m_services.cache->setResetInProgress(true);
        co_await m_services.cache->deleteDatabaseFiles();
        co_return;
    }
}

// Stops model work and drops what is held in memory before the phases run, one after the other. An
// exception from a phase skips the remaining ones. The last phase closes the cache gate and leaves
// it closed, so the caller has to open it.
QCoro::Task<> DataResetService::resetPersistentStores(bool includeFolderDeletion) {
    co_await m_services.hooks->cancelActiveModelWork();
    m_services.hooks->clearURLCache();
    m_services.hooks->releaseModelMemoryCaches();
    for (const ResetPersistentStorePhase phase : persistentStorePhases(includeFolderDeletion)) co_await runPhase(phase);
}

QCoro::Task<> DataResetService::clearApplicationFolders(bool preserveModels, bool includeSystemFolders) {
    const auto targets = resetFilesystemTargets(m_services.layout, preserveModels, includeSystemFolders);
    // The targets are captured by value, so the work on the pool thread does not touch the
    // service.
    auto work = [targets] {
        for (const ResetFilesystemTarget& target : targets) {
            if (target.cleanupMode.kind == ResetFilesystemCleanupMode::Kind::deleteWholeItem) {
                // A missing item is normal, for instance on a second pass, and is passed over
                // without a log line.
                if (!itemExists(target.path)) continue;
                QString error;
                if (removeItem(target.path, &error)) {
                    logInfo(QStringLiteral("Cleared %1: %2").arg(target.label, QFileInfo(target.path).fileName()));
                } else {
                    logError(QStringLiteral("Error clearing %1: %2").arg(target.label, error));
                }
                continue;
            }
            if (!QFileInfo(target.path).isDir()) continue;
            // Hidden entries have to be asked for, or dot files would survive; the System flag
            // adds broken links and special files.
            const QFileInfoList children =
                QDir(target.path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo& child : children) {
                if (target.cleanupMode.excludingChildNames.contains(child.fileName())) continue;
                QString error;
                if (!removeItem(child.absoluteFilePath(), &error)) {
                    logError(QStringLiteral("Error clearing contents of %1: %2").arg(target.label, error));
                    // A failure leaves the remaining children of this target in place, but the
                    // loop goes on with the next target.
                    break;
                }
                logInfo(QStringLiteral("Cleared %1 child: %2").arg(target.label, child.fileName()));
            }
        }
    };
    co_await runOn(Executor::pool(), std::move(work));
}

// Clears the stores, then the folders, then the folders again. Models are deleted too, while logs
// and system folders stay. Directory creation is suppressed first, so that the folders being
// deleted are not made anew, and nothing here lifts that again.
QCoro::Task<> DataResetService::performFullDataResetCleanup() {
    if (m_services.fileUtils) m_services.fileUtils->suppressDirectoryCreation();
    logInfo(QStringLiteral("Cleaning up persistent storage in background..."));
    try {
        co_await resetPersistentStores(true);
        co_await clearApplicationFolders(false, false);
        auto pause = [] { QThread::msleep(200); };
        co_await runOn(Executor::pool(), std::move(pause));
        // The second pass, 200 ms after the first, takes away what work still finishing wrote in
        // between. It runs on the pool like the pause before it, so the calling thread is not
        // blocked.
        co_await clearApplicationFolders(false, false);
    } catch (const std::exception& error) {
        // An exception skips the steps that were left, the second pass included, but is not passed
        // on, so control still reaches the line that opens the gate.
        logError(QStringLiteral("Full data reset clean-up stopped: ") + describe(error));
    }
    // The gate closes when the database files go; it must open again however the clean-up ended.
    m_services.cache->setResetInProgress(false);
}

} // namespace glimmerdeck::library
