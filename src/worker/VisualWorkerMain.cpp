/*
 * Runs the batch and maps its outcome to a reply and an exit status. A batch that throws, or a
 * response that cannot be encoded, is replaced by a failure reply built from the exception's text.
 */
#include "worker/VisualWorkerMain.h"

#include "worker/RunVisualWorker.h"
#include "worker/WriteWorkerResponse.h"

#include <QFile>

#include <exception>

namespace glimmerdeck::worker {

namespace {

// The reply of a batch that failed as a whole; a failure to print it is ignored, the status says it.
void writeWorkerFailure(const QString& description, int replyFd) {
    // The failure text has to be encoded too and may fail in turn; catching that here keeps the
    // caller on its way to returning 1.
    try {
        writeWorkerResponse({{{QString(), std::nullopt, description}}, QStringLiteral("worker")}, replyFd);
    } catch (const WorkerReplyEncodingError&) {
    }
}

} // namespace

int visualWorkerMain(const QStringList& arguments, const inference::VisualModelLoader& loader, int replyFd) {
    LowOCRVisualWorkerResponse response;
    try {
        response = runVisualWorker(arguments, loader);
    } catch (const std::exception& error) {
        writeWorkerFailure(describe(error), replyFd);
        return 1;
    }
    try {
        // A false result gets no second reply; only an encoding error does.
        return writeWorkerResponse(response, replyFd) ? 0 : 1;
    } catch (const WorkerReplyEncodingError& error) {
        writeWorkerFailure(error.description(), replyFd);
        return 1;
    }
}

// Keeps the program name at index 0, which is why runVisualWorker looks for the request path at
// index 1.
QStringList commandLineArguments(int argc, char** argv) {
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i) arguments.push_back(QFile::decodeName(argv[i]));
    return arguments;
}

} // namespace glimmerdeck::worker
