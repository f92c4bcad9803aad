#include "search/ParallelChunks.h"

#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace glimmerdeck::search {

namespace {

// Shared with the helpers, which may outlive the call: they reach `work` only through a chunk they
// took while the caller was still waiting.
struct ChunkQueue {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t next = 0;
    std::size_t chunkCount = 0;
    std::size_t running = 0;
    const std::function<void(std::size_t)>* work = nullptr;

    void drain() {
        std::unique_lock lock(mutex);
        while (next < chunkCount) {
            const std::size_t chunk = next++;
            ++running;
            lock.unlock();
            (*work)(chunk);
            lock.lock();
            if (--running == 0) idle.notify_all();
        }
    }
};

} // namespace

void runParallelChunks(std::size_t chunkCount, std::size_t helpers, const std::function<void(std::size_t)>& work) {
    const auto queue = std::make_shared<ChunkQueue>();
    queue->chunkCount = chunkCount;
    queue->work = &work;
    for (std::size_t i = 0; i + 1 < chunkCount && i < helpers; ++i)
        QThreadPool::globalInstance()->start([queue] { queue->drain(); });
    queue->drain();
    std::unique_lock lock(queue->mutex);
    queue->idle.wait(lock, [&] { return queue->running == 0; });
}

} // namespace glimmerdeck::search
