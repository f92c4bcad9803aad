#pragma once

#include "core/TaskHandle.h"
#include "processing/ScreenshotMachineState.h"

#include <memory>

namespace glimmerdeck::processing {

// Where the state machine stands with the system's sleep: awake; asleep, remembering the state to come
// back to; or waking, with that state and the task that resumes work once the wake delay has passed.
// Equal when the case, the state and the task (by identity) are.
struct SleepPhase {
    enum class Case { awake, asleep, waking };

    Case kind = Case::awake;
    // The state current when the system went to sleep; for asleep and waking only.
    ScreenshotMachineState state;
    // The wake resumption; waking only, and absent once dropped.
    std::shared_ptr<TaskHandle> resumeTask;

    static SleepPhase awake() { return {}; }
    static SleepPhase asleep(ScreenshotMachineState state) { return {Case::asleep, std::move(state), nullptr}; }
    static SleepPhase waking(ScreenshotMachineState state, std::shared_ptr<TaskHandle> task = nullptr) {
        return {Case::waking, std::move(state), std::move(task)};
    }

    friend bool operator==(const SleepPhase&, const SleepPhase&) = default;
};

} // namespace glimmerdeck::processing
