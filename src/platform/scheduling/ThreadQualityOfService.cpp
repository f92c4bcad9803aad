/*
 * Lowers the calling thread's priority once and remembers the outcome per thread for later calls.
 */
#include "platform/scheduling/ThreadQualityOfService.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace glimmerdeck::platform {

bool runCurrentThreadAtUtility() {
    static thread_local const bool atUtility = [] {
        const pid_t thread = gettid();
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
        // -1 is also a legal nice value, so errno, cleared beforehand, tells a failure apart.
        if (nice == -1 && errno != 0) return false;
        return setpriority(PRIO_PROCESS, static_cast<id_t>(thread), std::min(19, nice + utilityNiceIncrement)) == 0;
    }();
    return atUtility;
}

} // namespace glimmerdeck::platform
