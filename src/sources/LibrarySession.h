#pragma once

#include "core/CancellationToken.h"
#include "core/LaunchTimingMarking.h"
#include "core/Settings.h"
#include "core/TaskHandle.h"
#include "library/ViewMode.h"
#include "sources/FolderImportCoordinator.h"
#include "sources/ProcessedAssetCataloging.h"
#include "sources/SavedFolderLaunchScan.h"
#include "sources/ScreenshotLibraryProviding.h"
#include "sources/StartupBrowsePreview.h"
#include "sources/StartupBrowseReading.h"
#include "sources/StartupPresentationSnapshot.h"
#include "sources/StartupPresentationStoring.h"

#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::processing {
class PersistentCustomAssetFailureRegistry;
class ScreenshotStateMachine;
}
namespace glimmerdeck {
class SemanticSearchService;
}

namespace glimmerdeck::sources {

class IngestionCoordinator;
class LibrarySearchEngine;
class ScreenshotLibrary;

// The library side of the app for the life of the process: starting the capture sources once, the
// launch load of the library (with its startup preview), the in-memory half of a destructive reset,
// the first step of quitting, and the library as the assistant reads it. Main thread only.
//
// A launch belongs to the state machine's reset token and the folder coordinator's lifetime
// generation captured at its start; once either changed, or the launching task was cancelled, every
// remaining step of that launch does nothing.
class LibrarySession final : public ScreenshotLibraryProviding {
public:
    struct Dependencies {
        std::shared_ptr<ProcessedAssetCataloging> processedAssets;
        std::shared_ptr<StartupBrowseReading> startupBrowse;             // none: no startup preview from the scan
        std::shared_ptr<StartupPresentationStoring> startupPresentation; // none: no saved presentation
        std::shared_ptr<processing::PersistentCustomAssetFailureRegistry> failureRegistry;
        std::shared_ptr<SemanticSearchService> semanticSearch;
        std::shared_ptr<LaunchTimingMarking> launchTiming; // none: phases are not marked
        std::shared_ptr<Settings> settings;
        // The launch's walk over the saved folders, off the main thread.
        FolderImportCoordinator::LaunchScanBody launchScan = scanSavedFolders;
        // Decodes a screenshot's gallery thumbnail into the shared cache, on the calling pool thread.
        // The preview's walk hands it its newest file before its page, so that the grid's first cell
        // has its image as the preview appears. None: the cells load it.
        std::function<void(const library::ScreenshotSource&)> warmThumbnail;
    };
    using PreviewHandler = std::function<void(StartupBrowsePreview)>;

    LibrarySession(ScreenshotLibrary& library, processing::ScreenshotStateMachine& stateMachine,
                   LibrarySearchEngine& searchEngine, IngestionCoordinator& ingestionCoordinator,
                   Dependencies dependencies);
    ~LibrarySession() override;
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    // Lifecycle (LibrarySession.cpp).
    // Once until a reset: starts the capture sources, then the library's hand-off of new screenshots
    // to processing, which runs whether or not a window is open.
    void startSourcesIfNeeded();
    // Once per launch: restores the saved folders, scans them while the state machine loads its
    // catalog, hands their screenshots to the library, then sends appLaunched and starts Photos.
    // `token` is the launching task's cancellation. Never fails.
    QCoro::Task<> launch(bool shouldLoadFolders, library::ViewMode viewMode, std::optional<QUrl> selectedFolder,
                         PreviewHandler onPreview, CancellationToken token = {});
    // Ahead of a launch with its preview, while the window is still being built: restores the saved
    // folders as the launch would, and begins the preview's walk of them on the pool. The launch's
    // preview takes that walk when it asks for the same folders, watchers and scope. Nothing when a
    // first page was saved before: the launch most likely shows that one instead.
    void prepareLaunchWalk(const library::ViewMode& viewMode, const std::optional<QUrl>& selectedFolder);
    void prepareForReset();
    void prepareForTermination();
    bool hasStartedSources() const { return m_hasStartedSources; }

    // The library and the state machine the session was built over, for the main window's model.
    ScreenshotLibrary& library() const { return m_library; }
    // None once the machine is gone.
    QPointer<processing::ScreenshotStateMachine> stateMachine() const { return m_stateMachine; }
    // What checks a previewed screenshot again before the window opens it; none without a preview reader.
    const std::shared_ptr<StartupBrowseReading>& startupBrowseReader() const { return m_dependencies.startupBrowse; }

    // Startup presentation (LibrarySessionPresentation.cpp).
    void schedulePresentationSave(library::ScreenshotSourceSet members, library::ViewMode viewMode,
                                  std::optional<QUrl> selectedFolder);
    const std::optional<quint64>& presentationEpoch() const { return m_presentationEpoch; }
    const std::optional<StartupPresentationSnapshot::Configuration>& presentationConfiguration() const {
        return m_presentationConfiguration;
    }
    bool presentationScanComplete() const { return m_presentationScanComplete; }

    // The library as the assistant reads it (LibrarySessionLibraryAccess.cpp).
    QCoro::Task<LibrarySnapshot> librarySnapshot() override;
    QCoro::Task<AssistantLibraryCoverage> coverage(library::ScreenshotSourceSet assets) override;
    QCoro::Task<library::ScreenshotSourceSet> visualMatches(QString query, int limit, Scope scope) override;
    QCoro::Task<QList<std::pair<library::ScreenshotSource, std::optional<float>>>>
    semanticSearch(QString query, int limit, Scope scope) override;
    QCoro::Task<QList<library::SearchResult>> lexicalSearch(QString query, Scope scope, int limit) override;
    QCoro::Task<QList<library::ScreenshotSource>> assetsWithIDs(QStringList ids) override;

