/*
 * Serialises model work through a semaphore with one permit and records which workload holds it.
 * acquire() waits in the priority or the ordinary line, then notes the workload and wraps the
 * semaphore's permit in its own. The mutex guards only that note, so activeWorkload() can briefly
 * return nothing while the permit is already taken.
 */
#include "core/ModelInferenceCoordinator.h"

#include "core/Assert.h"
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
        // Compares with rawValue() itself, so the texts live in one place; a new workload must
        // also join the list above.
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
    auto acquiring = priority ? m_semaphore.acquirePriority(token) : m_semaphore.acquire(token);
    AsyncSemaphore::Permit permit = co_await std::move(acquiring);
    token.throwIfCancelled(); // a permit that arrived after the cancellation goes straight back
    {
        // Noted only after the cancellation check, because an exception after this point would
        // leave a workload recorded with no Permit to clear it.
        std::lock_guard lock(m_mutex);
        m_activeWorkload = workload;
    }
    co_return Permit(this, std::move(permit), workload);
}

void ModelInferenceCoordinator::clearActiveWorkload(Workload workload) noexcept {
    std::lock_guard lock(m_mutex);
    // Only a permit's holder gets here, so the active workload is always its own.
    GLIMMERDECK_ASSERT(m_activeWorkload == workload);
    m_activeWorkload.reset();
}

std::optional<ModelInferenceCoordinator::Workload> ModelInferenceCoordinator::activeWorkload() const {
    std::lock_guard lock(m_mutex);
    return m_activeWorkload;
}

ModelInferenceCoordinator::Permit& ModelInferenceCoordinator::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        // Must come first: overwriting m_permit alone would leave the old workload recorded.
        release();
        m_coordinator = other.m_coordinator;
        m_permit = std::move(other.m_permit);
        m_workload = other.m_workload;
    }
    return *this;
}

void ModelInferenceCoordinator::Permit::release() noexcept {
    if (!m_permit.isHeld()) return;
    // Cleared before the permit goes back. In the other order, the next holder could record its
    // workload first and have it erased here.
    m_coordinator->clearActiveWorkload(m_workload);
    m_permit.release();
}

} // namespace glimmerdeck
