#pragma once

#include <unistd.h>

#include <utility>

namespace glimmerdeck {

// Owns an open file descriptor and closes it on the way out; a negative one (a failed open) is none.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor() {
        if (m_descriptor >= 0) ::close(m_descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return m_descriptor; }
    // Hands the descriptor over without closing it, e.g. to a close whose result matters.
    int release() noexcept { return std::exchange(m_descriptor, -1); }

private:
    int m_descriptor;
};

} // namespace glimmerdeck
