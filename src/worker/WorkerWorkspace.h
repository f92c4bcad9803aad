#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck::worker {

// The workspace folder that holds the request at `requestPath`, or nothing when the path is not a
// workspace request. The path is made absolute against the current folder and cleaned of "." and ".."
// without resolving links; then its file name must be exactly "request.json", its folder's name must
// start with "Glimmerdeck-Visual-Worker-", and that folder must sit directly inside `tempRoot` (compared
// as cleaned text). The folder itself must be a real folder (not a link), owned by this user, mode 0700.
std::optional<QString> validateWorkerWorkspace(const QString& requestPath, const QString& tempRoot);

// The same against the private temporary folder named by the environment the worker inherited from
// the app; nothing when that folder cannot be used.
std::optional<QString> validateWorkerWorkspace(const QString& requestPath);

} // namespace glimmerdeck::worker
