#pragma once

#include <chrono>

namespace glimmerdeck::bridge::test {

using Clock = std::chrono::steady_clock;

// The time left until `end`, as poll() takes it.
inline int remainingMilliseconds(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace glimmerdeck::bridge::test
