#pragma once

#include "core/LowOCRVisualWorkerResponse.h"
#include "engines/inference/VisualLanguageModel.h"

#include <QStringList>

namespace glimmerdeck::worker {

// The batch named by the command line `arguments` (the program name first, then the request path, then
// optionally "--threads" and the CPU threads the model may run on; further arguments are ignored), in
// this order: a "--threads" must be followed by a positive whole number; the request path must name
// "request.json" directly in a private workspace of the private temporary folder (nothing is read
// otherwise); the request is read and decoded; a request with parentProcessID has the app's process
// watched from here until the end; the model is loaded with `loader` on that many threads, at most the
// cores this process may use, and without "--threads" on every one of them (0); the items are
// described one after another.
// Returns one Result per item, or after a failed load one Result with the empty id and the failure's
// text and fatalError "modelLoad". Throws WorkerError (missingRequestPath, invalidThreadCount,
// invalidWorkspace, emptyBatch), WorkerFileError or RecordDecodingError for a batch that cannot start.
LowOCRVisualWorkerResponse runVisualWorker(const QStringList& arguments, const inference::VisualModelLoader& loader);

} // namespace glimmerdeck::worker
