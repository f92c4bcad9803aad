/*
 * Chains release and resume operations so that each waits for the one begun before it. Beginning
 * one takes the last task as its predecessor, cancels it if it was a resume, and stores the new
 * task in its place. Releases also raise a generation number, which a resume compares with the
 * value it started from before it acts and again before it reports completion.
 */
#include "processing/MemoryPressureController.h"

#include "core/Assert.h"

namespace glimmerdeck::processing {

using models::ModelWorkTask;

void MemoryPressureController::arm(std::shared_ptr<void> source) {
    GLIMMERDECK_ASSERT(!m_source);
    m_source = std::move(source);
}

std::shared_ptr<ModelWorkTask> MemoryPressureController::overtakeResume() {
    // Only a resume is cancelled; a release is left to finish. The task is null when nothing has
    // been begun yet.
    if (m_resourceOperation.kind == ResourceOperation::Kind::resume) m_resourceOperation.task->cancel();
    return m_resourceOperation.task;
}

void MemoryPressureController::beginRelease(Operation release) {
    ++m_resourceLifecycleGeneration;
    // Must run before the assignment below, which overwrites the task it returns.
    auto previous = overtakeResume();
    m_resourceOperation = {ResourceOperation::Kind::release,
                           ModelWorkTask::start([previous = std::move(previous), release = std::move(release)](CancellationToken) {
                               return runRelease(previous, release);
                           })};
}

void MemoryPressureController::beginResume(Operation resume, std::function<void()> completion) {
    auto previous = overtakeResume();
    // A resume records the number without raising it. If it starts at 1 and a release then makes
    // it 2, the resume no longer counts as current. A second resume leaves the number at 1, so
    // there the cancellation is what stops the first.
    const std::uint64_t generation = m_resourceLifecycleGeneration;
    m_resourceOperation = {ResourceOperation::Kind::resume,
                           ModelWorkTask::start([controller = QPointer(this), previous = std::move(previous), generation,
                                                 resume = std::move(resume),
                                                 completion = std::move(completion)](CancellationToken cancellation) {
                               // The captures are passed as by-value parameters, so the coroutine
                               // keeps its own copies and does not depend on the lambda.
                               return runResume(controller, previous, generation, resume, completion,
                                                std::move(cancellation));
                           })};
}

QCoro::Task<> MemoryPressureController::runRelease(std::shared_ptr<ModelWorkTask> previous, Operation release) {
    // Neither cancellation nor the generation is looked at: a release always runs.
    if (previous) co_await ModelWorkTask::finished(previous);
    co_await release();
}

QCoro::Task<> MemoryPressureController::runResume(QPointer<MemoryPressureController> controller,
                                                  std::shared_ptr<ModelWorkTask> previous, std::uint64_t generation,
                                                  Operation resume, std::function<void()> completion,
                                                  CancellationToken cancellation) {
    // The generation makes the outcome independent of when a release's cancellation is seen.
    const auto stillCurrent = [&] {
        return !cancellation.isCancelled() && controller && controller->m_resourceLifecycleGeneration == generation;
    };
    // Even an overtaken resume waits here. The operation after it awaits this task, so leaving
    // early would let that one run beside the predecessor.
    if (previous) co_await ModelWorkTask::finished(previous);
    if (!stillCurrent()) co_return;
    co_await resume();
    // Checked again because a release may have begun while `resume` was suspended; `completion` is
    // then withheld.
    if (!stillCurrent()) co_return;
    completion();
}

} // namespace glimmerdeck::processing
