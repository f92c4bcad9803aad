#pragma once

#include "worker/EncodeWorkerReplyLine.h"

#include <unistd.h>

namespace glimmerdeck::worker {

// Prints the reply line (encodeWorkerReplyLine) to `fd` with a single write, continued after an
// interrupted or partial one, so that nothing else the process prints can land inside the line.
// Throws WorkerReplyEncodingError when the reply cannot be encoded (nothing is written then); returns
// false when the descriptor did not take the whole line.
bool writeWorkerResponse(const LowOCRVisualWorkerResponse& response, int fd = STDOUT_FILENO);

} // namespace glimmerdeck::worker
