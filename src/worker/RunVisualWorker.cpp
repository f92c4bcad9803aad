/*
 * Carries a batch from the command line to its results: arguments and workspace are checked, the
 * request is decoded, the parent watch starts, the model loads and the items are described.
 * Failures before the load leave as exceptions, while a failed load becomes an ordinary response.
 * The validated workspace path serves both for finding the request and for the watch's cleanup.
 */
#include "worker/RunVisualWorker.h"

#include "core/CpuBudget.h"
#include "core/LowOCRVisualWorkerRequest.h"
#include "core/RecordJSON.h"
#include "core/VisualWorkerWorkspace.h"
#include "worker/DescribeWorkerItems.h"
#include "worker/ParentProcessWatch.h"
#include "worker/ReadWorkerFile.h"
#include "worker/WorkerError.h"
#include "worker/WorkerWorkspace.h"

#include <QFile>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

namespace glimmerdeck::worker {

namespace {

// Goes through Qt's file name encoding, so the path has the same bytes that Qt's own file
// functions would use.
std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The app passes the threads its CPU budget leaves the worker; more threads than cores would only
// spin at ggml's barriers, should this process run on fewer cores than the app.
int modelThreads(const QStringList& arguments) {
    // Stays 0 when the option is missing, and the minimum below then keeps it 0.
    int threads = 0;
    // Starts after the program name and the request path. If the option is repeated, the last
    // value counts, but each one must be valid.
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        if (arguments.at(i) != QLatin1String("--threads")) continue;
        if (++i == arguments.size()) throw WorkerError(WorkerError::Case::invalidThreadCount);
        // Digits only: toInt would also take a sign and surrounding spaces.
        const QString& value = arguments.at(i);
        // An empty value passes this test, since all_of is true for an empty range, but toInt then
        // clears ok and it is rejected. A number too large for int fails the same way.
        const bool digits = std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        bool ok = false;
        threads = digits ? value.toInt(&ok) : 0;
        if (!ok || threads < 1) throw WorkerError(WorkerError::Case::invalidThreadCount);
    }
    // With 4 allowed cores, 8 becomes 4 and 2 stays 2.
    return std::min(threads, CpuBudget::allowedCores());
}

} // namespace

LowOCRVisualWorkerResponse runVisualWorker(const QStringList& arguments, const inference::VisualModelLoader& loader) {
    if (arguments.size() < 2) throw WorkerError(WorkerError::Case::missingRequestPath);
    // Checked before the workspace is touched, so a bad thread count is reported ahead of a bad
    // path.
    const int threads = modelThreads(arguments);
    const std::optional<QString> workspace = validateWorkerWorkspace(arguments.at(1));
    if (!workspace) throw WorkerError(WorkerError::Case::invalidWorkspace);

    const QByteArray bytes =
        readWorkerFile(*workspace + QLatin1Char('/') + QLatin1String(VisualWorkerWorkspace::requestFileName));
    const auto request = RecordJSON::decode<LowOCRVisualWorkerRequest>(bytes.toStdString());
    if (request.items.isEmpty()) throw WorkerError(WorkerError::Case::emptyBatch);

    // Declared outside the if so that the watch spans both the load and the descriptions; leaving
    // early by return or exception also cancels it.
    std::unique_ptr<ParentProcessWatch> watch;
    if (request.parentProcessID) watch = watchParentProcess(*request.parentProcessID, *workspace);

    std::unique_ptr<inference::VisualModelRunner> runner;
    // Covers the loader alone, so that only its failures are labelled "modelLoad".
    try {
        runner = loader(nativePath(request.modelPath), nativePath(request.projectorPath), threads);
    } catch (const std::exception& error) {
        return {{{QString(), std::nullopt, describe(error)}}, QStringLiteral("modelLoad")};
    }

    QList<LowOCRVisualWorkerResponse::Result> results = describeWorkerItems(*runner, request);
    // Joins the watch thread before returning; from here on, the parent's exit no longer triggers
    // the workspace removal.
    watch.reset();
    return {std::move(results), std::nullopt};
}

} // namespace glimmerdeck::worker
