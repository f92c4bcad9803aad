#pragma once

#include "engines/inference/VisualLanguageModel.h"

#include <QStringList>

#include <unistd.h>

namespace glimmerdeck::worker {

// The worker program: runs the batch (runVisualWorker) and prints its reply line on `replyFd`.
// Returns the exit status: 0 after a reply without fatalError or with "modelLoad"; 1 after a "worker"
// reply, which stands in for a batch that could not start or a reply that could not be encoded (its
// one Result has the empty id and the failure's text), and 1 when the reply could not be written.
// The batch runs on the calling thread, one image after the other.
int visualWorkerMain(const QStringList& arguments, const inference::VisualModelLoader& loader,
                     int replyFd = STDOUT_FILENO);

// The command line as the worker reads it: each argument decoded as a file name.
QStringList commandLineArguments(int argc, char** argv);

} // namespace glimmerdeck::worker
