#include "platform/folderwatch/RecursiveFolderWatcher.h"

#include "core/Assert.h"
#include "core/FileNameCodec.h"
#include "platform/folderwatch/ChangeSignalThrottle.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::platform {

namespace {

// Changes of a folder's entries and of the folder itself; never follows a link, never watches a file.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

bool isWatchLimit(int error) { return error == ENOSPC || error == ENOMEM; }

void closeDescriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

struct RecursiveFolderWatcher::Reader : std::enable_shared_from_this<Reader> {
    QByteArray root;
    Callbacks callbacks;
    Executor delivery;
    std::atomic<bool> closed{false};
    int wakeFd = -1;
    int inotifyFd = -1;
    std::unordered_map<int, QByteArray> folders; // watch descriptor -> folder path
    bool limitReported = false;
    std::thread thread;

    void run();
    std::optional<StartError> start();
    void watchEvents();
    bool readEvents();
    void removeWatchesUnder(const QByteArray& path);
    int watchTree(const QByteArray& path);
    void watchAfterStart(const QByteArray& path);

    // Queues `call` on the delivery thread; it runs there unless the watcher is gone by then.
    template <typename Call> void deliver(Call call) {
        if (closed) return;
        delivery.post([self = shared_from_this(), call = std::move(call)] {
            if (!self->closed) call(self->callbacks);
        });
    }
};

RecursiveFolderWatcher::RecursiveFolderWatcher(QString rootPath, Callbacks callbacks, Executor delivery)
    : m_reader(std::make_shared<Reader>()) {
    m_reader->root = encodeFileName(rootPath);
    m_reader->callbacks = std::move(callbacks);
    m_reader->delivery = std::move(delivery);
    m_reader->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_reader->thread = std::thread([reader = m_reader] { reader->run(); });
}

RecursiveFolderWatcher::~RecursiveFolderWatcher() {
    GLIMMERDECK_ASSERT(m_reader->delivery.isCurrent());
    m_reader->closed = true;
    if (m_reader->wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_reader->wakeFd, &one, sizeof one);
    }
    m_reader->thread.join();
    closeDescriptor(m_reader->wakeFd);
}

void RecursiveFolderWatcher::Reader::run() {
    ::pthread_setname_np(::pthread_self(), "folder-events");
    if (closed) return;
    if (const std::optional<StartError> error = start()) {
        closeDescriptor(inotifyFd); // releases every watch with it
        folders.clear();
        deliver([error = *error](Callbacks& c) { c.onStartFailure(error); });
        return;
    }
    deliver([](Callbacks& c) { c.onChange(); });
    watchEvents();
    closeDescriptor(inotifyFd);
}

std::optional<RecursiveFolderWatcher::StartError> RecursiveFolderWatcher::Reader::start() {
    // The open proves that the root is an accessible folder; the watch itself needs no descriptor.
    const int rootFd = ::open(root.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0) return StartError{StartError::Kind::inaccessibleRoot, errno};
    ::close(rootFd);
    if (wakeFd < 0) return StartError{StartError::Kind::createStream, EMFILE};
    inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0) return StartError{StartError::Kind::createStream, errno};
    if (const int error = watchTree(root)) return StartError{StartError::Kind::startStream, error};
    if (folders.empty()) return StartError{StartError::Kind::startStream, 0};
    return std::nullopt;
}

// Adds a watch for `path` and every folder below it that is neither hidden nor reached through a
// link. Folders that vanish or cannot be read meanwhile are left out; returns the error number of
// a watch limit, else 0. Watching a folder already watched keeps its descriptor and updates its path.
int RecursiveFolderWatcher::Reader::watchTree(const QByteArray& path) {
    const int wd = ::inotify_add_watch(inotifyFd, path.constData(), kWatchMask);
    if (wd < 0) return isWatchLimit(errno) ? errno : 0;
    folders[wd] = path;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* const dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return 0;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue; // hidden, and the folder itself and its parent
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder) continue;
        if (const int error = watchTree(path + '/' + entry->d_name)) return error;
    }
    return 0;
}

void RecursiveFolderWatcher::Reader::watchAfterStart(const QByteArray& path) {
    if (watchTree(path) == 0 || limitReported) return;
    limitReported = true;
    deliver([](Callbacks& c) {
        if (c.onWatchLimitReached) c.onWatchLimitReached();
    });
}

// A folder moved out of the tree takes its watches along; they must not report changes outside it.
void RecursiveFolderWatcher::Reader::removeWatchesUnder(const QByteArray& path) {
    const QByteArray prefix = path + '/';
    for (auto it = folders.begin(); it != folders.end();) {
        if (it->second == path || it->second.startsWith(prefix)) {
            ::inotify_rm_watch(inotifyFd, it->first);
            it = folders.erase(it);
        } else {
            ++it;
        }
    }
}

void RecursiveFolderWatcher::Reader::watchEvents() {
    ChangeSignalThrottle throttle(*Clock::system());
    pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    while (!closed) {
        int timeout = -1;
        if (const auto due = throttle.timeUntilDue()) {
            timeout = int(std::chrono::ceil<std::chrono::milliseconds>(*due).count());
        }
        const int ready = ::poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if (ready > 0 && (fds[0].revents & POLLIN) && readEvents() && throttle.noteChange()) {
            deliver([](Callbacks& c) { c.onChange(); });
        }
        if (throttle.takeDue()) deliver([](Callbacks& c) { c.onChange(); });
    }
}

// Drains the queue; true when anything in the tree changed.
bool RecursiveFolderWatcher::Reader::readEvents() {
    alignas(inotify_event) char buffer[64 * 1024];
    bool changed = false;
    while (true) {
        const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
        if (length <= 0) return changed; // EAGAIN: drained
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Events were lost, folders created meanwhile among them.
                watchAfterStart(root);
                changed = true;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                folders.erase(event->wd);
                continue;
            }
            changed = true;
            if (!(event->mask & IN_ISDIR) || event->len == 0 || event->name[0] == '.') continue;
            const auto folder = folders.find(event->wd);
            if (folder == folders.end()) continue;
            const QByteArray path = folder->second + '/' + event->name;
            if (event->mask & IN_MOVED_FROM) removeWatchesUnder(path);
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) watchAfterStart(path);
        }
    }
}

} // namespace glimmerdeck::platform
