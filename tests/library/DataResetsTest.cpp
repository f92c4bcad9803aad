/*
 * Exercises resets of stored data at four levels: sharing one run between concurrent callers,
 * choosing which settings and folders go, the reset inside the running process, and the shell
 * cleanup that deletes folders once the process has ended. The in-process test passes one store,
 * one file utility and recording hooks to the reset service, then checks the hook order and the
 * folders left on disk. The shell tests run real processes and judge them by the files that
 * remain. Work happens under the paths the temporary-root fixture hands out.
 */
#include "core/AsyncKit.h"
#include "library/DataResets.h"
#include "library/LibraryFakes.h"
#include "logging/FileUtils.h"
#include "support/TempRoot.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using namespace glimmerdeck::library::test;
using glimmerdeck::test::TempRootTest;

namespace {

// Stands in for the services a reset calls out to. Each hook appends a word and finishes at once,
// so the list holds the order in which the reset reached them. The list has no lock, so read it
// only after the reset has been waited for.
class RecordingResetHooks : public PersistentStoreResetHooks {
public:
    QStringList calls;
    QCoro::Task<> cancelActiveModelWork() override {
        calls.append("cancel");
        co_return;
    }
    void clearURLCache() override { calls.append("url"); }
    void releaseModelMemoryCaches() override { calls.append("memory"); }
    QCoro::Task<> resetSemanticSearch() override {
        calls.append("semantic");
        co_return;
    }
    QCoro::Task<> vectorStoreEmergencyCleanup() override {
        calls.append("emergency");
        co_return;
    }
    QCoro::Task<> vectorStoreResetDatabase() override {
        calls.append("resetDatabase");
        co_return;
    }
};

// Creates the parent folders first, since opening a file for writing does not make them. A failed
// assertion here returns from this helper only; the calling test goes on.
void makeFile(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Polls every 20 ms. The condition is tested before the deadline, so one that becomes true during
// the last sleep still counts as success.
bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

class DataResetsTest : public TempRootTest {};

} // namespace

TEST_F(DataResetsTest, ConcurrentFullResetsRunTheOperationOnce) {
    LibraryMaintenanceWorkCoordinator coordinator;
    std::atomic<int> runs = 0;
    const auto operation = [&runs]() -> QCoro::Task<> {
        ++runs;
        // Keeps the first run unfinished while the second and third calls arrive; without the
        // pause they could find it already over and start runs of their own.
        QThread::msleep(150);
        co_return;
    };
    auto first = coordinator.performFullDataReset(operation);
    auto second = coordinator.performFullDataReset(operation);
    auto third = coordinator.performFullDataReset(operation);
    // Three calls, of which one started the run and two joined it, so the count is 2.
    EXPECT_EQ(coordinator.coalescedResetCallers(), 2);
    // A caller that joined is waited for before the one that started the run, so completion must
    // not depend on the order of waiting.
    blockingWait(std::move(second));
    blockingWait(std::move(first));
    blockingWait(std::move(third));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(coordinator.coalescedResetCallers(), 0);
    EXPECT_FALSE(coordinator.isRunning());
    // Only overlapping calls share a run: a call made after the end starts a new one, taking the
    // count from 1 to 2.
    blockingWait(coordinator.performFullDataReset(operation));
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(DataResetsTest, FullResetKeysAreRemovedAndPreferencesKept) {
    Settings defaults(path(QStringLiteral("config/defaults.ini")));
    for (const QString& key : fullDataResetUserDefaultsKeys()) defaults.setString(key, QStringLiteral("v"));
    const QStringList kept = {"SigLIP2EmbeddingService.modelLoaded", "trustedClients", "LoggingConfig.Settings",
                              "SelectedViewMode", "GlobalHotKeyService.shortcut", "CaptureCopiedImages"};
    for (const QString& key : kept) defaults.setString(key, QStringLiteral("keep"));
    applyFullDataResetUserDefaults(defaults);
    // This key is written as false rather than removed, which is why it joins the kept keys in the
    // expected list below.
    EXPECT_EQ(defaults.boolValue("assistantServerEnabled"), false);
    EXPECT_FALSE(defaults.contains("hasCompletedOnboarding"));
    QStringList remaining = defaults.allKeys();
    remaining.sort();
    QStringList expected = kept + QStringList{"assistantServerEnabled"};
    expected.sort();
    EXPECT_EQ(remaining, expected);

    // Without an identifier the complete reset still leaves one preference behind; with an
    // identifier that one goes too.
    applyCompleteResetUserDefaults(defaults, std::nullopt);
    EXPECT_EQ(defaults.allKeys(), QStringList{"CaptureCopiedImages"});
    applyCompleteResetUserDefaults(defaults, QStringLiteral("org.glimmerdeck.app"));
    EXPECT_TRUE(defaults.allKeys().isEmpty());
}

TEST_F(DataResetsTest, FolderListsAndPhases) {
    const auto withoutIdentifier = ResetFolderLayout::fromPaths(paths(), std::nullopt);
    const auto targets = resetFilesystemTargets(withoutIdentifier, false, true);
    ASSERT_EQ(targets.size(), 3);
    EXPECT_EQ(targets[0].label, QStringLiteral("app cache directory"));
    EXPECT_EQ(targets[1].label, QStringLiteral("app support directory"));
    EXPECT_EQ(targets[2].label, QStringLiteral("app logs directory"));
    const auto preserving = resetFilesystemTargets(withoutIdentifier, true, false);
    ASSERT_EQ(preserving.size(), 2);
    // With the first flag set, the support folder is emptied around its Models child instead of
    // being deleted whole. The second flag, false here, drops the logs folder, leaving two
    // targets.
    EXPECT_EQ(preserving[1].cleanupMode, ResetFilesystemCleanupMode::deleteContents({QStringLiteral("Models")}));

    auto sameCache = withoutIdentifier;
    // The same folder spelled with a trailing slash must not be listed twice, so the count stays
    // at 2. The real identifier below adds a separate folder, making 3.
    sameCache.bundleIdentifierCacheDirectory = withoutIdentifier.appCacheDirectory + QStringLiteral("/");
    EXPECT_EQ(resetFilesystemTargets(sameCache, false, false).size(), 2);
    EXPECT_EQ(resetFilesystemTargets(ResetFolderLayout::fromPaths(paths(), QStringLiteral("org.glimmerdeck.app")), false, false).size(), 3);

    using P = ResetPersistentStorePhase;
    EXPECT_EQ(DataResetService::persistentStorePhases(true),
              (QList<P>{P::clearServiceCaches, P::deleteChromaFolder, P::resetChromaDatabase, P::resetSQLite}));
    EXPECT_EQ(DataResetService::persistentStorePhases(false), (QList<P>{P::clearServiceCaches, P::resetChromaDatabase, P::resetSQLite}));
}

TEST_F(DataResetsTest, FullResetCleanupEmptiesStoresAndFoldersWithoutRecreatingThem) {
    const AppPaths appPaths = paths();
    auto fileUtils = std::make_shared<FileUtils>(appPaths);
    const QString dbPath = appPaths.dataDir() + QStringLiteral("/screenshot_cache.sqlite");
    // The store and the reset service share this file utility, so folder creation switched off by
    // the reset is off for the store as well.
    SQLiteCacheService store(dbPath, fileUtils);
    blockingWait(store.setString(QStringLiteral("{}"), QStringLiteral("/s/a.png"), QStringLiteral("query_cache")));
    makeFile(appPaths.cachesDir() + QStringLiteral("/thumbs/1.png"));
    makeFile(appPaths.dataDir() + QStringLiteral("/Models/model.gguf"));

    auto text = std::make_shared<FakeTextRecognition>(store);
    auto queries = std::make_shared<QueryService>(
        store, QueryService::Services{text, std::make_shared<FakeCaptureContext>(), std::make_shared<FakeVisualDescriptions>()});
    auto hooks = std::make_shared<RecordingResetHooks>();
    DataResetService reset({&store, fileUtils.get(), queries, text, hooks, ResetFolderLayout::fromPaths(appPaths, std::nullopt)});
    const quint64 epoch = store.startupPresentationEpoch();

    // A store call racing the reset: while the files are being deleted it must not bring them back. The
    // racer goes on until it has been refused at least once, however late its thread starts.
    std::atomic<bool> stop = false;
    std::atomic<int> refused = 0;
    std::unique_ptr<QThread> racer(QThread::create([&] {
        // Ends the loop even if no call is ever refused, so that the join below cannot hang; the
        // check on the refusal count then fails the test.
        const QDeadlineTimer failureBound(30000);
        while ((!stop || refused == 0) && !failureBound.hasExpired()) {
            try {
                blockingWait(store.setString(QStringLiteral("{}"), QStringLiteral("/s/late.png"), QStringLiteral("query_cache")));
            } catch (const SQLiteError&) {
                ++refused;
            }
            QThread::msleep(5);
        }
    }));
    racer->start();
    blockingWait(reset.performFullDataResetCleanup());
    stop = true;
    // The thread uses the store and the counters by reference, so it must end before they are read
    // or destroyed.
    racer->wait();

    EXPECT_EQ(hooks->calls, (QStringList{"cancel", "url", "memory", "semantic", "emergency", "resetDatabase"}));
    EXPECT_EQ(text->clears, 1);
    EXPECT_TRUE(fileUtils->isDirectoryCreationSuppressed());
    EXPECT_EQ(store.startupPresentationEpoch(), epoch + 1);
    EXPECT_FALSE(QFileInfo::exists(appPaths.cachesDir()));
    EXPECT_FALSE(QFileInfo::exists(appPaths.dataDir())) << "a store call re-created the support folder";
    EXPECT_GT(refused.load(), 0);

    // Once the reset is over the gate opens, but folder creation stays off for the rest of the process.
    EXPECT_FALSE(store.isResetInProgress());
    // The call gets past the gate but cannot open a database, because its folder is gone and may
    // not be made again.
    EXPECT_ANY_THROW(blockingWait(store.allKeys(QStringLiteral("query_cache"))));
    EXPECT_FALSE(QFileInfo::exists(appPaths.dataDir()));
}

TEST_F(DataResetsTest, AfterExitCleanupWaitsForTheProcessAndKeepsApostrophesHarmless) {
    // The folders live under a user name with an apostrophe; a sibling must survive.
    const QString home = path(QStringLiteral("o'brien; rm -rf $HOME"));
    ResetFolderLayout layout;
    layout.appCacheDirectory = home + QStringLiteral("/cache/Glimmerdeck");
    layout.appSupportDirectory = home + QStringLiteral("/data/Glimmer'deck");
    layout.appLogsDirectory = home + QStringLiteral("/state/Logs");
    for (const QString& folder : {layout.appCacheDirectory, layout.appSupportDirectory, layout.appLogsDirectory}) {
        makeFile(folder + QStringLiteral("/file"));
    }
    // This name is the target's name up to its apostrophe, so a path cut short at the quote would
    // delete it.
    const QString sibling = home + QStringLiteral("/data/Glimmer");
    makeFile(sibling + QStringLiteral("/keep"));

    const QStringList arguments = postTerminationCleanupArguments(4242, resetFilesystemTargets(layout, false, true));
    // Folder names must stay out of the leading arguments; passed separately, a quote or semicolon
    // remains part of a name instead of being read as shell text.
    for (const QString& argument : arguments.mid(0, 2)) EXPECT_FALSE(argument.contains(QStringLiteral("o'brien")));

    // The "app" runs until the test closes its input.
    QProcess app;
    // With no arguments, cat reads its input until end of file, so closing the write channel below
    // ends it.
    app.start(QStringLiteral("/bin/cat"));
    ASSERT_TRUE(app.waitForStarted());
    const auto cleanupPid = schedulePostTerminationFilesystemCleanup(qint32(app.processId()), layout);
    ASSERT_TRUE(cleanupPid);
    // A child of the cleanup (its pause between checks) shows it found the app alive and waits.
    const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(*cleanupPid);
    EXPECT_TRUE(waitUntil([&] {
        QFile list(children);
        return list.open(QIODevice::ReadOnly) && !list.readAll().trimmed().isEmpty();
    }));
    EXPECT_TRUE(QFileInfo::exists(layout.appCacheDirectory)) << "deleted while the app still ran";
    app.closeWriteChannel();
    // An exited child keeps its process id until its parent collects it, so without this wait the
    // cleanup could still see the app as present.
    ASSERT_TRUE(app.waitForFinished(5000)); // reaped, so the process id is gone

    EXPECT_TRUE(waitUntil([&] {
        return !QFileInfo::exists(layout.appCacheDirectory) && !QFileInfo::exists(layout.appSupportDirectory) &&
               !QFileInfo::exists(layout.appLogsDirectory);
    }));
    EXPECT_TRUE(QFileInfo::exists(sibling + QStringLiteral("/keep")));
    EXPECT_TRUE(QFileInfo::exists(home));
}

TEST_F(DataResetsTest, AfterExitCleanupKeepsNamedChildren) {
    const QString folder = path(QStringLiteral("it's data"));
    makeFile(folder + QStringLiteral("/Models/m.gguf"));
    makeFile(folder + QStringLiteral("/cache.sqlite"));
    QList<ResetFilesystemTarget> targets = {
        {folder, QStringLiteral("app support directory"), ResetFilesystemCleanupMode::deleteContents({QStringLiteral("Models")})}};
    QProcess shell;
    // The largest 32-bit signed value lies above any process id Linux hands out, so the script
    // finds no process to wait for and cleans at once.
    shell.start(QStringLiteral("/bin/sh"), postTerminationCleanupArguments(2147483647, targets));
    ASSERT_TRUE(shell.waitForFinished(5000));
    EXPECT_EQ(shell.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/Models/m.gguf")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/cache.sqlite")));
}
