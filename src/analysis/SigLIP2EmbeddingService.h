#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/ModelInferenceCoordinator.h"
#include "kit/SigLIP2EmbeddingProcessor.h"

#include <QCoroTask>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck {

class NotificationCenter;

// The app's single gateway to the SigLIP 2 encoders: loads and releases them, admits every load,
// release and inference through the shared inference permit, remembers missing model files, and
// frees the image encoder after 600 s without image work.
//
// A serialised object: call it from the thread that created it (it resumes there after each wait).
// Operations that wait take a CancellationToken in place of task cancellation.
class SigLIP2EmbeddingService {
public:
    enum class ProcessorResolution { unresolved, resolvable };
    enum class Residency { unloaded, textResident, imageResident, textAndImageResident };

    struct Availability {
        bool unavailable = false;              // false: unchecked
        std::optional<SigLIP2Error> error;     // set while unavailable
        ProcessorResolution resolution = ProcessorResolution::unresolved;
    };

    struct ResidencyState {
        Availability availability;
        Residency residency = Residency::unloaded;
        bool idleUnloadPending = false;
    };

    struct Dependencies {
        std::function<std::shared_ptr<SigLIP2EmbeddingProcessing>()> processorFactory;
        std::function<bool()> hasResolvableModelsCheck;
        ModelInferenceCoordinator* inferenceCoordinator = nullptr;
        std::shared_ptr<Clock> clock;
        NotificationCenter* notificationCenter = nullptr;
    };

    static constexpr std::chrono::seconds idleUnloadDelay{600};

    // Missing dependencies take the process defaults (model files found by SigLIP2ModelSource,
    // the shared coordinator, the system clock, the default notification centre).
    SigLIP2EmbeddingService();
    explicit SigLIP2EmbeddingService(Dependencies dependencies);
    ~SigLIP2EmbeddingService();

    static SigLIP2EmbeddingService& shared();
    static std::shared_ptr<SigLIP2EmbeddingProcessing> makeDefaultProcessor();

    QCoro::Task<bool> ensureImageEncoderLoaded(bool priority, CancellationToken token = {});
    QCoro::Task<> loadModels(bool priority, CancellationToken token = {});
    QCoro::Task<> loadImageEncoder(bool priority, CancellationToken token = {});
    QCoro::Task<> loadTextEncoder(bool priority, CancellationToken token = {});
    QCoro::Task<std::vector<float>> embedImage(QImage image, bool priority, CancellationToken token = {});
    QCoro::Task<TileVectors> embedImageTiles(QImage image, CancellationToken token = {});
    QCoro::Task<std::vector<float>> embedText(QString text, CancellationToken token = {});
    QCoro::Task<> releaseAllModels(QString reason, CancellationToken token = {});
    QCoro::Task<> releaseImageEncoder(QString reason, CancellationToken token = {});

    bool refreshAvailability();
    void syncResidency();
    void markUnavailable(const SigLIP2Error& error);

    const ResidencyState& residencyState() const { return m_state; }
    uint64_t residencyGeneration() const { return m_generation; }

private:
    enum class Encoders { image, text, both };
    QCoro::Task<> load(Encoders which, bool priority, CancellationToken token);
    QCoro::Task<ModelInferenceCoordinator::Permit> admit(bool priority, CancellationToken token);
    // Runs one encoder call under the permit, loading that encoder first when it is not resident. A call
    // without priority is batch work: it gives the permit up to priority work that comes to wait for it
    // and runs again after it.
    template <typename T>
    QCoro::Task<T> runEncoder(Encoders encoder, bool priority, CancellationToken token,
                              std::function<QCoro::Task<T>(SigLIP2EmbeddingProcessing&, ModelComputation)> call);
    void entryCheck();
    bool isResident(Encoders which) const;
    void cancelIdleUnload();
    void rearmIdleUnload();
    void handleFailure(std::exception_ptr error, bool rearm);
    static QCoro::Task<> idleUnload(std::weak_ptr<bool> alive, SigLIP2EmbeddingService* service,
                                    std::shared_ptr<Clock> clock, CancellationToken token);

    std::shared_ptr<SigLIP2EmbeddingProcessing> m_processor;
    Dependencies m_deps;
    std::optional<QString> m_loggedUnavailableMessage;
    bool m_didLogTransientImageAvailabilityFailure = false;
    ResidencyState m_state;
    uint64_t m_generation = 0;
    std::unique_ptr<CancellationSource> m_idleUnload;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace glimmerdeck
