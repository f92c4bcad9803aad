#pragma once

#include "core/GlimmerdeckError.h"

#include <QCoroTask>

#include <utility>

namespace glimmerdeck::test {

// What one awaited acquisition (a permit, a pass) came to: the handle it holds, or the cancellation.
template <typename Held> struct Acquired {
    Held held;
    bool cancelled = false;
};

// Awaits `acquiring` into `into`; a CancellationError is recorded instead of thrown.
template <typename Held> QCoro::Task<> acquireInto(QCoro::Task<Held> acquiring, Acquired<Held>* into) {
    try {
        into->held = co_await std::move(acquiring);
    } catch (const CancellationError&) {
        into->cancelled = true;
    }
}

} // namespace glimmerdeck::test
