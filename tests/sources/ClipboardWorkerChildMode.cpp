#include "sources/ClipboardWorker.h"
#include "sources/ClipboardWorkerProcess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace glimmerdeck::test {

// The modes the clipboard worker's tests start this test executable in: the worker itself (so the
// worker's parent is the same executable, as in the app), and a parent that starts a worker, writes
// its pid and waits to be killed.
bool runChildMode(int argc, char** argv) {
    if (sources::runClipboardWorkerIfRequested(argc, argv)) return true;
    if (argc != 2 || std::strcmp(argv[1], "--clipboard-worker-parent") != 0) return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return true;
    const auto worker = sources::ClipboardWorkerProcess::start(
        *sources::ownExecutablePath(),
        {QString::fromLatin1(sources::kClipboardWorkerSwitch), QString::fromLatin1(sources::kGeneralPasteboardName)},
        ends[1]);
    std::printf("%d\n", int(worker->pid()));
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
    return true;
}

} // namespace glimmerdeck::test
