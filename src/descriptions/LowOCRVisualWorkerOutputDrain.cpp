#include "descriptions/LowOCRVisualWorkerOutputDrain.h"

#include "descriptions/VisualWorkerProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace glimmerdeck::descriptions {

namespace {

struct ThreadAttributes {
    pthread_attr_t attributes;
    ThreadAttributes() { pthread_attr_init(&attributes); }
    ~ThreadAttributes() { pthread_attr_destroy(&attributes); }
};

} // namespace

LowOCRVisualWorkerOutputDrain::LowOCRVisualWorkerOutputDrain(int readFd)
    : m_readFd(readFd), m_wakeFd(::eventfd(0, EFD_CLOEXEC)) {
    int failure = m_wakeFd < 0 ? errno : 0;
    if (failure == 0) {
        ThreadAttributes thread;
        failure = pthread_attr_setstacksize(&thread.attributes, threadStackBytes);
        if (failure == 0) failure = pthread_create(&m_thread, &thread.attributes, &threadEntry, this);
    }
    if (failure != 0) {
        if (m_wakeFd >= 0) ::close(m_wakeFd);
        ::close(m_readFd);
        throw VisualWorkerLaunchError(failure);
    }
    pthread_setname_np(m_thread, threadName);
}

LowOCRVisualWorkerOutputDrain::~LowOCRVisualWorkerOutputDrain() {
    const std::uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    pthread_join(m_thread, nullptr);
    ::close(m_wakeFd);
    ::close(m_readFd);
}

bool LowOCRVisualWorkerOutputDrain::reachedEndOfFile() const {
    std::lock_guard lock(m_mutex);
    return m_reachedEndOfFile;
}

bool LowOCRVisualWorkerOutputDrain::exceededLimit() const {
    std::lock_guard lock(m_mutex);
    return m_exceededLimit;
}

QByteArray LowOCRVisualWorkerOutputDrain::storage() const {
    std::lock_guard lock(m_mutex);
    return QByteArray(m_storage.constData(), m_storage.size());
}

qint64 LowOCRVisualWorkerOutputDrain::totalBytesRead() const {
    std::lock_guard lock(m_mutex);
    return m_totalBytesRead;
}

void* LowOCRVisualWorkerOutputDrain::threadEntry(void* drain) {
    static_cast<LowOCRVisualWorkerOutputDrain*>(drain)->readUntilEndOfFile();
    return nullptr;
}

void LowOCRVisualWorkerOutputDrain::readUntilEndOfFile() {
    const auto buffer = std::make_unique<char[]>(readChunkBytes);
    pollfd watched[2] = {{m_readFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Asked to stop: the drain goes away, so nobody reads what comes later.
        if (watched[1].revents != 0) return;
        if (watched[0].revents == 0) continue;
        const ssize_t count = ::read(m_readFd, buffer.get(), readChunkBytes);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        std::lock_guard lock(m_mutex);
        m_totalBytesRead += count;
        const qsizetype room = storageLimit - m_storage.size();
        if (count > room) m_exceededLimit = true;
        m_storage.append(buffer.get(), std::min<qsizetype>(count, room));
    }
    std::lock_guard lock(m_mutex);
    m_reachedEndOfFile = true;
}

} // namespace glimmerdeck::descriptions
