/*
 * Lays out one batch in the workspace folder: first the JPEG files, then the JSON request that
 * refers to them by absolute path. The request comes last, so that once it exists every image it
 * names is complete.
 */
#include "descriptions/WriteWorkerRequest.h"

#include "core/LowOCRVisualWorkerRequest.h"
#include "core/VisualWorkerWorkspace.h"

#include <QDir>
#include <QSaveFile>
#include <QUuid>

#include <unistd.h>

namespace glimmerdeck::descriptions {

namespace {

// Writes to a temporary file beside `path` and renames it over `path`, so the worker never reads a
// half-written file.
void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    // A short write counts as a failure. Without a successful commit() the target `path` keeps its
    // earlier state.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        // dirName() gives the last path component, so the message names "request.json" and not its
        // folder.
        throw VisualWorkerWorkspaceError(
            QStringLiteral("The worker file %1 cannot be written: %2").arg(QDir(path).dirName(), file.errorString()));
    }
}

} // namespace

QString writeWorkerRequest(const QList<VisualWorkerImage>& images, const LowOCRVisualModelArtifactPaths& artifacts,
                           const QString& workspacePath, const CancellationToken& token) {
    const QDir workspace(workspacePath);
    LowOCRVisualWorkerRequest request;
    request.items.reserve(images.size());
    for (const VisualWorkerImage& image : images) {
        token.throwIfCancelled();
        // A fresh name for each image keeps two entries with the same asset id from overwriting
        // one another.
        const QString jpegPath =
            workspace.absoluteFilePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".jpg");
        writeAtomically(jpegPath, image.jpeg);
        request.items.push_back({image.assetId, jpegPath, QString::fromUtf8(VisualWorkerRequestValues::itemPrompt)});
    }

    request.modelPath = artifacts.model;
    request.projectorPath = artifacts.projector;
    request.systemPrompt = QString::fromUtf8(VisualWorkerRequestValues::systemPrompt);
    request.maximumOutputTokens = VisualWorkerRequestValues::maximumOutputTokens;
    request.modelInputMaxLongSide = VisualWorkerRequestValues::modelInputMaxLongSide;
    request.generationTemperature = VisualWorkerRequestValues::generationTemperature;
    // Corresponds to the "thinking:false" entry of the settings fingerprint; change both together
    // so that old descriptions become stale.
    request.enableThinking = false;
    request.parentProcessID = qint32(::getpid());

    const QString requestPath = workspace.absoluteFilePath(QLatin1String(VisualWorkerWorkspace::requestFileName));
    writeAtomically(requestPath, QByteArray::fromStdString(nlohmann::ordered_json(request).dump()));
    // This path is the worker's first argument in VisualWorkerProcess::start().
    return requestPath;
}

} // namespace glimmerdeck::descriptions
