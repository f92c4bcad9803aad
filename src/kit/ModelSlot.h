#pragma once

#include "core/SharedResult.h"
#include "kit/ProcessorModelLoadState.h"

#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace glimmerdeck {

// The load state of one model of a processor. Callers that find a load running join it rather than
// report success early; unload() bumps a generation, so a load that finishes after it is dropped
// instead of becoming resident. Touched by its owner one call at a time.
template <typename T>
class ModelSlot {
public:
    using Loader = std::function<QCoro::Task<std::shared_ptr<T>>()>;
    using OnLoaded = std::function<void(const std::shared_ptr<T>&)>;

    ProcessorModelLoadState state() const { return m_state; }
    bool isLoaded() const { return m_state == ProcessorModelLoadState::loaded; }

    // The resident model, the running load's model, or a new load's. `onLoaded` runs once, when a
    // load's model becomes resident; a load overtaken by unload() fails with `staleError()`.
    QCoro::Task<std::shared_ptr<T>> get(Loader load, std::function<std::exception_ptr()> staleError,
                                        OnLoaded onLoaded = {}) {
        if (m_state == ProcessorModelLoadState::loaded && m_value) {
            auto loaded = m_value; // a copy: co_return of a member may move from it
            co_return loaded;
        }
        if (m_state == ProcessorModelLoadState::loading && m_inFlight) {
            const auto flight = m_inFlight; // kept alive by this call while it waits
            auto waiting = flight->result();
            auto joined = co_await std::move(waiting);
            co_return joined;
        }
        const std::uint64_t generation = m_generation;
        const auto flight = std::make_shared<Flight>();
        m_inFlight = flight;
        m_state = ProcessorModelLoadState::loading;
        std::shared_ptr<T> value;
        try {
            auto loading = load();
            value = co_await std::move(loading);
        } catch (...) {
            const auto error = std::current_exception();
            if (m_inFlight == flight) {
                m_inFlight.reset();
                m_state = ProcessorModelLoadState::unloaded;
            }
            flight->setError(error);
            std::rethrow_exception(error);
        }
        if (generation != m_generation || m_inFlight != flight) {
            const auto error = staleError();
            flight->setError(error);
            std::rethrow_exception(error);
        }
        m_inFlight.reset();
        m_value = value;
        m_state = ProcessorModelLoadState::loaded;
        if (onLoaded) onLoaded(value);
        flight->setValue(value);
        co_return value;
    }

    void unload() {
        ++m_generation;
        m_inFlight.reset();
        m_value.reset();
        m_state = ProcessorModelLoadState::unloaded;
    }

private:
    using Flight = SharedResult<std::shared_ptr<T>>;

    ProcessorModelLoadState m_state = ProcessorModelLoadState::unloaded;
    std::shared_ptr<T> m_value;
    std::shared_ptr<Flight> m_inFlight;
    std::uint64_t m_generation = 0;
};

} // namespace glimmerdeck
