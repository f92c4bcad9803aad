#include "descriptions/WriteWorkerRequest.h"

#include "core/LowOCRVisualWorkerRequest.h"
#include "core/VisualWorkerWorkspace.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions {
namespace {

class WriteWorkerRequestTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        m_workspace = VisualWorkerWorkspace::makeWorkspacePath(paths());
        VisualWorkerWorkspace::create(m_workspace);
    }

    QStringList workspaceEntries() const {
        return QDir(m_workspace).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    static QByteArray contentOf(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    const LowOCRVisualModelArtifactPaths m_artifacts{QStringLiteral("/models/LFM2.5-VL-450M-Q4_0.gguf"),
                                                     QStringLiteral("/models/mmproj-LFM2.5-VL-450m-Q8_0.gguf")};
    const QList<VisualWorkerImage> m_images{
        {QStringLiteral("photos://B7-22/L0/001"), QByteArray("\xff\xd8 first")},
        {QStringLiteral("/home/me/Pictures/shot.png"), QByteArray("\xff\xd8 second")}};
    QString m_workspace;
};

TEST_F(WriteWorkerRequestTest, WritesEachImageUnderItsOwnNameAndTheRequestInOrder) {
    const QString requestPath = writeWorkerRequest(m_images, m_artifacts, m_workspace, {});
    EXPECT_EQ(requestPath, QDir(m_workspace).absoluteFilePath(QStringLiteral("request.json")));

    const QByteArray json = contentOf(requestPath);
    const auto request = nlohmann::ordered_json::parse(json.toStdString()).get<LowOCRVisualWorkerRequest>();
    EXPECT_EQ(request.modelPath, m_artifacts.model);
    EXPECT_EQ(request.projectorPath, m_artifacts.projector);
    EXPECT_EQ(request.systemPrompt,
              QStringLiteral("Create one concrete retrieval sentence naming the depicted subjects, objects, setting, "
                             "and action. Focus on visually distinctive details that would help someone find this "
                             "item later. Begin directly with the depicted content and use plain natural language."));
    EXPECT_EQ(request.systemPrompt.size(), 255);
    EXPECT_EQ(request.maximumOutputTokens, 64);
    EXPECT_EQ(request.modelInputMaxLongSide, 512);
    EXPECT_EQ(request.generationTemperature, 0.1f);
    EXPECT_TRUE(json.contains("\"generationTemperature\":0.1,"));
    EXPECT_FALSE(request.enableThinking);
    EXPECT_EQ(request.parentProcessID, qint32(::getpid()));

    ASSERT_EQ(request.items.size(), 2);
    const QRegularExpression jpegName(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.jpg$"));
    for (qsizetype i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& item = request.items[i];
        EXPECT_EQ(item.id, m_images[i].assetId);
        EXPECT_EQ(item.prompt, QStringLiteral("Write one concrete retrieval sentence about the depicted subjects, "
                                              "objects, setting, and action."));
        EXPECT_EQ(item.prompt.size(), 96);
        const QFileInfo jpeg(item.jpegPath);
        EXPECT_TRUE(jpeg.isAbsolute());
        EXPECT_EQ(jpeg.absolutePath(), QFileInfo(m_workspace).absoluteFilePath());
        EXPECT_TRUE(jpegName.match(jpeg.fileName()).hasMatch()) << qPrintable(jpeg.fileName());
        EXPECT_EQ(contentOf(item.jpegPath), m_images[i].jpeg);
    }
    EXPECT_NE(request.items[0].jpegPath, request.items[1].jpegPath);
    // Nothing else is left in the workspace, no temporary file of the atomic writes either.
    QStringList expected{QFileInfo(request.items[0].jpegPath).fileName(),
                         QFileInfo(request.items[1].jpegPath).fileName(), QStringLiteral("request.json")};
    expected.sort();
    EXPECT_EQ(workspaceEntries(), expected);
}

TEST_F(WriteWorkerRequestTest, ACancelledTokenStopsBeforeAnythingIsWritten) {
    CancellationSource cancellation;
    cancellation.cancel();
    EXPECT_THROW(writeWorkerRequest(m_images, m_artifacts, m_workspace, cancellation.token()), CancellationError);
    EXPECT_TRUE(workspaceEntries().isEmpty());
}

TEST_F(WriteWorkerRequestTest, AWorkspaceThatIsGoneFailsTheWrite) {
    VisualWorkerWorkspace::remove(m_workspace);
    EXPECT_THROW(writeWorkerRequest(m_images, m_artifacts, m_workspace, {}), VisualWorkerWorkspaceError);
    EXPECT_FALSE(QFileInfo::exists(m_workspace));
}

} // namespace
} // namespace glimmerdeck::descriptions
