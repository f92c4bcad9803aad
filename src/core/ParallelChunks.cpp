#include "core/ParallelChunks.h"

#include "core/Executor.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace glimmerdeck {

namespace {

// Shared with the helpers, which may outlive the call: they reach `work` only through a chunk they
// took while the caller was still waiting.
struct ChunkQueue {
    std::mutex mutex;
    std::condition_variable chunkDone;
    std::size_t next = 0;
    std::vector<bool> done;
    const std::function<void(std::size_t)>* work = nullptr;

    // Takes and works one chunk; false when none is left. Called with `lock` held, returns with it held.
    bool workOne(std::unique_lock<std::mutex>& lock) {
        if (next >= done.size()) return false;
        const std::size_t chunk = next++;
        lock.unlock();
        (*work)(chunk);
        lock.lock();
        done[chunk] = true;
        chunkDone.notify_all();
        return true;
    }

    void drain() {
        std::unique_lock lock(mutex);
        while (workOne(lock)) {}
    }
};

} // namespace

void runParallelChunks(std::size_t chunkCount, std::size_t helpers, const std::function<void(std::size_t)>& work) {
    runParallelChunks(chunkCount, helpers, work, [](std::size_t) {});
}

void runParallelChunks(std::size_t chunkCount, std::size_t helpers, const std::function<void(std::size_t)>& work,
                       const std::function<void(std::size_t)>& consume) {
    const auto queue = std::make_shared<ChunkQueue>();
    queue->done.assign(chunkCount, false);
    queue->work = &work;
    for (std::size_t i = 0; i + 1 < chunkCount && i < helpers; ++i)
        Executor::pool().post([queue] { queue->drain(); });
    std::unique_lock lock(queue->mutex);
    for (std::size_t gathered = 0; gathered < chunkCount;) {
        if (queue->done[gathered]) {
            lock.unlock();
            consume(gathered++);
            lock.lock();
        } else if (!queue->workOne(lock)) {
            // Every chunk is taken and the next one to gather is a helper's, still running.
            queue->chunkDone.wait(lock, [&] { return queue->done[gathered]; });
        }
    }
}

} // namespace glimmerdeck
