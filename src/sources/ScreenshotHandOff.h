#pragma once

#include "core/CancellationToken.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSourceSet.h"
#include "processing/ScreenshotAssetSet.h"
#include "sources/DesktopScreenshotScanner.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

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
    // state machine as one assetsDetected event, on the main thread at once.
    void handleAssetsChange(library::ScreenshotSourceSet assets);
    // After the launch load: hands the list already in memory to asset change handling, after the
    // hand-offs running; returns when it is handed off.
    QCoro::Task<> bootstrapInMemoryAssets();

    // Start-up reconciliation (ScreenshotHandOffReconciliation.cpp); a newer start cancels the running one.
    void startStartupFolderReconciliation();
    void cancelStartupFolderReconciliation();
    const std::shared_ptr<TaskHandle>& startupFolderReconciliationTask() const {
        return m_startupFolderReconciliationTask;
    }

Q_SIGNALS:
    void handedOffAssetsChanged();

private:
    // The ledger's sets that keep a screenshot from being sent, as copies.
    struct KnownIDs {
        QSet<QString> processed;
        QSet<QString> knownEmbedding;
        QSet<QString> pendingOrProcessing;
        bool contains(const QString& id) const;
        bool operator==(const KnownIDs&) const = default;
    };
    // What handing a list off does: its inserted screenshots, the file screenshots among them unknown
    // to the ledger (none without a state machine) and whether the list differs from the one before.
    struct Handling {
        std::size_t insertedCount = 0;
        std::size_t insertedFileCount = 0;
        processing::ScreenshotAssetSet unprocessed;
        bool changed = false;
    };
    std::optional<KnownIDs> knownIDs() const;
    // Pure, for the pool.
    static Handling handlingOf(const library::ScreenshotSourceSet& assets, const library::ScreenshotSourceSet& handedOff,
                               const std::optional<KnownIDs>& known);
    void publish(library::ScreenshotSourceSet assets, Handling handling);

    // The reaction to a change of the library list.
    void libraryAssetsDidChange();
    // Hands the list off once the running hand-offs ended, its pass made on the pool.
    std::shared_ptr<TaskHandle> handOffFollowingRunning(library::ScreenshotSourceSet assets);
    static QCoro::Task<> handOffOffMainThread(QPointer<ScreenshotHandOff> self, library::ScreenshotSourceSet assets,
                                              std::shared_ptr<TaskHandle> previous);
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
    // The latest hand-off made on the pool; each follows the one before.
    std::shared_ptr<TaskHandle> m_handOffTask;
    std::shared_ptr<TaskHandle> m_startupFolderReconciliationTask;
    quint64 m_startupFolderReconciliationGeneration = 0;
};

} // namespace glimmerdeck::sources
