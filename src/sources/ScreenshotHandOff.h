#pragma once

#include "core/CancellationToken.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSourceSet.h"
#include "sources/DesktopScreenshotScanner.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace glimmerdeck::library {
class LibraryMaintenanceService;
class SQLiteCacheService;
}

namespace glimmerdeck::sources {

class ScreenshotLibrary;

// The road from the library list to processing, with or without a window: file screenshots newly in
// the list and unknown to the work ledger go to the state machine as one assetsDetected event; Photos
// items reach it through the Photos import. Also the start-up reconciliation, which removes the cached
// rows of files the saved folders no longer hold. Owned by the library; main thread only.
class ScreenshotHandOff final : public QObject {
    Q_OBJECT

public:
    // Lists a saved folder for the start-up reconciliation (recursive, no cutoff), off the main thread.
    using FolderListing = std::function<QCoro::Task<DesktopScreenshotScanner::ScanResult>(QUrl folder,
                                                                                         CancellationToken token)>;
    struct Dependencies {
        // Without both, no reconciliation runs.
        std::shared_ptr<library::SQLiteCacheService> cache;
        std::shared_ptr<library::LibraryMaintenanceService> maintenance;
        // None: the folder scanner on the thread pool.
        FolderListing listFolder;
    };

    ScreenshotHandOff(ScreenshotLibrary& library, Dependencies dependencies);
    ~ScreenshotHandOff() override;

    // Once: follows the library list. A burst of changes costs one reaction, on a later turn, with the
    // list current then.
    void start();
    bool isStarted() const { return m_isStarted; }

    // The list as the last asset change handling saw it.
    const library::ScreenshotSourceSet& handedOffAssets() const { return m_handedOffAssets; }
    // Sends the file screenshots inserted since the last call and unknown to the work ledger to the
    // state machine as one assetsDetected event.
    void handleAssetsChange(library::ScreenshotSourceSet assets);
    // After the launch load: hands the list already in memory to asset change handling.
    void bootstrapInMemoryAssets();

    // Start-up reconciliation (ScreenshotHandOffReconciliation.cpp); a newer start cancels the running one.
    void startStartupFolderReconciliation();
    void cancelStartupFolderReconciliation();
    const std::shared_ptr<TaskHandle>& startupFolderReconciliationTask() const {
        return m_startupFolderReconciliationTask;
    }

Q_SIGNALS:
    void handedOffAssetsChanged();

private:
    // The reaction to a change of the library list.
    void libraryAssetsDidChange();
    // Removes the cached rows under each readable folder whose file the folder no longer holds.
    static QCoro::Task<> reconcileStartupFolders(QList<QUrl> folders, std::shared_ptr<library::SQLiteCacheService> cache,
                                                 std::shared_ptr<library::LibraryMaintenanceService> maintenance,
                                                 FolderListing listFolder, CancellationToken token);

    ScreenshotLibrary& m_library;
    const Dependencies m_dependencies;
    library::ScreenshotSourceSet m_handedOffAssets;
    bool m_isStarted = false;
    // A change of the library list is waiting for its reaction: later changes join it.
    bool m_isAssetsReactionScheduled = false;
    std::shared_ptr<TaskHandle> m_startupFolderReconciliationTask;
    quint64 m_startupFolderReconciliationGeneration = 0;
};

} // namespace glimmerdeck::sources
