/*
 * Creates and destroys the service, carries its public operations onto its own thread and decides
 * when a drain may start. A public operation that touches changing state passes through onService
 * to a function that runs there, so that state needs no lock; only the slot for the shared service
 * has a mutex. Background work is started through startTask and belongs to one task scope, which
 * shutDown cancels. Dependencies are checked before construction, and for the shared service they
 * must be installed before shared() can return one.
 */
#include "descriptions/LowOCRVisualDescriptionService.h"

#include "core/ActorThread.h"
#include "core/AppPaths.h"
#include "core/AsyncKit.h"
#include "core/VisualWorkerWorkspace.h"

#include <mutex>
#include <stdexcept>

namespace glimmerdeck::descriptions {

using library::ScreenshotSource;

namespace {

// The mutex guards both fields; shared() and setSharedDependencies hold it for their whole run.
struct SharedSlot {
    std::mutex mutex;
    std::optional<LowOCRVisualDescriptionDependencies> dependencies;
    std::shared_ptr<LowOCRVisualDescriptionService> service;
};

SharedSlot& sharedSlot() {
    // Never deleted, so the shared service it holds is not torn down during static destruction at
    // process exit, when other globals may already be gone.
    static auto* const slot = new SharedSlot; // lives for the whole process
    return *slot;
}

// Throws at the first missing entry, in the order below, so that a gap shows up at creation and
// not in the middle of a background task.
LowOCRVisualDescriptionDependencies checked(LowOCRVisualDescriptionDependencies deps) {
    const auto require = [](bool present, const char* name) {
        if (!present) throw std::invalid_argument(std::string("LowOCRVisualDescriptionService needs Dependencies::") + name);
    };
    require(bool(deps.loadRecord), "loadRecord");
    require(bool(deps.storeRecord), "storeRecord");
    require(bool(deps.removeRecord), "removeRecord");
    require(bool(deps.cachedOCR), "cachedOCR");
    require(bool(deps.loadImage), "loadImage");
    require(bool(deps.artifactsAreInstalled), "artifactsAreInstalled");
    require(bool(deps.resolveArtifacts), "resolveArtifacts");
    require(bool(deps.cancelArtifactResolution), "cancelArtifactResolution");
    require(bool(deps.prepareModelResidency), "prepareModelResidency");
    require(deps.clock != nullptr, "clock");
    require(bool(deps.makeWorkspaceURL), "makeWorkspaceURL");
    require(bool(deps.postMetadataInvalidation), "postMetadataInvalidation");
    require(bool(deps.refreshEmbedding), "refreshEmbedding");
    require(bool(deps.reportSearchImprovementStatus), "reportSearchImprovementStatus");
    require(bool(deps.reportSearchIndexImprovement), "reportSearchIndexImprovement");
    require(deps.settings != nullptr, "settings");
    return deps;
}

} // namespace

std::shared_ptr<LowOCRVisualDescriptionService> LowOCRVisualDescriptionService::create(Dependencies dependencies) {
    // The check has to finish before the constructor starts, which already dereferences the
    // settings pointer.
    auto* service = new LowOCRVisualDescriptionService(checked(std::move(dependencies)));
    // The last holder may be one of the service's own tasks; its thread cannot wait for itself, so the
    // service is then destroyed on the main thread.
    return std::shared_ptr<LowOCRVisualDescriptionService>(service, [](LowOCRVisualDescriptionService* released) {
        if (released->m_thread->executor().isCurrent()) Executor::mainThread().post([released] { delete released; });
        else delete released;
    });
}

std::shared_ptr<LowOCRVisualDescriptionService> LowOCRVisualDescriptionService::shared() {
    SharedSlot& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    // Creation happens under the lock, so two threads asking at the same moment get the same
    // service. If create throws, the slot stays empty and the next call tries again. Without
    // installed dependencies the answer is null.
    if (!slot.service && slot.dependencies) slot.service = create(*slot.dependencies);
    return slot.service;
}

void LowOCRVisualDescriptionService::setSharedDependencies(Dependencies dependencies) {
    SharedSlot& slot = sharedSlot();
    std::lock_guard lock(slot.mutex);
    slot.dependencies = std::move(dependencies);
}

// The hash is read from the member, since the parameter has been moved from by then. This relies
// on m_dependencies being declared before m_settingsHash in the class.
LowOCRVisualDescriptionService::LowOCRVisualDescriptionService(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)), m_settingsHash(m_dependencies.settings->settingsHash()),
      m_thread(std::make_unique<ActorThread>(QStringLiteral("LowOCRVisualDescriptionService"))) {
    // Workspaces of earlier runs: the worker deletes its own only when the app died first.
    try {
        // Runs on the thread that creates the service, before any of its tasks exist. An exception
        // from here must not prevent the creation.
        VisualWorkerWorkspace::removeStaleWorkerWorkspaces(AppPaths::fromEnvironment().privateTempDir(),
                                                           QDateTime::currentDateTimeUtc());
    } catch (const std::exception&) {
        // No private temporary folder: there is nothing to clear either.
    }
}

