#pragma once

#include "platform/photos/PhotoAssetProvider.h"
#include "sources/PhotoRequestContinuation.h"

#include <mutex>
#include <optional>

namespace glimmerdeck::sources {

// The one task awaiting an authorisation answer that races a time-out: the first resumeOnce wins.
// Thread-safe; the continuation is resumed after the lock is released.
class PhotosAuthorizationContinuation {
public:
    explicit PhotosAuthorizationContinuation(PhotoRequestContinuation<platform::PhotoAuthorizationStatus> continuation)
        : m_continuation(std::move(continuation)) {}

    // Resumes the task with `status` if nobody has; true only for the call that did.
    bool resumeOnce(platform::PhotoAuthorizationStatus status) {
        std::unique_lock lock(m_mutex);
        if (!m_continuation) return false;
        PhotoRequestContinuation<platform::PhotoAuthorizationStatus> continuation(std::move(*m_continuation));
        m_continuation.reset();
        lock.unlock();
        std::move(continuation).resume(status);
        return true;
    }

private:
    std::mutex m_mutex;
    std::optional<PhotoRequestContinuation<platform::PhotoAuthorizationStatus>> m_continuation;
};

} // namespace glimmerdeck::sources
