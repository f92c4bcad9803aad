#pragma once

namespace glimmerdeck::platform {

// The scheduler's share for long work nobody is waiting on (text recognition of a whole library): the
// calling thread's nice value rises by `utilityNiceIncrement` (capped at 19), once per thread, so the
// interface, the models' threads and the person's other programs win the cores it contends for, while
// an otherwise idle machine still gives it every cycle. Threads it creates afterwards inherit it.
// Linux keeps a nice value per thread, so other threads of the process are not touched.
inline constexpr int utilityNiceIncrement = 5;

// Returns whether the thread now runs at utility (also when an earlier call already set it).
bool runCurrentThreadAtUtility();

} // namespace glimmerdeck::platform