// Blocks until shutDown has run on the service's thread, so it must not itself run there; the
// deleter in create() sees to that. Afterwards the members go in reverse order, the task scope
// before the thread.
LowOCRVisualDescriptionService::~LowOCRVisualDescriptionService() {
    auto stopping = runOn(m_thread->executor(), [this] { shutDown(); });
    blockingWait(std::move(stopping));
}

// The callable may return a plain value or a task of its own, as acquireLeaseOnService does;
// either way the caller awaits the final result. The return type is deduced, so this definition
// must stand above its first use.
template <typename F> auto LowOCRVisualDescriptionService::onService(F fn) {
    return runOn(m_thread->executor(), std::move(fn));
}

void LowOCRVisualDescriptionService::shutDown() {
    // No task runs the service's code any more (each holds it while it does, so a drain and its worker
    // have ended); the sleeping ones wake cancelled, and tasks started from here on never run.
    m_tasks.cancel();
}

// Tasks have to be started here to belong to the scope; one started elsewhere would not be
// cancelled by shutDown.
std::shared_ptr<TaskHandle> LowOCRVisualDescriptionService::startTask(TaskHandle::Body body) {
    return TaskHandle::spawn(m_tasks, std::move(body));
}

LowOCRVisualDescriptionService::TaskOwnership
LowOCRVisualDescriptionService::startOwnedTask(std::function<QCoro::Task<>(CancellationToken, QUuid)> body) {
    // The same token goes to the body and into the returned ownership. When the body reports back,
    // the two are compared, and they differ if another task has taken its place.
    const QUuid token = QUuid::createUuid();
    auto task = startTask([body = std::move(body), token](CancellationToken cancellation) {
        return body(std::move(cancellation), token);
    });
    return TaskOwnership{std::move(task), token};
}

// Does not wait for the task to end. Clearing the ownership at once makes a late report fail
// isOwnedBy, whatever the task still does. An idle ownership may be passed.
void LowOCRVisualDescriptionService::cancelAndClear(TaskOwnership& ownership) {
    if (ownership.task) ownership.task->cancel();
    ownership = {};
}

// --- Public operations: each runs on the service's thread. ---

QCoro::Task<> LowOCRVisualDescriptionService::enqueue(QList<ScreenshotSource> sources) {
    // The arguments move into the callable, because it runs on another thread and must not refer
    // to the caller's objects.
    return onService([this, sources = std::move(sources)] { enqueueOnService(sources); });
}

QCoro::Task<> LowOCRVisualDescriptionService::scheduleDrain(double delaySeconds) {
    return onService([this, delaySeconds] { scheduleDrainOnService(delaySeconds); });
}

QCoro::Task<> LowOCRVisualDescriptionService::noteAssetRevision(QString assetId) {
    return onService([this, assetId = std::move(assetId)] { noteAssetRevisionOnService(assetId); });
}

// Needs no change of thread, as the hash is constant after construction.
QString LowOCRVisualDescriptionService::settingsDigest() const { return m_settingsHash; }

QCoro::Task<LowOCRVisualDescriptionService::InteractiveSearchLease>
LowOCRVisualDescriptionService::acquireInteractiveSearchLease(CancellationToken token) {
    return onService([this, token = std::move(token)] { return acquireLeaseOnService(token); });
}

QCoro::Task<> LowOCRVisualDescriptionService::releaseInteractiveSearchLease(QUuid token) {
    return onService([this, token] { releaseLeaseOnService(token); });
}

QCoro::Task<quint64> LowOCRVisualDescriptionService::beginCoreProcessing() {
    return onService([this] { return beginCoreProcessingOnService(); });
}

QCoro::Task<> LowOCRVisualDescriptionService::endCoreProcessing(quint64 generation, QList<ScreenshotSource> sources) {
    return onService([this, generation, sources = std::move(sources)] { endCoreProcessingOnService(generation, sources); });
}

QCoro::Task<> LowOCRVisualDescriptionService::resumeAfterArtifactsReady() {
    return onService([this] { resumeAfterArtifactsReadyOnService(); });
}

QCoro::Task<> LowOCRVisualDescriptionService::resumeAfterSuspension() {
    return onService([this] { resumeAfterSuspensionOnService(); });
}

QCoro::Task<> LowOCRVisualDescriptionService::stop(QString reason) {
    return onService([this, reason = std::move(reason)] { return stopOnService(reason); });
}

QCoro::Task<> LowOCRVisualDescriptionService::liftTemporarySuspension() {
    // Only lowers the flag. Core processing or a held lease still blocks the work, and no drain is
    // requested.
    return onService([this] { m_temporarilySuspended = false; });
}

QCoro::Task<bool> LowOCRVisualDescriptionService::startMetadataRefreshIfNeeded(bool force, double delaySeconds) {
    return onService([this, force, delaySeconds] { return startMetadataRefreshOnService(force, delaySeconds); });
}

QCoro::Task<> LowOCRVisualDescriptionService::cancelEnrichmentAndWait(bool clearQueue) {
    return onService([this, clearQueue] { return cancelEnrichmentOnService(clearQueue); });
}

