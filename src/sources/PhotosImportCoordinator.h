#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/Settings.h"
#include "core/TaskHandle.h"
#include "library/ScreenshotSourceSet.h"
#include "platform/photos/PhotoAssetProvider.h"
#include "platform/photos/PhotoLibraryChangeObserver.h"
#include "processing/ScreenshotAssetSet.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace glimmerdeck::processing {
class ScreenshotStateMachine;
struct ScreenshotWorkLedger;
}

namespace glimmerdeck::sources {

// Stands between the Photos side of the screenshot library and the processing state machine: the
// Photos library's change callback, the handles of the library's Photos tasks, routing of Photos
// batches (holding back possible re-keyed screenshots for validation by content) and fetch pacing.
// Main thread, except the change callback.
//
// A possible rekey is a Photos screenshot that may be one already processed, back under a new local
// identifier: it shares its metadata fingerprint (PhotosAsset::revisionToken) with another routed
// screenshot or with one the work ledger knows. Such screenshots go to the processing runner's
// preflight in chunks, which moves the stored results of those it recognises by content; only the
// rest are processed. From queueing until their chunk is validated (or the validation is withdrawn)
// they are reserved in the remembered state machine's work ledger, in pendingOrProcessingIDs and
// pendingAssets, so that the machine neither admits them again nor counts its work settled.
//
// The library owns the coordinator and outlives it. Its deferred work holds the coordinator weakly
// and ends without effect once the coordinator is gone.
class PhotosImportCoordinator final : public QObject, public platform::PhotoLibraryChangeObserver {
    Q_OBJECT

public:
    // What the coordinator asks of the library that owns it, on the main thread.
    struct Library {
        // Applies the latest change of the Photos library.
        std::function<void()> handlePhotosLibraryChange;
        std::function<QPointer<processing::ScreenshotStateMachine>()> stateMachine;
        std::function<bool()> isPhotosLibraryEnabled;
    };
    struct Dependencies {
        // Where "PhotosLibraryEnabled" is read; without settings Photos import reads as off.
        std::shared_ptr<Settings> settings;
        // Paces the fetch.
        std::shared_ptr<Clock> clock = Clock::system();
        // The Photos library the owner registers the coordinator with for change calls, if any.
        std::shared_ptr<platform::PhotoAssetProvider> changeObserver;
    };

    static constexpr std::size_t validationChunkSize = 12;
    // The fetch waits while the state machine's backlog (pending screenshots plus reserved ids) is
    // above this, looking again every headroomPollInterval.
    static constexpr std::size_t maxProcessingBacklog = 23;
    static constexpr std::chrono::milliseconds headroomPollInterval{200};

    PhotosImportCoordinator(Library library, Dependencies dependencies);
    // Unregisters from the change observer and cancels all six tasks.
    ~PhotosImportCoordinator() override;

    const std::shared_ptr<platform::PhotoAssetProvider> changeObserver;

    // Read and written by the library: its Photos tasks, the fetch session (advanced for every new
    // fetch and whenever the running one is invalidated; work tagged with an older value is stale)
    // and whether it has registered the coordinator with the change observer.
    std::shared_ptr<TaskHandle> cleanupTask; // the clean-up after Photos import was turned off
    std::shared_ptr<TaskHandle> fetchTask;
    std::shared_ptr<TaskHandle> totalCountTask;
    std::shared_ptr<TaskHandle> observationTask;
    std::shared_ptr<TaskHandle> deletionCleanupTask;
    quint64 fetchSessionID = 0;
    bool isObserving = false;

    // Any thread: has the library apply the change on the main thread.
    void photoLibraryDidChange() override;

    // Hands the batch to the state machine (`stateMachine`, else the library's): drops what the
    // ledger knows as processed, holds back possible rekeys for validation and sends the rest as
    // iCloudBatchDetected. Returns how many screenshots were routed or held back.
    int routeAssetsToStateMachine(const library::ScreenshotSourceSet& assets, int batchNumber,
                                  QPointer<processing::ScreenshotStateMachine> stateMachine, const QString& context);
    // Waits while the state machine's backlog is above maxProcessingBacklog and the fetch session is
    // current. True when the caller may go on fetching: the session is still current.
    QCoro::Task<bool> waitForProcessingHeadroom(QPointer<processing::ScreenshotStateMachine> stateMachine,
                                                quint64 fetchSessionID, CancellationToken token = {});
    // The id is the current fetch session and Photos import is on in the library and the settings
    // (the caller adds its own task's cancellation).
    bool isFetchSessionCurrent(quint64 fetchSessionID) const;
    // Withdraws every queued and running validation with its reservations.
    void cancelFingerprintValidation();
    // Cancels and clears every task slot, withdraws validation and forgets the routed fingerprints.
    void cancelAllWork();
    // Photos import turned off: the same for the fetch, the change application and the deletion
    // clean-up; the clean-up and the library count keep running.
    void stopFetchingAndObserving();

    // The running validation loop, if any.
    const std::shared_ptr<TaskHandle>& fingerprintValidationTask() const { return m_fingerprintValidationTask; }

private:
    struct FingerprintValidationRequest {
        processing::ScreenshotAssetSet assets;
        int batchNumber = 0;
        QString context; // prefix of its log lines
    };

    // Also records the screenshot's id under its fingerprint.
    bool isPossibleRekey(const library::ScreenshotSource& asset, const processing::ScreenshotWorkLedger& ledger);
    void queueForValidation(const processing::ScreenshotAssetSet& possibleRekeys, int batchNumber,
                            processing::ScreenshotStateMachine& stateMachine, const QString& context);
    void startValidationLoop();
    static QCoro::Task<> runValidationLoop(QPointer<PhotosImportCoordinator> self, std::uint64_t loopID,
                                           CancellationToken token);
    static QCoro::Task<> validate(QPointer<processing::ScreenshotStateMachine> stateMachine,
                                  std::shared_ptr<Settings> settings, FingerprintValidationRequest request,
                                  CancellationToken token);
    static bool isPhotosLibraryEnabledSetting(const Settings* settings);

    const Library m_library;
    const std::shared_ptr<Settings> m_settings;
    const std::shared_ptr<Clock> m_clock;
    // The machine whose ledger holds the reservations of the requests below.
    QPointer<processing::ScreenshotStateMachine> m_fingerprintValidationStateMachine;
    std::deque<FingerprintValidationRequest> m_fingerprintValidationRequests; // oldest first
    QSet<QString> m_activeFingerprintValidationAssetIDs;
    // Every Photos screenshot routed since the record was last emptied, by metadata fingerprint.
    QHash<QString, QSet<QString>> m_routedAssetIDsByMetadataFingerprint;
    std::shared_ptr<TaskHandle> m_fingerprintValidationTask;
    // Of the loop started last: a loop ending after a withdrawal leaves a newer loop's handle alone.
    std::uint64_t m_validationLoopID = 0;
};

} // namespace glimmerdeck::sources
