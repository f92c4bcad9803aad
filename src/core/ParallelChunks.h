#pragma once

#include <cstddef>
#include <functional>

namespace glimmerdeck {

// Runs `work(chunk)` for every chunk in [0, chunkCount), on the calling thread and on up to
// `helpers` threads of the shared pool, and returns when every chunk is done. The caller works
// through the chunks itself and waits only for chunks a helper has already begun, so a busy pool
// (or a call from a pool thread) never leaves it waiting for helpers that have not started; a
// helper that starts late finds nothing left and does nothing. `work` must be safe to run
// concurrently for distinct chunks.
void runParallelChunks(std::size_t chunkCount, std::size_t helpers, const std::function<void(std::size_t)>& work);

// The same, and `consume(chunk)` runs on the calling thread for every chunk, in chunk order, once
// that chunk's work is done: the caller gathers the results of finished chunks while helpers still
// work on later ones, and works on a chunk itself only when the next one to gather is not done.
void runParallelChunks(std::size_t chunkCount, std::size_t helpers, const std::function<void(std::size_t)>& work,
                       const std::function<void(std::size_t)>& consume);

} // namespace glimmerdeck
