#pragma once

#include "core/ActorThread.h"
#include "core/AsyncKit.h"
#include "core/CancellationToken.h"

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace glimmerdeck::test {

// The main thread plus threads running event loops, for stress tests of the async primitives. Worker
// 0 is the main thread. Each worker has a current cancellation source that any worker may cancel.
class StressWorkers {
public:
    explicit StressWorkers(int threads) : m_sources(std::size_t(threads) + 1) {
        for (int i = 0; i < threads; ++i) m_threads.push_back(std::make_unique<ActorThread>(QStringLiteral("stress")));
    }

    int count() const { return int(m_threads.size()) + 1; }
    Executor executor(int worker) const {
        return worker == 0 ? Executor::mainThread() : m_threads[std::size_t(worker) - 1]->executor();
    }

    // Runs body(worker) on every worker at once; returns when all have returned.
    void runAll(const std::function<QCoro::Task<>(int)>& body) {
        std::vector<QCoro::Task<>> runs;
        for (int w = 0; w < count(); ++w) runs.push_back(runOn(executor(w), [&body, w] { return body(w); }));
        for (auto& run : runs) blockingWait(std::move(run));
    }

    // Every worker, `iterations` times: starts acquire(rng, token) with a fresh token, which it cancels
    // at once now and then and which any worker may cancel at random, awaits it and passes what it
    // got to hold(worker, held). Returns how many acquisitions ended cancelled.
    template <typename Acquire, typename Hold> int contend(int iterations, unsigned seed, Acquire acquire, Hold hold) {
        std::atomic<int> cancelled{0};
        runAll([&](int w) -> QCoro::Task<> {
            std::mt19937 rng(seed + unsigned(w));
            for (int i = 0; i < iterations; ++i) {
                const auto source = freshSource(w);
                if (rng() % 4 == 0) cancelSomeone(rng);
                auto acquiring = acquire(rng, source->token());
                if (rng() % 5 == 0) source->cancel(); // while queued, if it had to queue
                try {
                    auto held = co_await std::move(acquiring);
                    co_await hold(w, held);
                } catch (const CancellationError&) {
                    ++cancelled;
                }
            }
        });
        return cancelled;
    }

    // Gives the worker's thread a turn through its loop, so other work runs in the meantime.
    QCoro::Task<> yield(int worker) const { return runOn(executor(worker), [] {}); }

    // A new current source for `worker`.
    std::shared_ptr<CancellationSource> freshSource(int worker) {
        auto source = std::make_shared<CancellationSource>();
        std::lock_guard lock(m_mutex);
        m_sources[std::size_t(worker)] = source;
        return source;
    }
    // Cancels the current wait of a worker picked by `rng` (perhaps the caller's own).
    void cancelSomeone(std::mt19937& rng) {
        std::shared_ptr<CancellationSource> source;
        {
            std::lock_guard lock(m_mutex);
            source = m_sources[rng() % m_sources.size()];
        }
        if (source) source->cancel(); // outside the lock: cancel callbacks run here
    }

private:
    std::vector<std::unique_ptr<ActorThread>> m_threads;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<CancellationSource>> m_sources;
};

} // namespace glimmerdeck::test
