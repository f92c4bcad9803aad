/*
 * Builds the files of a worker batch for the tests. A test makes the workspace first, writes
 * images into it, puts their paths into a request and writes that request last, each step using
 * the path returned by an earlier one.
 */
#include "WorkerTestFiles.h"

#include "core/RecordJSON.h"
#include "core/VisualWorkerWorkspace.h"
#include "descriptions/WorkerJPEG.h"
#include "support/TestImages.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace glimmerdeck::worker::test {

QString makeWorkspace(const AppPaths& paths) {
    const QString workspace = VisualWorkerWorkspace::makeWorkspacePath(paths);
    VisualWorkerWorkspace::create(workspace);
    return workspace;
}

QString writeJPEG(const QString& workspace) {
    const auto jpeg = descriptions::encodeWorkerJPEG(glimmerdeck::test::twoToneImage(64, 48));
    // Not fatal, since the function returns a value: after a failed encoding an empty file is
    // written and the test goes on, marked as failed.
    EXPECT_TRUE(jpeg);
    const QString path = workspace + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".jpg");
    glimmerdeck::test::writeBytes(path, jpeg.value_or(QByteArray()));
    return path;
}

nlohmann::ordered_json requestJSON(QList<LowOCRVisualWorkerRequest::Item> items,
                                   std::optional<qint32> parentProcessID) {
    LowOCRVisualWorkerRequest request;
    // An accepted request with these paths fails at loading a real model, which needs no model
    // files. Tests that want more replace them in the returned JSON.
    request.modelPath = QStringLiteral("/nonexistent/Models/model.gguf");
    request.projectorPath = QStringLiteral("/nonexistent/Models/projector.gguf");
    request.systemPrompt = QStringLiteral("Describe the screenshot in one sentence.");
    request.maximumOutputTokens = 96;
    request.modelInputMaxLongSide = 512;
    request.generationTemperature = 0.1f;
    request.enableThinking = false;
    request.parentProcessID = parentProcessID;
    request.items = std::move(items);
    return nlohmann::ordered_json(request);
}

QString writeRequest(const QString& workspace, const nlohmann::ordered_json& request) {
    const QString path = workspace + QStringLiteral("/request.json");
    glimmerdeck::test::writeBytes(path, QByteArray::fromStdString(RecordJSON::dump(request)));
    return path;
}

} // namespace glimmerdeck::worker::test
