/*
 * Adapts the description service and the model-file store to the interfaces that processing,
 * search and model provisioning call. The adapters hold shared pointers, so what they forward to
 * stays alive as long as they do. Two calls come in pairs joined by a token: the value from begin
 * goes back to end, and an acquired lease carries the function that releases it.
 */
#include "descriptions/LiveVisualDescriptionProviders.h"

#include "core/AsyncKit.h"
#include "descriptions/LowOCRVisualDescriptionService.h"
#include "descriptions/LowOCRVisualModelArtifacts.h"

namespace glimmerdeck::descriptions {

LiveCoreProcessingLifecycle::LiveCoreProcessingLifecycle(std::shared_ptr<LowOCRVisualDescriptionService> service)
    : m_service(std::move(service)) {}

QCoro::Task<std::int64_t> LiveCoreProcessingLifecycle::begin() {
    auto beginning = m_service->beginCoreProcessing();
    const quint64 generation = co_await std::move(beginning);
    // The cast and its reverse in end() cancel out even above the signed range: a generation of
    // 2^64 - 1 travels as -1 and comes back unchanged.
    co_return std::int64_t(generation);
}

QCoro::Task<> LiveCoreProcessingLifecycle::end(std::int64_t token, QList<library::ScreenshotSource> screenshots) {
    return m_service->endCoreProcessing(quint64(token), std::move(screenshots));
}

LiveInteractiveSearchLeaseProvider::LiveInteractiveSearchLeaseProvider(std::shared_ptr<LowOCRVisualDescriptionService> service)
    : m_service(std::move(service)) {}

QCoro::Task<search::SearchInteractiveLease> LiveInteractiveSearchLeaseProvider::acquire(CancellationToken token) {
    auto acquiring = m_service->acquireInteractiveSearchLease(std::move(token));
    const LowOCRVisualDescriptionService::InteractiveSearchLease lease = co_await std::move(acquiring);
    // The release function takes the service and token from the lease and captures nothing of this
    // provider, so it does not need the provider to exist any more.
    co_return search::SearchInteractiveLease{std::make_shared<search::SearchInteractiveLeaseState>(
        [service = lease.service, leaseToken = lease.token] { return service->releaseInteractiveSearchLease(leaseToken); })};
}

LiveLowOCRBackfillScheduler::LiveLowOCRBackfillScheduler(std::shared_ptr<LowOCRVisualDescriptionService> service)
    : m_service(std::move(service)) {}

QCoro::Task<> LiveLowOCRBackfillScheduler::requestBackfill(QList<library::ScreenshotSource> assets) {
    // Queued first and awaited, so that the drain finds the screenshots; if queuing throws, no
    // drain is scheduled.
    auto enqueueing = m_service->enqueue(std::move(assets));
    co_await std::move(enqueueing);
    auto scheduling = m_service->scheduleDrain(LowOCRVisualDescriptionService::drainDelaySeconds);
    co_await std::move(scheduling);
}

LiveVisualDescriptionSetup::LiveVisualDescriptionSetup(std::shared_ptr<LowOCRVisualModelArtifacts> artifacts,
                                                       std::shared_ptr<LowOCRVisualDescriptionService> service)
    : m_artifacts(std::move(artifacts)), m_service(std::move(service)) {}

QCoro::Task<> LiveVisualDescriptionSetup::prepareArtifacts(std::function<void(double)> progress) {
    // The store is copied into the function, which keeps it alive even if this object goes before
    // the main thread gets to it.
    auto resolving = runOn(Executor::mainThread(), [artifacts = m_artifacts, progress = std::move(progress)] {
        return artifacts->resolveArtifacts(progress);
    });
    co_await std::move(resolving);
}

QCoro::Task<> LiveVisualDescriptionSetup::cancelPreparation() {
    // Cancels the store's resolution as a whole, so a description batch waiting on the same store
    // is affected too.
    return runOn(Executor::mainThread(), [artifacts = m_artifacts] { return artifacts->cancelResolution(); });
}

QCoro::Task<> LiveVisualDescriptionSetup::resumeAfterArtifactsReady() { return m_service->resumeAfterArtifactsReady(); }

} // namespace glimmerdeck::descriptions
