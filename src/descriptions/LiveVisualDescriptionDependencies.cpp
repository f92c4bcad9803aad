/*
 * Assembles the callbacks through which the description service reaches the rest of the
 * application. Calls to the OCR, SigLIP and model-file services that run later hop to the main
 * thread through one helper, while semantic search is called directly. Before a worker run the
 * residency callback walks a policy's list of models and has them released one after another. The
 * callbacks hold plain pointers to the long-lived services and shared or copied values for the
 * rest. The settings fingerprint is computed once, while the set is being built.
 */
#include "descriptions/LiveVisualDescriptionDependencies.h"

#include "analysis/OCRService.h"
#include "analysis/SigLIP2EmbeddingService.h"
#include "core/AsyncKit.h"
#include "core/NotificationCenter.h"
#include "core/VisualWorkerWorkspace.h"
#include "descriptions/LowOCRVisualModelArtifacts.h"
#include "descriptions/VisualDescriptionAcceptance.h"
#include "descriptions/VisualDescriptionRecordStore.h"
#include "descriptions/VisualWorkerProcess.h"
#include "descriptions/WriteWorkerRequest.h"
#include "library/AppNotifications.h"
#include "library/ImageLoadingContext.h"
#include "vectors/ModelResidencyPolicy.h"
#include "vectors/SemanticSearchService.h"

namespace glimmerdeck::descriptions {

using library::ScreenshotSource;

namespace {

const QString residencyReason = QStringLiteral("visual-description worker");

template <typename F> auto onMain(F fn) { return runOn(Executor::mainThread(), std::move(fn)); }

// Takes the policy's targets in their order and awaits each release before starting the next, so
// the listed releases have ended when this task completes normally. A new target needs its own
// case here, since an unmatched value would pass through the switch without releasing anything.
QCoro::Task<> releaseForWorker(SemanticSearchService& semanticSearch, SigLIP2EmbeddingService& siglip,
                               CancellationToken token) {
    for (const ModelResidencyPolicy::ReleaseTarget target : ModelResidencyPolicy::visualDescriptionWorkerTargets()) {
        switch (target) {
        case ModelResidencyPolicy::ReleaseTarget::qwen: {
            // Unlike the two SigLIP releases, this one is not handed the token, so a cancellation
            // during it is noticed at the earliest by what follows.
            auto releasing = ModelResidencyPolicy::releaseTextEmbeddingRuntime(semanticSearch, residencyReason);
            co_await std::move(releasing);
            break;
        }
        case ModelResidencyPolicy::ReleaseTarget::siglipImageEncoder: {
            auto releasing = onMain([&siglip, token] { return siglip.releaseImageEncoder(residencyReason, token); });
            co_await std::move(releasing);
            break;
        }
        case ModelResidencyPolicy::ReleaseTarget::allSigLIPRuntimes: {
            auto releasing = onMain([&siglip, token] { return siglip.releaseAllModels(residencyReason, token); });
            co_await std::move(releasing);
            break;
        }
        }
    }
}

} // namespace

std::shared_ptr<const VisualSettingsFingerprint> makeVisualSettingsFingerprint(const QString& artifactSignature) {
    // The fields are filled by position, and the two prompts are both strings: swapped, they would
    // still compile but describe different settings.
    return std::make_shared<const VisualSettingsFingerprint>(VisualSettingsFingerprint::Inputs{
        artifactSignature,
        QString::fromUtf8(VisualWorkerRequestValues::systemPrompt),
        QString::fromUtf8(VisualWorkerRequestValues::itemPrompt),
        acceptancePolicySignature(),
    });
}

// The callbacks capture pointers and copies taken from the argument, never the argument itself, so
// the struct may be a temporary. The services behind its references must live on.
LowOCRVisualDescriptionDependencies makeLiveVisualDescriptionDependencies(const LiveVisualDescriptionServices& services) {
    LowOCRVisualDescriptionDependencies deps;
    useCacheStoreForRecords(deps, services.cache);
    OCRService* const ocr = &services.ocr;
    SemanticSearchService* const semanticSearch = &services.semanticSearch;
    SigLIP2EmbeddingService* const siglip = &services.siglip;
    const std::shared_ptr<LowOCRVisualModelArtifacts> artifacts = services.artifacts;

    // The id is copied into the inner function because that runs later, on the main thread, when
    // the caller's argument may be gone.
    deps.cachedOCR = [ocr](QString assetId) { return onMain([ocr, assetId] { return ocr->cachedText(assetId); }); };
    deps.loadImage = [](ScreenshotSource source, int maxPixelSize) -> QCoro::Task<std::optional<QImage>> {
        auto loading = source.loadThumbnailImage(library::ImageLoadingContext::shared(), maxPixelSize);
        const library::ImageLoadResult loaded = co_await std::move(loading);
        // A failed load becomes an empty optional, not an exception, so the caller has to test the
        // result.
        if (!loaded.isSuccess()) co_return std::nullopt;
        co_return loaded.image();
    };
    deps.artifactsAreInstalled = [artifacts] { return onMain([artifacts] { return artifacts->artifactsAreInstalled(); }); };
    // The resolution is shared with model provisioning: it is stopped through cancelArtifactResolution only.
    deps.resolveArtifacts = [artifacts](CancellationToken) -> QCoro::Task<LowOCRVisualModelArtifactPaths> {
        // The capture is used before the first suspension and not after it: a coroutine lambda's
        // captures live in the closure, not in the coroutine's own frame.
        auto resolving = onMain([artifacts] { return artifacts->resolveArtifacts(); });
        const LowOCRVisualModelArtifacts::Locations locations = co_await std::move(resolving);
        co_return LowOCRVisualModelArtifactPaths{locations.model, locations.projector};
    };
    deps.cancelArtifactResolution = [artifacts] { return onMain([artifacts] { return artifacts->cancelResolution(); }); };
    // The worker's path is looked up once, here, and not again for later runs.
    deps.workerExecution = VisualWorkerExecution::live(VisualWorkerProcess::bundledExecutablePath());
    deps.prepareModelResidency = [semanticSearch, siglip](CancellationToken token) {
        return releaseForWorker(*semanticSearch, *siglip, std::move(token));
    };
    deps.clock = services.clock;
    // Supplies just a path; the batch creates the folder there and removes it afterwards.
    deps.makeWorkspaceURL = [paths = services.paths] { return VisualWorkerWorkspace::makeWorkspacePath(paths); };
    deps.postMetadataInvalidation = [](QStringList assetIds) {
        // An empty list changes nothing, so observers are not woken for it.
        if (assetIds.isEmpty()) return;
        NotificationCenter::defaultCenter().post(library::AppNotification::searchMetadataDidChange,
                                                 {{library::AppNotificationKey::assetIds, assetIds}});
    };
    deps.refreshEmbedding = [semanticSearch](QString assetId, CancellationToken token) {
        return semanticSearch->refreshEmbedding(std::move(assetId), std::move(token));
    };
    deps.reportSearchImprovementStatus = [](bool hasPendingWork) {
        library::postSearchImprovementStatusDidChange(hasPendingWork);
    };
    deps.reportSearchIndexImprovement = [] {
        NotificationCenter::defaultCenter().post(library::AppNotification::searchIndexDidImprove);
    };
    // Called directly rather than through onMain, so this function has to run on the main thread,
    // where the model-file store belongs.
    deps.settings = makeVisualSettingsFingerprint(artifacts->artifactSignature());
    return deps;
}

} // namespace glimmerdeck::descriptions
