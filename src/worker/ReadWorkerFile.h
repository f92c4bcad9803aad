#pragma once

#include "core/GlimmerdeckError.h"

#include <QByteArray>
#include <QString>

namespace glimmerdeck::worker {

// A file of the workspace (the request or a JPEG) that could not be read.
class WorkerFileError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// The whole content of the file at `path`. Throws WorkerFileError with the system's reason; the text
// names the file by its name only, since the reply may end up in the app's log.
QByteArray readWorkerFile(const QString& path);

} // namespace glimmerdeck::worker
