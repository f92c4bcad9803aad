#pragma once

#include "core/ActorThread.h"
#include "platform/memorypressure/MemoryPressureSource.h"

namespace glimmerdeck::test {

// A memory-pressure source that delivers what the test asks for, when it asks. Like the live source it
// runs the handler on a thread of its own, so a handler that forgets to hop to the main thread shows.
// Used from one test thread.
class FakeMemoryPressureSource final : public platform::MemoryPressureSource {
public:
    FakeMemoryPressureSource();

    void start(Handler handler) override;
    bool isStarted() const { return bool(m_handler); }

    // Runs the handler with `events` on the source's thread and returns once it has returned. The
    // caller's event loop does not run meanwhile, so a queued call the handler makes is still pending.
    void deliver(platform::MemoryPressureEvents events);

private:
    Handler m_handler;
    ActorThread m_thread;
};

} // namespace glimmerdeck::test
