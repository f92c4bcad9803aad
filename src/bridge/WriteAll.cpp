/*
 * Loops over write(2), dropping from the front of the view what each call accepted, so an empty
 * view returns 0 without a system call.
 */
#include "bridge/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace glimmerdeck::bridge {

int writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

} // namespace glimmerdeck::bridge
