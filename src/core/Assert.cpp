/*
 * Sends failed checks to one process-wide handler, kept in an atomic so that any thread may
 * install or report.
 */
#include "core/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace glimmerdeck {

namespace {

void abortWithMessage(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "Glimmerdeck check failed: %s (%s:%d)\n", condition, file, line);
    std::fflush(stderr);
    std::abort();
}

std::atomic<AssertionHandler> installedHandler{nullptr};

} // namespace

AssertionHandler setAssertionHandler(AssertionHandler handler) noexcept { return installedHandler.exchange(handler); }

void reportAssertionFailure(const char* condition, const char* file, int line) noexcept {
    // Loaded once, so the null test and the call use the same handler even during a swap.
    const AssertionHandler handler = installedHandler.load();
    (handler ? handler : abortWithMessage)(condition, file, line);
}

} // namespace glimmerdeck
