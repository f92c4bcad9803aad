#pragma once

#include "core/Executor.h"

#include <utility>

namespace glimmerdeck {

// The last copies of library-sized values take a while to free, and a thread that frees memory a pool
// thread allocated waits for that thread's malloc arena while the pool works in it. The main thread
// hands such values here: a pool thread frees them.
template <typename... Values>
void releaseOnPool(Values... values) {
    Executor::pool().post([... released = std::move(values)] {});
}

} // namespace glimmerdeck
