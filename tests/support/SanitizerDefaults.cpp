// Sanitizer settings for every test process, compiled in so they hold however a test is started
// (ctest, a debugger, by hand). The runtimes read these before main().

extern "C" {

// LeakSanitizer's own record of dynamic TLS (kept by intercepting __tls_get_addr) can hold a bogus
// block at exit on this toolchain once a dlopened library with TLS (libjpeg, behind Qt's image
// plugins) ran on the main thread; its scan then crashes the process after every test passed. Those
// blocks stay scanned without it: the dynamic linker allocates them, and its allocations are roots.
const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Process-lifetime caches inside system libraries that a test cannot free.
const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

}
