#pragma once

#include "core/LowOCRVisualWorkerResponse.h"
#include "engines/inference/VisualLanguageModel.h"

#include <QStringList>

namespace glimmerdeck::worker {

// The batch named by the command line `arguments` (the program name first, then the request path;
// further arguments are ignored), in this order: the request path must name "request.json" directly
// in a private workspace of the private temporary folder (nothing is read otherwise); the request is
// read and decoded; a request with parentProcessID has the app's process watched from here until the
// end; the model is loaded with `loader`; the items are described one after another.
// Returns one Result per item, or after a failed load one Result with the empty id and the failure's
// text and fatalError "modelLoad". Throws WorkerError (missingRequestPath, invalidWorkspace,
// emptyBatch), WorkerFileError or RecordDecodingError for a batch that cannot start.
LowOCRVisualWorkerResponse runVisualWorker(const QStringList& arguments, const inference::VisualModelLoader& loader);

} // namespace glimmerdeck::worker
