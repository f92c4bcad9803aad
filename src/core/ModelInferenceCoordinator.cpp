#include "core/ModelInferenceCoordinator.h"

#include "core/GlimmerdeckError.h"

namespace glimmerdeck {

QString ModelInferenceCoordinator::rawValue(Workload workload) {
    switch (workload) {
    case Workload::textEmbedding: return QStringLiteral("Qwen text embedding");
    case Workload::visualEmbedding: return QStringLiteral("SigLIP visual embedding");
    }
    return {};
}

std::optional<ModelInferenceCoordinator::Workload> ModelInferenceCoordinator::workloadFromRawValue(const QString& raw) {
    for (Workload workload : {Workload::textEmbedding, Workload::visualEmbedding}) {
        if (raw == rawValue(workload)) return workload;
    }
    return std::nullopt;
}

ModelInferenceCoordinator& ModelInferenceCoordinator::shared() {
    static auto* instance = new ModelInferenceCoordinator(); // never destroyed: holders may outlive statics
    return *instance;
}

QCoro::Task<ModelInferenceCoordinator::Permit> ModelInferenceCoordinator::acquire(Workload workload, bool priority,
                                                                                  CancellationToken token) {
    if (priority) {
        co_await m_semaphore.waitPriority(token);
    } else {
        co_await m_semaphore.wait(token);
    }
    if (token.isCancelled()) {
        m_semaphore.signal();
        throw CancellationError();
    }
    {
        std::lock_guard lock(m_mutex);
        m_activeWorkload = workload;
    }
    co_return Permit(this, workload);
}

void ModelInferenceCoordinator::release(Workload workload) noexcept {
    {
        std::lock_guard lock(m_mutex);
        // Only a permit's holder gets here, so the active workload is always its own.
        Q_ASSERT(m_activeWorkload == workload);
        (void)workload;
        m_activeWorkload.reset();
    }
    m_semaphore.signal();
}

std::optional<ModelInferenceCoordinator::Workload> ModelInferenceCoordinator::activeWorkload() const {
    std::lock_guard lock(m_mutex);
    return m_activeWorkload;
}

ModelInferenceCoordinator::Permit::Permit(Permit&& other) noexcept
    : m_coordinator(std::exchange(other.m_coordinator, nullptr)), m_workload(other.m_workload) {}

ModelInferenceCoordinator::Permit& ModelInferenceCoordinator::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        release();
        m_coordinator = std::exchange(other.m_coordinator, nullptr);
        m_workload = other.m_workload;
    }
    return *this;
}

ModelInferenceCoordinator::Permit::~Permit() { release(); }

void ModelInferenceCoordinator::Permit::release() noexcept {
    if (auto* coordinator = std::exchange(m_coordinator, nullptr)) coordinator->release(m_workload);
}

} // namespace glimmerdeck
