#pragma once

#include "core/Executor.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <thread>

namespace glimmerdeck::test {

// Runs the event loop until `done` holds or thirty seconds pass. The bound is on time, not on turns, so a
// loaded machine whose pool threads start late does not fail a check that would have held; it is far
// above what any check needs alone, since only a failing check waits it out.
inline bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // Checked again at once: callers look at states that later events move on from.
        if (done()) return true;
        std::this_thread::yield();
    }
    return true;
}

// Lets background work that outlives a test's objects run out: pool jobs finish, and the main-thread
// resumptions they post run (and stop at their liveness checks), so no coroutine is left suspended.
inline void drainBackgroundWork() {
    for (int round = 0; round < 20; ++round) {
        glimmerdeck::Executor::sharedPool()->waitForDone();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace glimmerdeck::test
