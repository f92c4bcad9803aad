#pragma once

#include <QCoreApplication>

namespace glimmerdeck::test {

// Lets the main thread run what is already queued on it: tasks that start on the next turn, and
// coroutines resumed through the event loop. Everything the controllers do stays on this thread and
// moves only when the virtual clock advances or a gate opens, so a few turns reach a quiet state.
inline void runMainThreadTurns() {
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace glimmerdeck::test
