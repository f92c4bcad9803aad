#pragma once

#include <mutex>
#include <utility>

namespace glimmerdeck::sources {

// One value behind a lock, read and replaced only under it; shared by a load and the library's
// handlers that fill it (latest preview, received data).
template <typename T> class LockedValueBox {
public:
    explicit LockedValueBox(T value = T{}) : m_value(std::move(value)) {}

    T get() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void set(T value) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }
    // Runs `change` on the value under the lock.
    template <typename F> void update(F&& change) {
        std::lock_guard lock(m_mutex);
        change(m_value);
    }
    T take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_value, T{});
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

} // namespace glimmerdeck::sources
