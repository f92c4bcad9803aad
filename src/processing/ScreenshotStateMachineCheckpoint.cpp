// Placeholders: the readiness flags, the startup search lock, the processing checkpoint and the
// resume of an interrupted session are being written in this file.
#include "processing/ScreenshotStateMachine.h"

namespace glimmerdeck::processing {

void ScreenshotStateMachine::refreshStartupSearchLock(const QString&) {}
void ScreenshotStateMachine::trackResumeCandidates(const ScreenshotAssetSet&) {}
void ScreenshotStateMachine::markResumeAssetCompleted(const QString&) {}
void ScreenshotStateMachine::moveStartupAndResumeTracking(const QString&, const QString&) {}
void ScreenshotStateMachine::loadInitialLoadComplete() {}
QCoro::Task<> ScreenshotStateMachine::detectInterruptedSession() { co_return; }
QCoro::Task<> ScreenshotStateMachine::beginProcessingCheckpoint() { co_return; }
void ScreenshotStateMachine::reconcileProcessingCheckpoint() {}
bool ScreenshotStateMachine::hasActiveWork() const { return false; }
std::optional<std::pair<std::int64_t, std::int64_t>> ScreenshotStateMachine::resumeProgress() const { return std::nullopt; }

} // namespace glimmerdeck::processing
