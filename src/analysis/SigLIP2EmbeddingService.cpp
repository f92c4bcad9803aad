/*
 * Turns images and text into vectors with two encoders that are loaded on demand and dropped when
 * idle or on request. Loading, encoding and releasing happen under a permit from the inference
 * coordinator, obtained through admit. After each such step syncResidency copies what the
 * processor really holds into the state, which the other methods then consult. Failures pass
 * through handleFailure, which may mark the service unavailable until refreshAvailability finds
 * the models again. A generation counter lets a full release cancel loads that began before it,
 * and image-side work stops and restarts the idle countdown.
 */
#include "analysis/SigLIP2EmbeddingService.h"

#include "analysis/SigLIP2ModelSource.h"
#include "core/NotificationCenter.h"
#include "logging/AppLogger.h"
#include "logging/FileUtils.h"

#include <QDir>
#include <QElapsedTimer>

namespace glimmerdeck {

using Workload = ModelInferenceCoordinator::Workload;

namespace {
void logDebug(const QString& message) { AppLogger::debug(message, LoggingConfig::Category::searchIndexing); }
void logWarning(const QString& message) { AppLogger::warning(message, LoggingConfig::Category::searchIndexing); }
} // namespace

// A processor is built even when no artifacts resolve; its configuration then keeps its default
// paths. The paths are fixed at this point, which is why refreshAvailability builds a new
// processor once the models turn up.
std::shared_ptr<SigLIP2EmbeddingProcessing> SigLIP2EmbeddingService::makeDefaultProcessor() {
    SigLIP2EmbeddingProcessor::Configuration config;
    if (const auto artifacts = SigLIP2ModelSource::resolveArtifacts()) {
        config.imageModelURL = artifacts->imageEncoderURL;
        config.textModelURL = artifacts->textEncoderURL;
        config.siglipTokenizerDirectoryURL = artifacts->tokenizerDirectoryURL;
    }
    try {
        FileUtils::shared().ensureDirectoryExcludedFromBackup(
            QDir(FileUtils::shared().applicationSupportDirectory()).filePath(QStringLiteral("Models")));
    } catch (const std::exception&) {
        // The models folder is only made sure of; loading reports what is really missing.
    }
    return std::make_shared<SigLIP2EmbeddingProcessor>(config);
}

SigLIP2EmbeddingService::SigLIP2EmbeddingService() : SigLIP2EmbeddingService(Dependencies{}) {}

SigLIP2EmbeddingService::SigLIP2EmbeddingService(Dependencies deps) : m_deps(std::move(deps)) {
    // Empty dependencies are filled before anything uses them: the factory and the model check are
    // both called further down in this constructor.
    if (!m_deps.processorFactory) m_deps.processorFactory = &SigLIP2EmbeddingService::makeDefaultProcessor;
    if (!m_deps.hasResolvableModelsCheck)
        m_deps.hasResolvableModelsCheck = [] { return SigLIP2ModelSource::resolveArtifacts().has_value(); };
    if (!m_deps.inferenceCoordinator) m_deps.inferenceCoordinator = &ModelInferenceCoordinator::shared();
    if (!m_deps.clock) m_deps.clock = Clock::system();
    if (!m_deps.notificationCenter) m_deps.notificationCenter = &NotificationCenter::defaultCenter();
    m_processor = m_deps.processorFactory();
    m_state.availability.resolution =
        m_deps.hasResolvableModelsCheck() ? ProcessorResolution::resolvable : ProcessorResolution::unresolved;
    logDebug(QStringLiteral("Initialized with the SigLIP 2 visual encoder"));
}

// Clearing the flag stops an idle unload that has finished its sleep but not yet resumed;
// cancelling alone reaches only one that is still sleeping.
SigLIP2EmbeddingService::~SigLIP2EmbeddingService() {
    *m_alive = false;
    cancelIdleUnload();
}

SigLIP2EmbeddingService& SigLIP2EmbeddingService::shared() {
    static SigLIP2EmbeddingService* instance = new SigLIP2EmbeddingService(); // lives for the whole process
    return *instance;
}

// --- Availability and residency ---

bool SigLIP2EmbeddingService::refreshAvailability() {
    // The check runs on each call, so models that vanish are noticed even while the state still
    // says resolvable.
    if (!m_deps.hasResolvableModelsCheck()) {
        markUnavailable(SigLIP2Error::modelNotFound(QStringLiteral("SigLIP2ImageEncoder/SigLIP2TextEncoder/Tokenizer")));
        return false;
    }
    auto& a = m_state.availability;
    // Nothing has changed, so the current processor and its loaded encoders are kept. Past this
    // point the service was either marked unavailable or started without models, and the processor
    // is rebuilt.
    if (!a.unavailable && a.resolution == ProcessorResolution::resolvable) return true;
    a.unavailable = false;
    a.error.reset();
    // Forgetting the last message lets the same problem be logged again if the models go missing a
    // second time.
    m_loggedUnavailableMessage.reset();
    m_state.residency = Residency::unloaded;
    m_processor = m_deps.processorFactory(); // the old processor and its models are dropped
    a.resolution = ProcessorResolution::resolvable;
    syncResidency();
    return true;
}

// Only a missing model or tokenizer makes the service unavailable. Other errors count as passing
// and leave the state alone, so later calls simply try again. The warning is written once per
// distinct description, however often callers retry.
void SigLIP2EmbeddingService::markUnavailable(const SigLIP2Error& error) {
    if (error.kind() != SigLIP2Error::Kind::modelNotFound && error.kind() != SigLIP2Error::Kind::tokenizerNotAvailable)
        return;
    m_state.availability.unavailable = true;
    m_state.availability.error = error;
    const QString description = error.description();
    if (!m_loggedUnavailableMessage || *m_loggedUnavailableMessage != description) {
        m_loggedUnavailableMessage = description;
        logWarning(QStringLiteral("SigLIP 2 unavailable: ") + description);
    }
}

// The processor is the source of truth and the residency only a copy of it, so call this after
// anything that may load or release an encoder, including a step that failed halfway.
void SigLIP2EmbeddingService::syncResidency() {
    const bool text = m_processor->isTextModelLoaded(), image = m_processor->isImageModelLoaded();
    m_state.residency = text && image ? Residency::textAndImageResident
                        : text        ? Residency::textResident
                        : image       ? Residency::imageResident
                                      : Residency::unloaded;
}

bool SigLIP2EmbeddingService::isResident(Encoders which) const {
    const auto r = m_state.residency;
    switch (which) {
    case Encoders::image: return r == Residency::imageResident || r == Residency::textAndImageResident;
    case Encoders::text: return r == Residency::textResident || r == Residency::textAndImageResident;
    case Encoders::both: return r == Residency::textAndImageResident;
    }
    return false;
}

// Throws the remembered error only while the models still cannot be found. Once they resolve,
// calls get through even before refreshAvailability has cleared the mark.
void SigLIP2EmbeddingService::entryCheck() {
    if (m_state.availability.unavailable && !m_deps.hasResolvableModelsCheck() && m_state.availability.error)
        throw *m_state.availability.error;
}

// --- Admission and failures ---

QCoro::Task<ModelInferenceCoordinator::Permit> SigLIP2EmbeddingService::admit(bool priority, CancellationToken token) {
    auto acquiring = m_deps.inferenceCoordinator->acquire(Workload::visualEmbedding, priority, token);
    auto permit = co_await std::move(acquiring);
    // Cancellation can arrive between the grant and this point. The permit is given back at once,
    // so that cancelled work does not hold up the next in line.
    if (token.isCancelled()) {
        permit.release();
        throw CancellationError();
    }
    co_return permit;
}

// Shared ending for failed loads and encoder runs. It swallows the error after looking at it, so
// the caller must rethrow the original itself.
void SigLIP2EmbeddingService::handleFailure(std::exception_ptr error, bool rearm) {
    if (rearm) rearmIdleUnload();
    syncResidency();
    try {
        // An exception_ptr reveals its type only when rethrown; the catch-all below keeps other
        // errors from escaping.
        std::rethrow_exception(error);
    } catch (const SigLIP2Error& e) {
        markUnavailable(e);
    } catch (...) {
    }
}

// --- Idle unload ---

void SigLIP2EmbeddingService::cancelIdleUnload() {
    if (m_idleUnload) m_idleUnload->cancel();
    m_idleUnload.reset();
    m_state.idleUnloadPending = false;
}

// Restarts the countdown from zero, so at most one is pending. With no image encoder resident
// there is nothing to unload; a text encoder on its own is never dropped for being idle.
void SigLIP2EmbeddingService::rearmIdleUnload() {
    cancelIdleUnload();
    if (!isResident(Encoders::image)) return;
    m_idleUnload = std::make_unique<CancellationSource>();
    m_state.idleUnloadPending = true;
    // The task is not awaited. It gets a weak handle to the alive flag and its own share of the
    // clock, so sleeping needs nothing from the service object.
    idleUnload(m_alive, this, m_deps.clock, m_idleUnload->token()); // runs on by itself
}

// Static because the service may be destroyed during the sleep: the raw pointer may be used only
// after the alive flag has been checked.
QCoro::Task<> SigLIP2EmbeddingService::idleUnload(std::weak_ptr<bool> alive, SigLIP2EmbeddingService* service,
                                                 std::shared_ptr<Clock> clock, CancellationToken token) {
    try {
        auto sleeping = clock->sleep(idleUnloadDelay, token);
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
        co_return;
    }
    auto held = alive.lock();
    if (!held || !*held || token.isCancelled()) co_return;
    // The countdown is over, so its source and pending flag are cleared before the release starts.
    service->m_idleUnload.reset();
    service->m_state.idleUnloadPending = false;
    try {
        auto releasing = service->releaseImageEncoder(QStringLiteral("idle period"));
        co_await std::move(releasing);
    } catch (const std::exception&) {
        // A cancelled release leaves the encoder for the next image-side operation to re-arm.
    }
}

// --- Loads ---

QCoro::Task<> SigLIP2EmbeddingService::load(Encoders which, bool priority, CancellationToken token) {
    // Fast path that takes no permit when the wanted encoders are already in memory.
    if (isResident(which)) co_return;
    entryCheck();
    // Taken before the first await, so that a releaseAllModels during any later wait shows up as a
    // difference. For example, a load starts at generation 4 and a release raises it to 5: the
    // load sees 5, drops what it loaded and ends as cancelled.
    const uint64_t generation = m_generation;
    const bool imageSide = which != Encoders::text;
    // Without this the countdown could fire during the load and queue a release of the encoder
    // being loaded.
    if (imageSide) cancelIdleUnload();
    try {
        auto admitting = admit(priority, token);
        auto permit = co_await std::move(admitting);
        // Checked again because another load may have brought in the same encoders while this one
        // waited for its permit.
        if (!isResident(which)) {
            if (generation != m_generation) throw CancellationError();
            // A local share keeps this processor alive across the awaits even if
            // refreshAvailability replaces the member meanwhile.
            auto processor = m_processor;
            QElapsedTimer timer;
            timer.start();
            if (which != Encoders::text) {
                auto loading = processor->ensureImageModelLoaded();
                co_await std::move(loading);
            }
            if (which != Encoders::image) {
                auto loading = processor->ensureTextModelLoaded();
                co_await std::move(loading);
            }
            syncResidency();
            if (generation != m_generation) {
                // Every model was released while this load ran: it must not leave anything resident.
                processor->releaseAllModels();
                syncResidency();
                throw CancellationError();
            }
            const QString what = which == Encoders::both    ? QStringLiteral("models")
                                 : which == Encoders::image ? QStringLiteral("image encoder")
                                                            : QStringLiteral("text encoder");
            logDebug(QStringLiteral("[model-load] SigLIP 2 %1 loaded in %2ms").arg(what).arg(timer.elapsed()));
        }
        permit.release();
    } catch (...) {
        // A failed image-side load restarts the countdown that was stopped above, since an encoder
        // from earlier may still be resident.
        handleFailure(std::current_exception(), imageSide);
        throw;
    }
    if (imageSide) rearmIdleUnload();
}

QCoro::Task<> SigLIP2EmbeddingService::loadModels(bool priority, CancellationToken token) {
    auto loading = load(Encoders::both, priority, token);
    co_await std::move(loading);
}

QCoro::Task<> SigLIP2EmbeddingService::loadImageEncoder(bool priority, CancellationToken token) {
    auto loading = load(Encoders::image, priority, token);
    co_await std::move(loading);
}

QCoro::Task<> SigLIP2EmbeddingService::loadTextEncoder(bool priority, CancellationToken token) {
    auto loading = load(Encoders::text, priority, token);
    co_await std::move(loading);
}

// Reports failure as false instead of throwing, for callers that can carry on without the encoder.
// Cancellation is silent, missing models mark the service unavailable, and other failures are
// logged once until a load succeeds.
QCoro::Task<bool> SigLIP2EmbeddingService::ensureImageEncoderLoaded(bool priority, CancellationToken token) {
    if (!refreshAvailability()) co_return false;
    try {
        auto loading = load(Encoders::image, priority, token);
        co_await std::move(loading);
        m_didLogTransientImageAvailabilityFailure = false;
        co_return isResident(Encoders::image);
    } catch (const CancellationError&) {
        co_return false;
    } catch (const SigLIP2Error& e) {
        if (e.kind() == SigLIP2Error::Kind::modelNotFound || e.kind() == SigLIP2Error::Kind::tokenizerNotAvailable) {
            markUnavailable(e);
            co_return false;
        }
    } catch (const std::exception&) {
    }
    if (!m_didLogTransientImageAvailabilityFailure) {
        m_didLogTransientImageAvailabilityFailure = true;
        logWarning(QStringLiteral("SigLIP 2 image encoder load failed; visual indexing will retry"));
    }
    co_return false;
}

// --- Embeddings ---

template <typename T>
QCoro::Task<T> SigLIP2EmbeddingService::runEncoder(
    Encoders encoder, bool priority, CancellationToken token,
    std::function<QCoro::Task<T>(SigLIP2EmbeddingProcessing&, ModelComputation)> call) {
    const bool image = encoder == Encoders::image;
    ModelInferenceCoordinator* const coordinator = m_deps.inferenceCoordinator;
    // Priority work runs with a plain computation. Batch work carries a callback that tells it
    // whether priority work is waiting, so it can break off early.
    const ModelComputation computation =
        priority ? ModelComputation{} : ModelComputation::batch([coordinator] { return coordinator->priorityWaiting(); });
    T result;
    try {
        // Each turn takes a new permit, and looks up the processor and residency afresh, because
        // either may have changed while other work held the coordinator. An interrupted call
        // starts over from the beginning; other errors leave the loop.
        for (bool done = false; !done;) {
            auto admitting = admit(priority, token);
            auto permit = co_await std::move(admitting);
            auto processor = m_processor;
            if (!isResident(encoder)) {
                auto loading = image ? processor->ensureImageModelLoaded() : processor->ensureTextModelLoaded();
                co_await std::move(loading);
                syncResidency();
            }
            // The callable may run several times, so it must not use up what it captured; the
            // image lambdas below pass their image on without moving it.
            auto running = call(*processor, computation);
            try {
                result = co_await std::move(running);
                done = true;
            } catch (const inference::InferenceInterrupted&) {
                // The permit goes to the priority work waiting for it as this turn ends; then again.
            }
        }
    } catch (...) {
        handleFailure(std::current_exception(), image);
        throw;
    }
    co_return result;
}

QCoro::Task<std::vector<float>> SigLIP2EmbeddingService::embedImage(QImage image, bool priority, CancellationToken token) {
    // Comes before the countdown is stopped, so a refused call leaves a pending unload in place.
    entryCheck();
    cancelIdleUnload();
    auto running = runEncoder<std::vector<float>>(
        Encoders::image, priority, std::move(token),
        [image = std::move(image)](SigLIP2EmbeddingProcessing& processor, ModelComputation computation) {
            return processor.embedImage(image, std::move(computation));
        });
    auto vector = co_await std::move(running);
    // Reached only on success; after a failure runEncoder has already restarted the countdown
    // through handleFailure.
    rearmIdleUnload();
    co_return vector;
}

// Always runs as batch work, so it gives way to waiting priority work and may then repeat the
// whole image.
QCoro::Task<TileVectors> SigLIP2EmbeddingService::embedImageTiles(QImage image, CancellationToken token) {
    entryCheck();
    cancelIdleUnload();
    auto running = runEncoder<TileVectors>(
        Encoders::image, false, std::move(token),
        [image = std::move(image)](SigLIP2EmbeddingProcessing& processor, ModelComputation computation) {
            return processor.embedImageTiles(image, std::move(computation));
        });
    auto tiles = co_await std::move(running);
    rearmIdleUnload();
    co_return tiles;
}

// Always runs with priority, so the computation argument is ignored. The idle countdown is left
// alone because it concerns only the image encoder.
QCoro::Task<std::vector<float>> SigLIP2EmbeddingService::embedText(QString text, CancellationToken token) {
    entryCheck();
    auto running = runEncoder<std::vector<float>>(
        Encoders::text, true, std::move(token),
        [text = std::move(text)](SigLIP2EmbeddingProcessing& processor, ModelComputation) { return processor.embedText(text); });
    co_return co_await std::move(running);
}

// --- Releases ---

QCoro::Task<> SigLIP2EmbeddingService::releaseAllModels(QString reason, CancellationToken token) {
    cancelIdleUnload();
    // Raised before waiting for the permit: a load ahead in the queue must already see the new
    // number when it resumes.
    ++m_generation; // loads waiting or running now are dropped
    auto admitting = admit(true, token);
    auto permit = co_await std::move(admitting);
    // Read under the permit, so encoders loaded during the wait count too. The notification goes
    // out only if something was really resident.
    const Residency before = m_state.residency;
    m_processor->releaseAllModels();
    syncResidency();
    permit.release();
    logDebug(QStringLiteral("Released all SigLIP 2 models (%1)").arg(reason));
    if (before != Residency::unloaded) m_deps.notificationCenter->post(QStringLiteral("siglip2ModelsDidUnload"));
}

// Leaves the text encoder and the generation untouched, so loads still waiting go ahead
// afterwards, and no unload notification is posted.
QCoro::Task<> SigLIP2EmbeddingService::releaseImageEncoder(QString reason, CancellationToken token) {
    cancelIdleUnload();
    auto admitting = admit(true, token);
    auto permit = co_await std::move(admitting);
    const bool wasResident = isResident(Encoders::image);
    m_processor->releaseImageModel();
    syncResidency();
    permit.release();
    if (wasResident) logDebug(QStringLiteral("Released SigLIP 2 image encoder (%1)").arg(reason));
}

} // namespace glimmerdeck
