#include "worker/RunVisualWorker.h"

#include "core/LowOCRVisualWorkerRequest.h"
#include "core/RecordJSON.h"
#include "core/VisualWorkerWorkspace.h"
#include "worker/DescribeWorkerItems.h"
#include "worker/ParentProcessWatch.h"
#include "worker/ReadWorkerFile.h"
#include "worker/WorkerError.h"
#include "worker/WorkerWorkspace.h"

#include <QFile>

#include <exception>
#include <filesystem>
#include <memory>

namespace glimmerdeck::worker {

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

LowOCRVisualWorkerResponse runVisualWorker(const QStringList& arguments, const inference::VisualModelLoader& loader) {
    if (arguments.size() < 2) throw WorkerError(WorkerError::Case::missingRequestPath);
    const std::optional<QString> workspace = validateWorkerWorkspace(arguments.at(1));
    if (!workspace) throw WorkerError(WorkerError::Case::invalidWorkspace);

    const QByteArray bytes =
        readWorkerFile(*workspace + QLatin1Char('/') + QLatin1String(VisualWorkerWorkspace::requestFileName));
    const auto request = RecordJSON::decode<LowOCRVisualWorkerRequest>(bytes.toStdString());
    if (request.items.isEmpty()) throw WorkerError(WorkerError::Case::emptyBatch);

    std::unique_ptr<ParentProcessWatch> watch;
    if (request.parentProcessID) watch = watchParentProcess(*request.parentProcessID, *workspace);

    std::unique_ptr<inference::VisualModelRunner> runner;
    try {
        runner = loader(nativePath(request.modelPath), nativePath(request.projectorPath));
    } catch (const std::exception& error) {
        return {{{QString(), std::nullopt, describe(error)}}, QStringLiteral("modelLoad")};
    }

    QList<LowOCRVisualWorkerResponse::Result> results = describeWorkerItems(*runner, request);
    watch.reset();
    return {std::move(results), std::nullopt};
}

} // namespace glimmerdeck::worker
