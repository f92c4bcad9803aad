#pragma once

#include "core/GlimmerdeckError.h"
#include "core/LowOCRVisualWorkerResponse.h"

#include <QByteArray>

namespace glimmerdeck::worker {

// The reply could not be turned into its line.
class WorkerReplyEncodingError : public GlimmerdeckError {
public:
    using GlimmerdeckError::GlimmerdeckError;
};

// The whole reply line: the reply prefix, Base64 of the compact JSON, a line feed. Throws
// WorkerReplyEncodingError when the JSON cannot be written or the line would exceed the 1 MiB the app
// reads at most, so that the worker answers with a failure the app can still read.
QByteArray encodeWorkerReplyLine(const LowOCRVisualWorkerResponse& response);

} // namespace glimmerdeck::worker
