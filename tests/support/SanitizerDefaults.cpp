// Sanitizer settings for every test process, compiled in so they hold however a test is started
// (ctest, a debugger, by hand). The runtimes read these before main().

extern "C" {

const char* __asan_default_options() { return "detect_leaks=1:abort_on_error=1"; }

const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

// Process-lifetime caches inside system libraries that a test cannot free.
const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

}
