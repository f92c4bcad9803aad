#pragma once

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace glimmerdeck::test {

// How many times longer than on a release build on an idle machine a real-time bound may take here.
// The sanitizers make the code several times slower, and CI may run the tests side by side on two
// busy cores; a bound that only held on a fast machine would fail at random there.
inline int timeAllowanceFactor() {
    int factor = 1;
#if defined(__SANITIZE_ADDRESS__)
    factor *= 3;
#endif
    const char* ci = std::getenv("CI");
    if (ci != nullptr && !std::string_view(ci).empty() && std::string_view(ci) != "false") factor *= 2;
    return factor;
}

// `bound` widened by timeAllowanceFactor(). Widen the slack a requirement leaves, not the requirement:
// a 3 s limit checked as "within 4 s" becomes 3 s + timeAllowance(1 s).
template <class Rep, class Period>
std::chrono::milliseconds timeAllowance(std::chrono::duration<Rep, Period> bound) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(bound) * timeAllowanceFactor();
}

} // namespace glimmerdeck::test
