#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace glimmerdeck::app {

// What the shell stops, cancels or cleans up, as plain functions bound by the composition root, so
// that the shell holds none of those services itself. Members run wherever their caller runs unless
// marked main-thread.
struct AppShellModelLifecycle {
    std::function<void()> cancelActiveWork;                             // main thread, returns at once
    std::function<QCoro::Task<>()> cancelActiveWorkAndWait;             // main thread
    std::function<QCoro::Task<>()> cancelLowOCREnrichmentAndWait;
};

struct AppShellPhotosLifecycle {
    std::function<QCoro::Task<>()> trimDisplayCaches;
};

struct AppShellCaptureLifecycle {
    std::function<void(bool hasCompletedOnboarding)> configureGuard; // main thread
    std::function<void()> stopMonitoring;                             // main thread
};

struct AppShellMaintenanceActions {
    std::function<QCoro::Task<>(QString missingPath, QStringList remainingPaths)> cleanupMissingFolderCache;
    std::function<QCoro::Task<>(QSet<QString> removedIds)> cleanupRemovedAssetIDs;
    std::function<void()> applyFullDataResetUserDefaults;
    std::function<QCoro::Task<>()> performFullDataResetCleanup;
    std::function<QCoro::Task<>(std::function<QCoro::Task<>()> cleanup)> startFullDataReset;
    // The support logs and staged diagnostics archives, after the reset's last log line.
    std::function<QCoro::Task<>()> deleteSupportFiles;
};

struct AppShellDependencies {
    AppShellModelLifecycle models;
    AppShellPhotosLifecycle photos;
    AppShellCaptureLifecycle capture;
    AppShellMaintenanceActions maintenance;
};

} // namespace glimmerdeck::app
