/*
 * Decides whether a request path lies in an acceptable workspace and returns that folder's path,
 * or nothing. The path's shape is checked first, then the folder itself on disk; the one-argument
 * form supplies the temporary root from the environment.
 */
#include "worker/WorkerWorkspace.h"

#include "core/AppPaths.h"
#include "core/VisualWorkerWorkspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace glimmerdeck::worker {

std::optional<QString> validateWorkerWorkspace(const QString& requestPath, const QString& tempRoot) {
    if (requestPath.isEmpty() || tempRoot.isEmpty()) return std::nullopt;
    // Dot segments are resolved textually before any check, so "root/a/../b/request.json" is
    // judged as "root/b/request.json".
    const QString request = QDir::cleanPath(QDir::current().absoluteFilePath(requestPath));
    const QFileInfo requestInfo(request);
    if (requestInfo.fileName() != QLatin1String(VisualWorkerWorkspace::requestFileName)) return std::nullopt;
    const QString workspace = requestInfo.path();
    const QFileInfo workspaceInfo(workspace);
    // The parent must equal the root exactly, so a deeper folder is refused.
    if (workspaceInfo.path() != QDir::cleanPath(tempRoot)) return std::nullopt;
    if (!workspaceInfo.fileName().startsWith(QLatin1String(VisualWorkerWorkspace::namePrefix))) return std::nullopt;

    // Only a folder this user made private can be trusted not to have been planted or swapped.
    struct stat st {};
    // lstat does not follow a link in the last component, so a symbolic link to a folder fails the
    // directory test below.
    if (::lstat(QFile::encodeName(workspace).constData(), &st) != 0) return std::nullopt;
    // The mask includes the set-ID and sticky bits, so mode 01700 is refused as well as 0750.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) return std::nullopt;
    return workspace;
}

std::optional<QString> validateWorkerWorkspace(const QString& requestPath) {
    QString tempRoot;
    try {
        tempRoot = AppPaths::fromEnvironment().privateTempDir();
    } catch (const AppPathsError&) {
        // Without a temporary root no path can qualify, so the caller sees an invalid workspace
        // rather than this exception.
        return std::nullopt;
    }
    return validateWorkerWorkspace(requestPath, tempRoot);
}

} // namespace glimmerdeck::worker
