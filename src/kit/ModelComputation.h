#pragma once

#include "core/CpuBudget.h"
#include "engines/inference/Computation.h"

#include <functional>
#include <utility>

namespace glimmerdeck {

// How a service wants one model computation run: for a person waiting on it, or as batch work that gives
// way when `interrupted` says so (it then fails with inference::InferenceInterrupted and can be run again).
struct ModelComputation {
    CpuBudget::Demand demand = CpuBudget::Demand::interactive;
    std::function<bool()> interrupted;

    static ModelComputation batch(std::function<bool()> interrupted) {
        return {CpuBudget::Demand::batch, std::move(interrupted)};
    }

    // Runs `compute(const inference::Computation&)` on the threads the budget gives it now; call it on
    // the thread that computes, once the model is its own.
    template <typename F>
    auto run(F&& compute) const {
        const CpuBudget::Lease lease = CpuBudget::shared().computation(demand);
        return std::forward<F>(compute)(inference::Computation{lease.threads(), interrupted});
    }
};

} // namespace glimmerdeck
