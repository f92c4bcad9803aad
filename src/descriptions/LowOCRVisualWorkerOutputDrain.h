#pragma once

#include "core/WorkerContractJSON.h"

#include <QByteArray>

#include <cstddef>
#include <mutex>
#include <pthread.h>

namespace glimmerdeck::descriptions {

// Reads the worker's standard output on a thread of its own from the moment it is made, so the worker
// never blocks on a full pipe however much it prints. It keeps at most storageLimit bytes (the largest
// reply the worker may write) and reads on past that, discarding the rest, until end of file; such
// output counts as exceeding the limit and is never a reply.
//
// The thread touches only this object's state, under its mutex. The destructor wakes it and joins it,
// so no thread outlives the drain, also when another process still holds the pipe's write end.
class LowOCRVisualWorkerOutputDrain {
public:
    static constexpr std::size_t readChunkBytes = 32 * 1024;
    static constexpr std::size_t threadStackBytes = 256 * 1024;
    static constexpr qsizetype storageLimit = WorkerContractJSON::kMaxOutputBytes;
    static constexpr const char* threadName = "gd-visual-out";

    // Takes ownership of `readFd` (a blocking pipe read end) and starts reading it. Throws
    // VisualWorkerLaunchError when the thread cannot start; `readFd` is closed then.
    explicit LowOCRVisualWorkerOutputDrain(int readFd);
    ~LowOCRVisualWorkerOutputDrain();
    LowOCRVisualWorkerOutputDrain(const LowOCRVisualWorkerOutputDrain&) = delete;
    LowOCRVisualWorkerOutputDrain& operator=(const LowOCRVisualWorkerOutputDrain&) = delete;

    // True once the reading ended: end of file or a read error.
    bool reachedEndOfFile() const;
    // True once more than storageLimit bytes arrived.
    bool exceededLimit() const;
    // A copy of the kept bytes (at most storageLimit).
    QByteArray storage() const;
    // Every byte read so far, the discarded ones included.
    qint64 totalBytesRead() const;

private:
    static void* threadEntry(void* drain);
    void readUntilEndOfFile();

    int m_readFd;
    int m_wakeFd; // an eventfd that the destructor signals to stop the thread
    pthread_t m_thread{};

    mutable std::mutex m_mutex;
    QByteArray m_storage;
    qint64 m_totalBytesRead = 0;
    bool m_exceededLimit = false;
    bool m_reachedEndOfFile = false;
};

} // namespace glimmerdeck::descriptions
