#pragma once

#include "core/AppPaths.h"
#include "core/GlimmerdeckError.h"

#include <QDateTime>
#include <QString>

namespace glimmerdeck {

class VisualWorkerWorkspaceError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// The private folder one worker batch runs in: "Glimmerdeck-Visual-Worker-<UUID>" directly inside the
// user-private temporary folder, mode 0700, holding "request.json" and the batch's JPEGs. It lives in
// the private folder rather than a shared one so that no other user can plant or swap a workspace.
// The app makes and removes it; the worker checks it and removes it only when the app died first.
class VisualWorkerWorkspace {
public:
    static constexpr auto namePrefix = "Glimmerdeck-Visual-Worker-";
    static constexpr auto requestFileName = "request.json";
    static constexpr qint64 staleAfterSeconds = 3600;

    // A new, unique workspace location inside `paths.privateTempDir()`; nothing is created. Throws
    // AppPathsError when the private temporary folder cannot be used.
    static QString makeWorkspacePath(const AppPaths& paths);

    // Creates the folder with mode 0700. A folder or file already at `path` is refused, never reused.
    // Throws VisualWorkerWorkspaceError.
    static void create(const QString& path);

    // Removes the folder and everything in it without following any symbolic link (a link inside is
    // removed as a link; a link at `path` itself is left alone). Failures are ignored.
    static void remove(const QString& path);

    // Removes workspaces that earlier runs left in `tempRoot`: real folders of this user whose name
    // starts with the prefix and whose content was last modified at least an hour before `now`.
    // Symbolic links, other users' entries and other names are never touched; failures are ignored.
    static void removeStaleWorkerWorkspaces(const QString& tempRoot, const QDateTime& now);
};

} // namespace glimmerdeck
