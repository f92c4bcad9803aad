#pragma once

#include <fstream>
#include <string>

namespace glimmerdeck::bench {

// A size from /proc/self/status in bytes: "VmRSS" (the resident set), "VmHWM" (its peak).
inline long long processStatusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1)) * 1024;
    return 0;
}

// Lets the peak resident set start again from the current one.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

} // namespace glimmerdeck::bench
