#include "sources/RequestTimeout.h"

namespace glimmerdeck::sources {

namespace {

// Unstructured: it runs on after the caller stops awaiting it, resumed on the starting thread.
QCoro::Task<> sleepThenFire(std::shared_ptr<Clock> clock, Nanoseconds limit, CancellationToken token,
                            std::function<void()> onTimeout) {
    try {
        auto sleeping = clock->sleep(limit, token);
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
        co_return;
    }
    onTimeout();
}

} // namespace

RequestTimeout::RequestTimeout(std::shared_ptr<Clock> clock, Nanoseconds limit, std::function<void()> onTimeout) {
    sleepThenFire(std::move(clock), limit, m_cancellation.token(), std::move(onTimeout));
}

RequestTimeout::~RequestTimeout() { m_cancellation.cancel(); }

} // namespace glimmerdeck::sources