QCoro::Task<> LowOCRVisualDescriptionService::handleRename(QString oldAssetId, ScreenshotSource newSource,
                                                           std::function<QCoro::Task<>()> rename) {
    return onService([this, oldAssetId = std::move(oldAssetId), newSource = std::move(newSource),
                      rename = std::move(rename)] { return handleRenameOnService(oldAssetId, newSource, rename); });
}

// --- State and scheduling ---

int LowOCRVisualDescriptionService::revisionOf(const QString& assetId) const { return m_assetRevisions.value(assetId, 0); }

// One reason is enough to block. With two leases held, releasing the first leaves a token in the
// set and the work stays blocked.
bool LowOCRVisualDescriptionService::workIsBlocked() const {
    return m_temporarilySuspended || m_coreProcessingCount != 0 || !m_interactiveSearchLeaseTokens.isEmpty();
}

void LowOCRVisualDescriptionService::enqueueOnService(const QList<ScreenshotSource>& sources) {
    m_queue.reserve(m_queue.size() + sources.size());
    for (const ScreenshotSource& source : sources) {
        const QString id = source.id();
        // A queued screenshot keeps its place and its first source.
        if (m_inFlightAssetIDs.contains(id) || m_renamingAssetIDs.contains(id)) continue;
        m_queue.pushBack(id, source);
    }
    updateSearchImprovementStatus();
}

// A request turned down by one of these tests is not remembered. Whoever ends the blocking state
// must ask again, as finishWorkerTimeoutPause does.
void LowOCRVisualDescriptionService::scheduleDrainOnService(double delaySeconds) {
    if (workIsBlocked()) return;
    // While artifacts are being resolved a drain is still worthwhile if queued screenshots have
    // yet to be reconciled with their cached records.
    if (m_artifactResolutionOwnership.isActive() && !hasUnreconciledQueuedAssets()) return;
    if (m_workerTimeoutBackoffOwnership.isActive()) return;
    // A drain already scheduled keeps its time: if one is due in 15 s, a call with a delay of 0
    // does not bring it forward.
    if (m_runPhase.kind != RunPhase::Kind::idle) return;
    if (m_refreshOwnership.isActive()) return;
    if (m_queue.isEmpty()) return;
    // This call may itself start a refresh, so it comes after the tests that could forbid work. If
    // one starts, it takes the turn and the queue waits.
    if (startMetadataRefreshOnService(false, 0)) return;

    if (delaySeconds <= 0) {
        drain();
        return;
    }
    // Neither the sleep nor the task keeps the service alive; if it is gone on waking, nothing is
    // drained.
    const std::weak_ptr<LowOCRVisualDescriptionService> weak = weak_from_this();
    auto task = startTask([weak, dependencies = m_dependencies, delaySeconds](CancellationToken token) -> QCoro::Task<> {
        try {
            auto sleeping = dependencies.sleep(delaySeconds, token);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;
        }
        // The sleep may have ended normally just before the cancellation, so the token is tested
        // as well as the exception.
        if (token.isCancelled()) co_return;
        if (const auto self = weak.lock()) self->drain();
    });
    // Keeping the task in the phase lets it be cancelled later, and makes the idle test above
    // refuse a second drain.
    m_runPhase = RunPhase::with(RunPhase::Kind::scheduled, std::move(task));
}

// Raising the number is what outdates work already under way: a result prepared at revision 0 no
// longer matches revision 1 and is dropped when it arrives. The screenshot is not queued again
// here.
void LowOCRVisualDescriptionService::noteAssetRevisionOnService(const QString& assetId) {
    m_assetRevisions.insert(assetId, revisionOf(assetId) + 1);
    m_queue.remove(assetId);
    m_cacheReconciledRevisions.remove(assetId);
    m_pendingRefreshes.remove(assetId);
    m_consecutiveRefreshFailures.remove(assetId);
    // The timer is set anew only if an entry was removed, since it may have been waiting for that
    // one.
    if (removeScheduledRetry(assetId)) {
        rescheduleTransientRetryTimer();
        updateSearchImprovementStatus();
    }
    updateSearchImprovementStatus();
}

// Tells whether an entry was there. The timer is left as it is, so a caller that gets true must
// call rescheduleTransientRetryTimer.
bool LowOCRVisualDescriptionService::removeScheduledRetry(const QString& assetId) {
    return m_scheduledTransientRetries.remove(assetId) > 0;
}

// A load error is turned into `failed` instead of being thrown, which keeps an unreadable record
// apart from an absent one. The id is taken by value because the coroutine may outlive the
// caller's string.
QCoro::Task<LowOCRVisualDescriptionService::RecordRead> LowOCRVisualDescriptionService::readRecord(QString assetId) {
    RecordRead read;
    try {
        auto loading = m_dependencies.loadRecord(std::move(assetId));
        read.record = co_await std::move(loading);
    } catch (...) {
        read.failed = true;
    }
    co_return read;
}

} // namespace glimmerdeck::descriptions