    // The ids of the file screenshots processing gave up on for good (asked of the failure registry);
    // Photos screenshots are never asked.
    QCoro::Task<QSet<QString>> permanentlyFailedAssetIDs(library::ScreenshotSourceSet assets);

private:
    // The world a launch started in: its task's cancellation, the state machine's reset token and the
    // folder coordinator's lifetime generation.
    struct LaunchIdentity {
        CancellationToken token;
        QUuid resetToken;
        QUuid lifetimeGeneration;
    };
    // Not cancelled, and neither a reset nor stopped folder watching came since the launch started.
    bool isLaunchCurrent(const LaunchIdentity& launch) const;
    // The launch is current and the scan still describes the saved folders as they are.
    bool isScanUsable(const LaunchIdentity& launch, const SavedFolderLaunchScan& scan) const;
    // Restores the saved folders once; their watchers take no count, the launch scan counts them.
    void restoreSavedFolders();
    QCoro::Task<> loadCatalog();
    // Hands the scan's screenshots to the library (rescanning once when the saved folders changed).
    QCoro::Task<> applyLaunchScan(SavedFolderLaunchScan scan, LaunchIdentity launch);

    // Presentation steps of the launch (LibrarySessionPresentation.cpp).
    // Set-up at the start of a launch; starts the saved-presentation task when it can be shown.
    void beginPresentation(bool shouldLoadFolders, const library::ViewMode& viewMode,
                           const std::optional<QUrl>& selectedFolder, PreviewHandler onPreview);
    // Beside the launch scan: builds a preview from a walk of the folders for the first page alone,
    // unless the saved one was published.
    void startStartupBrowse(const QList<QUrl>& folders, const library::ViewMode& viewMode,
                            const std::optional<QUrl>& selectedFolder);
    // The walk prepared for these folders, watchers and scope, or one begun now under `token`.
    std::shared_ptr<SharedResult<SavedFolderLaunchScan>> takeLaunchWalk(const QList<QUrl>& folders,
                                                                        const QHash<QUrl, QUuid>& watcherGenerations,
                                                                        const std::optional<QUrl>& scopeFolder,
                                                                        const CancellationToken& token);
    // Once the catalog is loaded: the previews live no longer.
    void cancelStartupPreviews();
    // Whether the scan covered every saved folder completely and is still current.
    void completePresentationScan(const SavedFolderLaunchScan& scan, const QUuid& resetToken,
                                  const QUuid& lifetimeGeneration);

    void markLaunchPhase(LaunchPhase phase, std::optional<qint64> count = std::nullopt) const;

    ScreenshotLibrary& m_library;
    QPointer<processing::ScreenshotStateMachine> m_stateMachine;
    LibrarySearchEngine& m_searchEngine;
    IngestionCoordinator& m_ingestionCoordinator;
    Dependencies m_dependencies;
    bool m_hasStartedSources = false;
    std::optional<quint64> m_presentationEpoch;
    std::optional<StartupPresentationSnapshot::Configuration> m_presentationConfiguration;
    std::optional<QUuid> m_presentationReset;
    std::shared_ptr<TaskHandle> m_presentationSaveTask;
    bool m_presentationScanComplete = false;
    // The current launch's preview hand-over, its identity check and its two preview tasks. The check
    // is isPresentationCurrent without the asking task's cancellation, which each task adds itself.
    std::shared_ptr<StartupBrowsePublication> m_publication;
    std::function<bool()> m_isPresentationCurrent;
    std::shared_ptr<TaskHandle> m_savedPresentationTask;
    std::shared_ptr<TaskHandle> m_startupBrowseTask;
    // The preview's walk begun before the launch, until the launch takes it; cancelled once no
    // preview needs it.
    struct PreparedLaunchWalk {
        QList<QUrl> folders;
        QHash<QUrl, QUuid> watcherGenerations;
        std::optional<QUrl> scopeFolder;
        std::shared_ptr<SharedResult<SavedFolderLaunchScan>> result;
    };
    std::optional<PreparedLaunchWalk> m_preparedWalk;
    // What the preview's walk does with its newest files on its own thread.
    NewestFilesFound previewWalkFound() const;
    CancellationSource m_preparedWalkCancellation;
    // The preview tasks' bodies; they reach the session only while `alive` holds.
    static QCoro::Task<> runSavedPresentation(LibrarySession* self, std::weak_ptr<const int> alive,
                                              std::shared_ptr<StartupPresentationStoring> store,
                                              StartupPresentationSnapshot::Configuration wanted,
                                              std::function<bool()> isCurrent,
                                              std::shared_ptr<StartupBrowsePublication> publication,
                                              CancellationToken token);
    static QCoro::Task<> runStartupBrowse(LibrarySession* self, std::weak_ptr<const int> alive,
                                          std::shared_ptr<StartupBrowseReading> reader, QList<QUrl> folders,
                                          QHash<QUrl, QUuid> watcherGenerations, library::ViewMode viewMode,
                                          std::optional<QUrl> selectedFolder,
                                          std::shared_ptr<TaskHandle> savedPresentationTask,
                                          std::function<bool()> isCurrent,
                                          std::shared_ptr<StartupBrowsePublication> publication,
                                          CancellationToken token);
    friend class LibrarySessionPresentationTestAccess;
    // Guards tasks that outlive the session.
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace glimmerdeck::sources
