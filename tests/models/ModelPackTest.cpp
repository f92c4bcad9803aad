/*
 * Builds a small text-embedding model, packs it with the project's script, and checks that the
 * resulting manifest and parts can be downloaded, verified and loaded. SetUp leaves the manifest
 * in manifestJson and puts each part on the loopback server under the path the manifest names. A
 * test then passes that manifest, intact or altered, to useManifest, which points sources at the
 * server, and calls make() after that if it needs the readiness service. The server's request
 * count shows how often the parts were fetched.
 */
#include "ReadinessRig.h"

#include "core/AsyncKit.h"
#include "kit/TextEmbeddingProcessor.h"
#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::models;

namespace {

// A file that cannot be opened gives empty bytes, so a missing part would be served as an empty
// 200 response instead of stopping SetUp.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Packs a tiny text-embedding model with the project's tool and serves its parts over loopback.
class ModelPackTest : public test::ReadinessRig {
protected:
    void SetUp() override {
        ReadinessRig::SetUp();
        downloaderConfiguration.allowLoopbackHttp = true;
        const QString model = path(QStringLiteral("converted"));
        modelSize = test::writeTextModelFolder(model);
        QProcess tool;
        tool.start(QStringLiteral("python3"),
                   {QStringLiteral(GLIMMERDECK_SOURCE_DIR "/tools/convert-models"), QStringLiteral("pack"),
                    QStringLiteral("text-embedding"), model, path(QStringLiteral("published")), QStringLiteral("--manifest"),
                    path(QStringLiteral("manifest.json"))});
        // Allows the script 60 seconds. A failed ASSERT in SetUp also keeps the test body from
        // running, so no test goes on without a packed model.
        ASSERT_TRUE(tool.waitForFinished(60000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        manifestJson = readAll(path(QStringLiteral("manifest.json")));
        const auto archive = ModelArchiveManifest::parse(manifestJson).archive(ModelArchiveManifest::textEmbeddingKey);
        ASSERT_TRUE(archive.has_value());
        for (const auto& part : archive->parts)
            server.setResponse(part.path.toUtf8(),
                               {200, readAll(path(QStringLiteral("published")) + part.path), {}, {}});
    }
    void useManifest(const QByteArray& json) {
        sources = std::make_shared<ModelSources>(fileUtils, std::nullopt, ModelArchiveManifest::parse(json),
                                                 QUrl(server.baseUrl()));
    }

    test::LoopbackHttpServer server;
    QByteArray manifestJson;
    qint64 modelSize = 0;
};

TEST_F(ModelPackTest, aPackedModelDownloadsAndIsAccepted) {
    const auto archive = ModelArchiveManifest::parse(manifestJson).archive(ModelArchiveManifest::textEmbeddingKey);
    EXPECT_EQ(archive->parts.size(), 3u);
    EXPECT_EQ(archive->folder, TextEmbeddingProcessor::ModelContract::folderName());
    EXPECT_EQ(archive->parts[0].path, QStringLiteral("/models/qwen/v4-8bit-v1/glimmerdeck-qwen-v4-8bit-v1.tar.gz.part0"));
    EXPECT_EQ(archive->ggufSizes.value(QStringLiteral("model.gguf")), modelSize);
    EXPECT_EQ(archive->sha256, archive->sha256.toLower());

    useManifest(manifestJson);
    EXPECT_FALSE(sources->isTextEmbeddingModelInstalled());
    ModelArtifactDownloader downloader(fileUtils, downloaderConfiguration);
    const auto request = sources->textEmbeddingDownload();
    ASSERT_TRUE(request.has_value());
    blockingWait(downloader.downloadArchive(*request, {}));
    EXPECT_TRUE(sources->isTextEmbeddingModelInstalled());
    EXPECT_EQ(sources->textEmbeddingFolderInUse(), sources->textEmbeddingInstallFolder());
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(ModelPackTest, readinessDownloadsTheModelThenLoadsIt) {
    useManifest(manifestJson);
    // With SigLIP 2 already on disk, the text model is the one left to download.
    installSigLIP2();
    make();
    text.results = {true};
    auto load = service->loadSearchModels(false);
    finish(load);
    EXPECT_TRUE(sources->isTextEmbeddingModelInstalled());
    EXPECT_EQ(text.preloads, 1);
    EXPECT_TRUE(service->isBlockingReady());
}

TEST_F(ModelPackTest, aWrongDigestCountsAsAFailedAttemptEachTime) {
    QByteArray wrong = manifestJson;
    const auto archive = ModelArchiveManifest::parse(manifestJson).archive(ModelArchiveManifest::textEmbeddingKey);
    // The replacement has 64 hex characters, as long as a real SHA-256 digest, so the manifest
    // keeps its form and the comparison is what fails.
    wrong.replace(archive->sha256.toUtf8(), QByteArray(64, 'e'));
    useManifest(wrong);
    installSigLIP2();
    make();
    auto load = service->loadSearchModels(false);
    passAttemptDelays(load);
    // Three attempts of three parts each give 9 requests; the same three attempts account for the
    // three problem lines and three reported groups below.
    EXPECT_EQ(server.requests().size(), 9u); // every attempt downloads again
    EXPECT_EQ(problemLines(QStringLiteral("Qwen download or verification failed: ")),
              QStringList(3, QStringLiteral("Qwen download or verification failed: checksumMismatch")));
    EXPECT_EQ(reportedGroups(),
              std::vector<std::optional<SentryIssueGroup>>(3, SentryIssueGroup::modelDownload(SentryModel::qwen)));
    EXPECT_EQ(text.preloads, 0);
    EXPECT_FALSE(sources->isTextEmbeddingModelInstalled());
    EXPECT_TRUE(service->isTextNetworkRetryArmed());
}

} // namespace
