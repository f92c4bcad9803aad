/*
 * Hands events to the one registered handler on a separate thread and blocks the caller until it
 * is done; start() must come first, and once.
 */
#include "support/FakeMemoryPressureSource.h"

#include "core/Assert.h"

#include <future>

namespace glimmerdeck::test {

FakeMemoryPressureSource::FakeMemoryPressureSource() : m_thread(QStringLiteral("fake-memory-pressure")) {}

void FakeMemoryPressureSource::start(Handler handler) {
    GLIMMERDECK_ASSERT(!m_handler);
    m_handler = std::move(handler);
}

void FakeMemoryPressureSource::deliver(platform::MemoryPressureEvents events) {
    GLIMMERDECK_ASSERT(m_handler);
    std::promise<void> handled;
    auto done = handled.get_future();
    // `handled` can be captured by reference because deliver() waits below before leaving its
    // scope.
    m_thread.executor().post([this, events, &handled] {
        m_handler(events);
        handled.set_value();
    });
    done.wait();
}

} // namespace glimmerdeck::test
