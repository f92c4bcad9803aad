#pragma once

#include "core/CancellationToken.h"
#include "core/Clock.h"
#include "core/LowOCRVisualWorkerResponse.h"
#include "descriptions/VisualWorkerProcess.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace glimmerdeck::descriptions {

// Time limits of one worker run, on the continuous clock.
inline constexpr std::chrono::seconds kVisualWorkerDeadline{120};
inline constexpr std::chrono::milliseconds kVisualWorkerPollInterval{100};
inline constexpr std::chrono::seconds kVisualWorkerOutputGrace{2};
inline constexpr std::chrono::milliseconds kVisualWorkerOutputPollInterval{20};

// What one worker run needs from the service that starts it.
struct VisualWorkerLaunchContext {
    QString executablePath;        // the worker program (VisualWorkerProcess::bundledExecutablePath() live)
    std::shared_ptr<Clock> clock;  // the deadline and the sleeps between polls
    CancellationToken token;       // the batch task's
    // Called once the process runs, so that a pre-emption can kill it meanwhile, and once it has
    // ended or been killed, on every way out after a start. Both on the calling coroutine's thread
    // (the second wherever the run's task is destroyed, should it be dropped); neither may throw.
    std::function<void(const std::shared_ptr<VisualWorkerProcess>&)> onStarted;
    std::function<void(const std::shared_ptr<VisualWorkerProcess>&)> onTerminated;
};

// Runs the worker on the request file and reads its reply. Until the worker is dead the run holds a
// batch computation's lease from CpuBudget::shared(), whose threads the worker's model runs on, so the
// app's own recognitions and computations leave those cores to it. Polls every 0.1 s until the process ends;
// 120 s after the start it is killed and the run throws VisualDescriptionError(workerTimedOut). A
// cancelled token kills it and throws CancellationError. After the end it waits up to 2 s for the
// end of its output; a reply counts only with exit status 0, output within the drain's limit and a
// reply line that parses, else VisualDescriptionError(invalidWorkerResponse). Start failures throw as
// VisualWorkerProcess::start does. Whatever happens, the process is dead and reaped when this returns.
QCoro::Task<LowOCRVisualWorkerResponse> launchWorker(QString requestPath, VisualWorkerLaunchContext context);

// The reply rule of every worker run: a batch whose model could not be loaded ("modelLoad") throws
// VisualDescriptionError(workerModelLoadFailed); any other reply passes unchanged.
void throwIfWorkerModelLoadFailed(const LowOCRVisualWorkerResponse& response);

} // namespace glimmerdeck::descriptions
