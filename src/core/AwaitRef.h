#pragma once

#include <coroutine>

namespace glimmerdeck {

// Awaits an awaiter kept in a named local, through a trivially copyable reference. QCoro's promise
// copies a co_awaited lvalue, and GCC 12 destroys some non-trivial co_await temporaries twice; an
// awaiter that owns resources (timers, registrations) is therefore kept as a local and awaited
// through this.
template <typename Awaiter> struct AwaitRef {
    Awaiter* awaiter;
    bool await_ready() { return awaiter->await_ready(); }
    auto await_suspend(std::coroutine_handle<> handle) { return awaiter->await_suspend(handle); }
    auto await_resume() { return awaiter->await_resume(); }
};

template <typename Awaiter> AwaitRef<Awaiter> awaitRef(Awaiter& awaiter) { return {&awaiter}; }

} // namespace glimmerdeck
