#pragma once

#include "core/AppPaths.h"
#include "core/LowOCRVisualWorkerRequest.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace glimmerdeck::worker::test {

// A batch's files as the app lays them out, made with the app's own code.

// A new workspace in the private temporary folder of `paths`, created 0700.
QString makeWorkspace(const AppPaths& paths);

// A 64 x 48 image written as the app's worker JPEG at "<workspace>/<UUID>.jpg"; returns its path.
QString writeJPEG(const QString& workspace);

// The JSON of a request as the app writes it, with the given items and model files that do not exist.
// Without a parent process id the key is left out, as for a worker that runs without a watch.
nlohmann::ordered_json requestJSON(QList<LowOCRVisualWorkerRequest::Item> items,
                                   std::optional<qint32> parentProcessID = std::nullopt);

// Writes `request` as "<workspace>/request.json"; returns that path.
QString writeRequest(const QString& workspace, const nlohmann::ordered_json& request);

} // namespace glimmerdeck::worker::test
