/*
 * Puts a size-limited tmpfs over a folder and can keep it full. mount() enters a private mount
 * namespace, copies the folder aside, mounts over it and copies the files back. The returned
 * object owns the mount: keepFull() writes the filler and starts a thread that tops it up, free()
 * ends both, and the destructor calls free() before unmounting.
 */
#include "support/SmallFileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace glimmerdeck::test {

namespace {

QString systemError(const char* what) { return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))); }

// Once per process: a mount namespace whose mounts do not propagate back to the machine's.
bool enterPrivateMountNamespace(QString* reason) {
    // The static runs the lambda on the first call only, so a failure is kept and reported again
    // to later callers. The mounts are made private after unshare(), since before it the change
    // would hit the machine's own mounts.
    static const std::optional<QString> failure = []() -> std::optional<QString> {
        if (::unshare(CLONE_NEWNS) != 0) return systemError("unshare(CLONE_NEWNS)");
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return systemError("mount --make-rprivate /");
        return std::nullopt;
    }();
    if (failure && reason) *reason = *failure;
    return !failure;
}

bool copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // With from "/a", the entry "/a/b/c" keeps "/b/c", which is appended to the target folder.
        const QString target = to + source.mid(from.size());
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target)) return false;
        } else if (!QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

// Appends to `filler` until the file system has no room left; the bytes written.
std::int64_t fillUp(const QString& filler) {
    const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const std::vector<char> block(4096, 'x');
    std::int64_t written = 0;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        // An interrupted write is retried and a short one counted; any other error, normally a
        // full disk, ends the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    ::close(fd);
    return written;
}

} // namespace

std::optional<SmallFileSystem> SmallFileSystem::mount(const QString& folder, std::int64_t bytes, QString* reason) {
    if (!enterPrivateMountNamespace(reason)) return std::nullopt;
    QTemporaryDir saved;
    // The copy has to precede the mount, which hides what the folder held.
    if (!saved.isValid() || !copyTree(folder, saved.path())) {
        if (reason) *reason = QStringLiteral("the folder's files could not be set aside");
        return std::nullopt;
    }
    const QByteArray options = "size=" + QByteArray::number(qlonglong(bytes)) + ",mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) != 0) {
        if (reason) *reason = systemError("mount -t tmpfs");
        return std::nullopt;
    }
    SmallFileSystem mounted(folder);
    // On failure the destructor of mounted takes the tmpfs off again, and the folder's own files
    // show once more.
    if (!copyTree(saved.path(), folder)) {
        if (reason) *reason = QStringLiteral("the folder's files do not fit in %1 bytes").arg(bytes);
        return std::nullopt;
    }
    return mounted;
}

// Emptying the source's folder makes its destructor return early, so only one object unmounts.
SmallFileSystem::SmallFileSystem(SmallFileSystem&& other) noexcept
    : m_folder(std::exchange(other.m_folder, QString())), m_keepingFull(std::move(other.m_keepingFull)),
      m_filler(std::move(other.m_filler)) {}

SmallFileSystem::~SmallFileSystem() {
    if (m_folder.isEmpty()) return;
    free();
    // Lazily: a child that still has a file open there does not keep the mount.
    ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

QString SmallFileSystem::fillerPath() const { return m_folder + QStringLiteral("/.filler"); }

void SmallFileSystem::keepFull() {
    fillUp(fillerPath());
    if (m_filler.joinable()) return;
    m_keepingFull->store(true);
    // The thread holds the path by value and the flag by its heap address, not this, so moving the
    // object leaves both valid.
    m_filler = std::thread([filler = fillerPath(), keeping = m_keepingFull.get()] {
        while (keeping->load()) {
            fillUp(filler);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
}

void SmallFileSystem::free() {
    m_keepingFull->store(false);
    // Joining comes before the removal because a running fillUp() would create the filler again.
    if (m_filler.joinable()) m_filler.join();
    QFile::remove(fillerPath());
}

std::int64_t SmallFileSystem::availableBytes() const {
    struct statvfs info{};
    if (::statvfs(QFile::encodeName(m_folder).constData(), &info) != 0) return -1;
    return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

} // namespace glimmerdeck::test
