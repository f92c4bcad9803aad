#include "WorkerTestFiles.h"

#include "descriptions/VisualWorkerWorkspace.h"
#include "descriptions/WorkerJPEG.h"
#include "library/RecordJSON.h"
#include "support/TestImages.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace glimmerdeck::worker::test {

QString makeWorkspace(const AppPaths& paths) {
    const QString workspace = descriptions::VisualWorkerWorkspace::makeWorkspacePath(paths);
    descriptions::VisualWorkerWorkspace::create(workspace);
    return workspace;
}

QString writeJPEG(const QString& workspace) {
    const auto jpeg = descriptions::encodeWorkerJPEG(glimmerdeck::test::twoToneImage(64, 48));
    EXPECT_TRUE(jpeg);
    const QString path = workspace + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                         QStringLiteral(".jpg");
    glimmerdeck::test::writeBytes(path, jpeg.value_or(QByteArray()));
    return path;
}

nlohmann::ordered_json requestJSON(QList<descriptions::LowOCRVisualWorkerRequest::Item> items,
                                   std::optional<qint32> parentProcessID) {
    descriptions::LowOCRVisualWorkerRequest request;
    request.modelPath = QStringLiteral("/nonexistent/Models/model.gguf");
    request.projectorPath = QStringLiteral("/nonexistent/Models/projector.gguf");
    request.systemPrompt = QStringLiteral("Describe the screenshot in one sentence.");
    request.maximumOutputTokens = 96;
    request.modelInputMaxLongSide = 512;
    request.generationTemperature = 0.1f;
    request.enableThinking = false;
    request.parentProcessID = parentProcessID.value_or(0);
    request.items = std::move(items);
    nlohmann::ordered_json json(request);
    if (!parentProcessID) json.erase("parentProcessID");
    return json;
}

QString writeRequest(const QString& workspace, const nlohmann::ordered_json& request) {
    const QString path = workspace + QStringLiteral("/request.json");
    glimmerdeck::test::writeBytes(path, QByteArray::fromStdString(library::RecordJSON::dump(request)));
    return path;
}

} // namespace glimmerdeck::worker::test
