/*
 * Keeps one process-wide flag that a failed write can raise from any thread and that take() reads
 * and clears in one atomic step.
 */
#include "core/DiskFullReport.h"

#include <atomic>
#include <cerrno>

namespace glimmerdeck::DiskFullReport {

namespace {
std::atomic<bool> failedForRoom{false};
} // namespace

void noteFull() { failedForRoom.store(true, std::memory_order_relaxed); }

void noteIfFull(int errorNumber) {
    if (errorNumber == ENOSPC || errorNumber == EDQUOT) noteFull();
}

bool take() { return failedForRoom.exchange(false, std::memory_order_relaxed); }

} // namespace glimmerdeck::DiskFullReport
