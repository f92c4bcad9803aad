#pragma once

// GLIMMERDECK_ASSERT(condition) checks an invariant whose failure is a bug in the calling code. It is
// evaluated only in builds with the GLIMMERDECK_CHECKS definition (the CMake option of that name, on
// in the test preset); elsewhere the condition is compiled but never evaluated. A failed check goes
// to the assertion handler: the default one prints the condition and its place and aborts.

namespace glimmerdeck {

using AssertionHandler = void (*)(const char* condition, const char* file, int line);

// Installs `handler` (nullptr: the default) and returns the one installed before. For tests that
// observe a check; code after a failed check runs on when the handler returns.
AssertionHandler setAssertionHandler(AssertionHandler handler) noexcept;

void reportAssertionFailure(const char* condition, const char* file, int line) noexcept;

} // namespace glimmerdeck

#if defined(GLIMMERDECK_CHECKS)
#define GLIMMERDECK_ASSERT(condition)                                                                                  \
    ((condition) ? void(0) : ::glimmerdeck::reportAssertionFailure(#condition, __FILE__, __LINE__))
#else
#define GLIMMERDECK_ASSERT(condition) ((void)sizeof(bool(condition)))
#endif
