#include "assistant/GlimmerdeckMCPLauncher.h"

#include "engines/mcp/MCPEndpointLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace glimmerdeck::assistant {

namespace {

constexpr mode_t launcherMode = 0755;

[[noreturn]] void failLauncherFile(int code, const char* what) {
    // Qt may have cleared errno on its way out; a failure still needs a code.
    throw std::system_error(code != 0 ? code : EIO, std::generic_category(), what);
}

bool isExecutableFile(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat status {};
    return ::stat(local.constData(), &status) == 0 && S_ISREG(status.st_mode) && ::access(local.constData(), X_OK) == 0;
}

QByteArray currentLauncherBytes(const QString& path) {
    QFile current(path);
    if (!current.open(QIODevice::ReadOnly)) return {};
    return current.readAll();
}

void writeLauncher(const QString& path, const QByteArray& bytes) {
    // QSaveFile refuses to replace a file it could not write in place, though the folder allows the
    // swap; the mode is set below anyway, so an own launcher the user locked gets it back first.
    const QByteArray local = QFile::encodeName(path);
    if (::access(local.constData(), W_OK) != 0 && errno == EACCES) ::chmod(local.constData(), launcherMode);
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) failLauncherFile(errno, "cannot create the launcher");
    // The new file is executable the moment it replaces the old one: no client meets it without mode.
    if (::fchmod(file.handle(), launcherMode) != 0) failLauncherFile(errno, "cannot set the launcher's mode");
    errno = 0;
    if (file.write(bytes) != bytes.size()) failLauncherFile(errno, "cannot write the launcher");
    errno = 0;
    if (!file.commit()) failLauncherFile(errno, "cannot replace the launcher");
}

} // namespace

QString GlimmerdeckMCPLauncher::launcherPath() {
    const auto location = mcp::MCPEndpointLocation::forEffectiveUser().value_or(
        mcp::MCPEndpointLocation::underHome(QDir::homePath().toStdString()));
    return QString::fromStdString(location.folder()) + QStringLiteral("/MCP/glimmerdeck-mcp");
}

QString GlimmerdeckMCPLauncher::install() {
    return installAt(launcherPath(), QCoreApplication::applicationDirPath());
}

QString GlimmerdeckMCPLauncher::launcherPathUnderHome(const QString& home) {
    return QString::fromStdString(mcp::MCPEndpointLocation::underHome(home.toStdString()).folder()) +
           QStringLiteral("/MCP/glimmerdeck-mcp");
}

QString GlimmerdeckMCPLauncher::installAt(const QString& launcherPath, const QString& bridgeFolder) {
    const QString bridgeProgram = bridgeFolder + QLatin1Char('/') + QLatin1String(bridgeProgramName);
    if (!isExecutableFile(bridgeProgram)) throw LauncherError::bundledToolMissing(bridgeProgram);

    std::error_code folderError;
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(launcherPath).path()).toStdString(), folderError);
    if (folderError) throw std::system_error(folderError, "cannot create the launcher's folder");

    const QByteArray bytes = content(bridgeProgram);
    // An up-to-date launcher is left alone (its modification time too); an unreadable one counts as absent.
    if (currentLauncherBytes(launcherPath) != bytes) writeLauncher(launcherPath, bytes);

    const QByteArray local = QFile::encodeName(launcherPath);
    if (::chmod(local.constData(), launcherMode) != 0) failLauncherFile(errno, "cannot set the launcher's mode");
    if (::access(local.constData(), X_OK) != 0) throw LauncherError::launcherNotExecutable(launcherPath);
    return launcherPath;
}

QByteArray GlimmerdeckMCPLauncher::content(const QString& bridgeProgramPath) {
    QString quoted = bridgeProgramPath;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return (QStringLiteral("#!/bin/sh\nexec '") + quoted + QStringLiteral("' \"$@\"")).toUtf8();
}

} // namespace glimmerdeck::assistant
