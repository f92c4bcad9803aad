#pragma once

#include "core/CancellationToken.h"
#include "core/AsyncSemaphore.h"

#include <QCoroTask>
#include <QString>

#include <mutex>
#include <optional>
#include <utility>

namespace glimmerdeck {

// The single permit every model inference waits on, so that no two models compute at once. Loading
// and releasing a model's runtime are wrapped the same way as one inference.
class ModelInferenceCoordinator {
public:
    enum class Workload { textEmbedding, visualEmbedding };

    static QString rawValue(Workload workload);
    static std::optional<Workload> workloadFromRawValue(const QString& raw);

    // Holds the permit until released or destroyed; move-only, so the permit goes back exactly once
    // and only a successful acquire can give one back.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept = default;
        Permit& operator=(Permit&& other) noexcept; // returns the permit held before
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit() { release(); }

        // Returns the permit now; later calls (and the destructor) do nothing.
        void release() noexcept;
        bool isHeld() const noexcept { return m_permit.isHeld(); }
        Workload workload() const noexcept { return m_workload; }

    private:
        friend class ModelInferenceCoordinator;
        Permit(ModelInferenceCoordinator* coordinator, AsyncSemaphore::Permit permit, Workload workload)
            : m_coordinator(coordinator), m_permit(std::move(permit)), m_workload(workload) {}

        ModelInferenceCoordinator* m_coordinator = nullptr;
        AsyncSemaphore::Permit m_permit;
        Workload m_workload = Workload::textEmbedding;
    };

    // The process-wide instance; lives until the process ends.
    static ModelInferenceCoordinator& shared();

    ModelInferenceCoordinator() = default;
    ModelInferenceCoordinator(const ModelInferenceCoordinator&) = delete;
    ModelInferenceCoordinator& operator=(const ModelInferenceCoordinator&) = delete;

    // Takes the permit for `workload`; `priority` selects the line that is served first. Throws only
    // CancellationError, and then holds no permit: a permit that arrives after `token` was cancelled
    // is handed straight on.
    QCoro::Task<Permit> acquire(Workload workload, bool priority, CancellationToken token = {});

    std::optional<Workload> activeWorkload() const;
    // True while a priority acquire waits: batch work holding the permit should give it up (any thread).
    bool priorityWaiting() const { return m_semaphore.priorityWaiterCount() > 0; }
    const AsyncSemaphore& semaphore() const { return m_semaphore; }

private:
    void clearActiveWorkload(Workload workload) noexcept;

    AsyncSemaphore m_semaphore{1};
    mutable std::mutex m_mutex;
    std::optional<Workload> m_activeWorkload;
};

} // namespace glimmerdeck
