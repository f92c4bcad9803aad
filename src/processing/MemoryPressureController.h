#pragma once

#include "models/ModelWorkTask.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>

namespace glimmerdeck::processing {

// The state of the memory brake, and the one guarantee it gives about the work of braking: release
// and resume operations run strictly one after another in the order they were begun, without locks,
// each task awaiting the one begun before it. A release always runs to its end; a resume overtaken by
// a later release or resume does not take effect. What a release or resume does, and when the brake
// moves, is the owner's business.
//
// Confined to the main thread, like the tasks it starts (the operations may suspend elsewhere). It is
// a QObject only so that a resume task can hold it through a QPointer: once the controller is gone,
// a waiting or running resume does nothing further.
class MemoryPressureController final : public QObject {
public:
    enum class PressureLevel { normal, warning, critical };

    // The release or resume begun last (also after its task ended), or none yet.
    struct ResourceOperation {
        enum class Kind { idle, release, resume };
        Kind kind = Kind::idle;
        std::shared_ptr<models::ModelWorkTask> task;
    };

    using Operation = std::function<QCoro::Task<>()>;

    PressureLevel pressureLevel() const { return m_pressureLevel; }
    void setPressureLevel(PressureLevel level) { m_pressureLevel = level; }

    // The armed memory-pressure source, held for the brake's lifetime; armed once.
    bool isArmed() const { return m_source != nullptr; }
    void arm(std::shared_ptr<void> source);

    // The owner's task that resumes if no normal-pressure event comes.
    const std::shared_ptr<models::ModelWorkTask>& resumeFallbackTask() const { return m_resumeFallbackTask; }
    void setResumeFallbackTask(std::shared_ptr<models::ModelWorkTask> task) { m_resumeFallbackTask = std::move(task); }

    const ResourceOperation& resourceOperation() const { return m_resourceOperation; }
    // Raised by every release; a resume applies only while it stays what it was when the resume began.
    std::uint64_t resourceLifecycleGeneration() const { return m_resourceLifecycleGeneration; }

    // Both return at once; the operation runs in a new main-thread task once the previous one ended.
    void beginRelease(Operation release);
    // `completion` runs on the main thread after `resume`, unless the resume was overtaken meanwhile.
    void beginResume(Operation resume, std::function<void()> completion);

private:
    static QCoro::Task<> runRelease(std::shared_ptr<models::ModelWorkTask> previous, Operation release);
    static QCoro::Task<> runResume(QPointer<MemoryPressureController> controller,
                                   std::shared_ptr<models::ModelWorkTask> previous, std::uint64_t generation,
                                   Operation resume, std::function<void()> completion, CancellationToken cancellation);
    // Cancels a resume begun last and returns the task begun last, if any.
    std::shared_ptr<models::ModelWorkTask> overtakeResume();

    PressureLevel m_pressureLevel = PressureLevel::normal;
    std::shared_ptr<void> m_source;
    std::shared_ptr<models::ModelWorkTask> m_resumeFallbackTask;
    ResourceOperation m_resourceOperation;
    std::uint64_t m_resourceLifecycleGeneration = 0;
};

} // namespace glimmerdeck::processing
