/*
 * Works out the base folders as plain strings, from the environment or from one test root, and the
 * accessors only append to them. Disk work waits until privateTempDir, which makes the parent
 * folder and then has ensurePrivateFolder create or check the last folder through an open
 * descriptor. A failure on that path goes through refuse, so the caller gets an AppPathsError
 * naming the folder and the reason.
 */
#include "core/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck {

namespace {

QString envOr(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    // The XDG rules ignore relative values.
    return (value.isEmpty() || !value.startsWith(QLatin1Char('/'))) ? fallback : value;
}

[[noreturn]] void refuse(const QString& path, const QString& why) {
    throw AppPathsError(QStringLiteral("The temporary folder %1 cannot be used: %2").arg(path, why));
}

// Opens `path` as a folder without following a link, creating it 0700 when it does not exist.
void ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is let through because the checks below decide whether what already stands there is
    // acceptable.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    // The owner check and the mode change go through this descriptor, so they concern the same
    // folder even if the path is replaced meanwhile.
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR) refuse(path, QStringLiteral("it is not a plain folder"));
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat st {};
    const bool statOk = ::fstat(fd, &st) == 0;
    const auto closeAndRefuse = [&](const QString& why) {
        ::close(fd);
        refuse(path, why);
    };
    // The text is built from errno before the lambda closes the descriptor, which could overwrite
    // errno.
    if (!statOk) closeAndRefuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(st.st_mode)) closeAndRefuse(QStringLiteral("it is not a plain folder"));
    if (st.st_uid != ::geteuid()) closeAndRefuse(QStringLiteral("it belongs to another user"));
    // The mask includes the setuid, setgid and sticky bits: 02700, as under a setgid parent, is
    // reset just like 0755.
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        closeAndRefuse(QStringLiteral("its permissions cannot be restricted"));
    }
    ::close(fd);
}

} // namespace

AppPaths AppPaths::fromEnvironment() {
    AppPaths p;
    p.m_home = QDir::homePath();
    p.m_dataHome = envOr("XDG_DATA_HOME", p.m_home + QStringLiteral("/.local/share"));
    p.m_cacheHome = envOr("XDG_CACHE_HOME", p.m_home + QStringLiteral("/.cache"));
    p.m_stateHome = envOr("XDG_STATE_HOME", p.m_home + QStringLiteral("/.local/state"));
    p.m_configHome = envOr("XDG_CONFIG_HOME", p.m_home + QStringLiteral("/.config"));
    // The empty fallback marks an unset or relative value and selects the per-user folder under
    // /tmp.
    const QString runtime = envOr("XDG_RUNTIME_DIR", QString());
    p.m_tempDir = runtime.isEmpty() ? QStringLiteral("/tmp/glimmerdeck-%1").arg(::geteuid())
                                    : runtime + QStringLiteral("/glimmerdeck");
    return p;
}

AppPaths AppPaths::underRoot(const QString& root) {
    AppPaths p;
    p.m_home = root + QStringLiteral("/home");
    p.m_dataHome = root + QStringLiteral("/data");
    p.m_cacheHome = root + QStringLiteral("/cache");
    p.m_stateHome = root + QStringLiteral("/state");
    p.m_configHome = root + QStringLiteral("/config");
    p.m_tempDir = root + QStringLiteral("/run/glimmerdeck");
    return p;
}

QString AppPaths::privateTempDir() const {
    const QString parent = QFileInfo(m_tempDir).path();
    if (!QDir().mkpath(parent)) refuse(m_tempDir, QStringLiteral("its parent folder cannot be created"));
    ensurePrivateFolder(m_tempDir);
    return m_tempDir;
}

} // namespace glimmerdeck
