#pragma once

#include "core/AwaitRef.h"
#include "core/ThreadResumer.h"

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace glimmerdeck {

// One model load in flight that any number of callers await: the caller that starts the load
// finishes it, and every waiter is resumed on its own thread with the same model or the same error.
template <typename T>
class SharedLoad {
public:
    void finish(std::shared_ptr<T> value, std::exception_ptr error = nullptr) {
        std::vector<std::pair<ThreadResumer, std::coroutine_handle<>>> waiters;
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
            m_value = std::move(value);
            m_error = error;
            waiters.swap(m_waiters);
        }
        for (auto& [resumer, handle] : waiters) resumer.post(handle);
    }

    // The loaded model, or the load's error rethrown.
    static QCoro::Task<std::shared_ptr<T>> wait(std::shared_ptr<SharedLoad> load) {
        Awaiter awaiter{load.get()};
        co_await awaitRef(awaiter);
        std::shared_ptr<T> value;
        {
            std::lock_guard lock(load->m_mutex);
            if (load->m_error) std::rethrow_exception(load->m_error);
            value = load->m_value; // a copy: co_return of a member expression may move from it
        }
        co_return value;
    }

private:
    struct Awaiter {
        SharedLoad* load;
        bool await_ready() {
            std::lock_guard lock(load->m_mutex);
            return load->m_done;
        }
        bool await_suspend(std::coroutine_handle<> handle) {
            std::lock_guard lock(load->m_mutex);
            if (load->m_done) return false;
            load->m_waiters.emplace_back(ThreadResumer(), handle);
            return true;
        }
        void await_resume() {}
    };

    std::mutex m_mutex;
    bool m_done = false;
    std::shared_ptr<T> m_value;
    std::exception_ptr m_error;
    std::vector<std::pair<ThreadResumer, std::coroutine_handle<>>> m_waiters;
};

} // namespace glimmerdeck
