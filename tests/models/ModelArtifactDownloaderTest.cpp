#include "core/AsyncKit.h"
#include "engines/inference/GgufWriter.h"
#include "kit/TextEmbeddingProcessor.h"
#include "logging/FileUtils.h"
#include "models/ModelArtifactDownloader.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempRoot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QProcess>

#include <gtest/gtest.h>

#include <mutex>

using namespace glimmerdeck;
using namespace glimmerdeck::models;
using DownloadError = ModelArtifactDownloader::DownloadError;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A model folder "<name>/model.gguf" (plus a note naming the build) packed with the system tar.
QByteArray packModel(const QString& workFolder, const QString& name, const QString& note) {
    const QString folder = workFolder + QLatin1Char('/') + name;
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    inference::GgufWriter writer;
    writer.setString("general.architecture", "tiny");
    writer.addTensor("w", {4096}, GGML_TYPE_F32, inference::uniformFill(7, 1.0f));
    writer.write(QFile::encodeName(folder + QStringLiteral("/model.gguf")).toStdString());
    QFile marker(folder + QStringLiteral("/note.txt"));
    EXPECT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(note.toUtf8());
    marker.close();
    const QString archive = workFolder + QStringLiteral("/archive.tar.gz");
    QFile::remove(archive);
    QProcess tar;
    tar.start(QStringLiteral("/usr/bin/tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), workFolder, name});
    EXPECT_TRUE(tar.waitForFinished());
    EXPECT_EQ(tar.exitCode(), 0);
    return readAll(archive);
}

QString sha256(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// What a download ended with: "ok", a case name, "cancelled" or "network:<code>".
QString outcome(QCoro::Task<> task) {
    try {
        blockingWait(std::move(task));
        return QStringLiteral("ok");
    } catch (const DownloadError& e) {
        return DownloadError::caseName(e.kind());
    } catch (const CancellationError&) {
        return QStringLiteral("cancelled");
    } catch (const ModelArtifactDownloader::NetworkError& e) {
        return QStringLiteral("network:%1").arg(e.code());
    }
}

class ModelArtifactDownloaderTest : public test::TempRootTest {
protected:
    static constexpr const char* kFolder = "Tiny-Model";

    void SetUp() override {
        TempRootTest::SetUp();
        fileUtils = std::make_shared<FileUtils>(paths());
        models = paths().dataDir() + QStringLiteral("/Models");
        destination = models + QLatin1Char('/') + QString::fromLatin1(kFolder);
        QDir().mkpath(path(QStringLiteral("work")));
    }
    void TearDown() override {
        server.resume();
        TempRootTest::TearDown();
    }

    ModelArtifactDownloader::Configuration configuration(std::chrono::milliseconds stall = std::chrono::seconds(60)) {
        ModelArtifactDownloader::Configuration c;
        c.allowLoopbackHttp = true;
        c.stallTimeout = stall;
        return c;
    }

    // Serves `archive` in three parts under /models/tiny/m.tar.gz.part<i>; answers the request.
    ModelDownloadRequest publish(const QByteArray& archive, int parts = 3) {
        ModelDownloadRequest request;
        const qsizetype share = archive.size() / parts + 1;
        for (int i = 0; i < parts; ++i) {
            const QByteArray body = archive.mid(i * share, share);
            const QByteArray path = "/models/tiny/m.tar.gz.part" + QByteArray::number(i);
            server.setResponse(path, {200, body, {}, {}});
            request.parts.push_back({QUrl(server.baseUrl() + QString::fromLatin1(path)), body.size()});
        }
        request.sha256 = sha256(archive);
        request.destination = destination;
        request.archiveFolder = QString::fromLatin1(kFolder);
        request.validate = [](const QString& folder) { return TextEmbeddingProcessor::isValidModelSnapshot(folder); };
        return request;
    }

    QCoro::Task<> download(ModelArtifactDownloader& downloader, ModelDownloadRequest request,
                           CancellationToken token = {}) {
        return downloader.downloadArchive(std::move(request), [this](double f) {
            std::lock_guard lock(progressMutex);
            progress.push_back(f);
        }, token);
    }

    QStringList leftovers() const {
        return QDir(models).entryList({QStringLiteral(".download-*"), QStringLiteral(".model-*")},
                                      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString installedNote() const { return QString::fromUtf8(readAll(destination + QStringLiteral("/note.txt"))); }

    test::LoopbackHttpServer server;
    std::shared_ptr<FileUtils> fileUtils;
    QString models, destination;
    std::mutex progressMutex;
    std::vector<double> progress;
};

TEST_F(ModelArtifactDownloaderTest, installsAndReportsProgress) {
    const QByteArray archive = packModel(path(QStringLiteral("work")), QString::fromLatin1(kFolder), QStringLiteral("v1"));
    ModelArtifactDownloader downloader(fileUtils, configuration());
    EXPECT_EQ(outcome(download(downloader, publish(archive))), QStringLiteral("ok"));
    EXPECT_EQ(installedNote(), QStringLiteral("v1"));
    EXPECT_TRUE(TextEmbeddingProcessor::isValidModelSnapshot(destination));
    EXPECT_TRUE(leftovers().isEmpty());
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.requests()[2].path, QByteArray("/models/tiny/m.tar.gz.part2"));

    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_DOUBLE_EQ(progress[progress.size() - 2], 0.92);
    EXPECT_NEAR(progress[progress.size() - 3], 0.9, 1e-3);
}

TEST_F(ModelArtifactDownloaderTest, failuresLeaveNothingBehind) {
    const QString work = path(QStringLiteral("work"));
    const QByteArray good = packModel(work, QString::fromLatin1(kFolder), QStringLiteral("v2"));
    const QByteArray wrongFolder = packModel(work, QStringLiteral("Other"), QStringLiteral("v2"));

    struct Row {
        const char* name;
        QByteArray archive;
        std::function<void(ModelDownloadRequest&)> change;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"404 part", good, [&](ModelDownloadRequest& r) {
             server.setResponse(r.parts[1].url.path().toUtf8(), {404, "missing", {}, {}});
         }, "invalidResponse"},
        {"206 part", good, [&](ModelDownloadRequest& r) {
             server.setResponse(r.parts[0].url.path().toUtf8(), {206, good.left(r.parts[0].size), {}, {}});
         }, "invalidResponse"},
        {"wrong digest", good, [](ModelDownloadRequest& r) { r.sha256 = QString(64, QLatin1Char('0')); }, "checksumMismatch"},
        {"upper-case digest", good, [](ModelDownloadRequest& r) { r.sha256 = r.sha256.toUpper(); }, "checksumMismatch"},
        {"wrong top-level folder", wrongFolder, [](ModelDownloadRequest&) {}, "invalidArtifacts"},
        {"short part", good, [&](ModelDownloadRequest& r) {
             const QByteArray whole = good.mid(r.parts[0].size, r.parts[1].size);
             server.setResponse(r.parts[1].url.path().toUtf8(), {200, whole.chopped(1), {}, {}});
         }, "invalidResponse"},
        {"long part", good, [&](ModelDownloadRequest& r) {
             const QByteArray whole = good.mid(r.parts[0].size, r.parts[1].size);
             server.setResponse(r.parts[1].url.path().toUtf8(), {200, whole + "x", {}, {}});
         }, "invalidResponse"},
        {"redirect to plain http elsewhere", good, [&](ModelDownloadRequest& r) {
             server.setResponse(r.parts[0].url.path().toUtf8(), {302, {}, "http://models.invalid/part0", {}});
         }, "invalidResponse"},
        {"part address not https", good, [](ModelDownloadRequest& r) {
             r.parts[2].url = QUrl(QStringLiteral("http://models.invalid/part2"));
         }, "invalidResponse"},
        {"no parts", good, [](ModelDownloadRequest& r) { r.parts.clear(); }, "invalidResponse"},
        {"not a gzip archive", good.mid(10), [](ModelDownloadRequest&) {}, "extractionFailed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ModelArtifactDownloader downloader(fileUtils, configuration());
        auto request = publish(row.archive);
        row.change(request);
        EXPECT_EQ(outcome(download(downloader, request)), QString::fromLatin1(row.expected));
        EXPECT_FALSE(QFileInfo::exists(destination));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(ModelArtifactDownloaderTest, followsLoopbackRedirects) {
    const QByteArray archive = packModel(path(QStringLiteral("work")), QString::fromLatin1(kFolder), QStringLiteral("v3"));
    ModelArtifactDownloader downloader(fileUtils, configuration());
    auto request = publish(archive);
    const QByteArray moved = "/elsewhere/part0";
    server.setResponse(moved, {200, archive.left(request.parts[0].size), {}, {}});
    server.setResponse(request.parts[0].url.path().toUtf8(), {302, {}, (server.baseUrl() + QString::fromLatin1(moved)).toUtf8(), {}});
    EXPECT_EQ(outcome(download(downloader, request)), QStringLiteral("ok"));
    EXPECT_EQ(installedNote(), QStringLiteral("v3"));
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST_F(ModelArtifactDownloaderTest, cancelDuringTheSecondPart) {
    const QByteArray archive = packModel(path(QStringLiteral("work")), QString::fromLatin1(kFolder), QStringLiteral("v4"));
    ModelArtifactDownloader downloader(fileUtils, configuration());
    auto request = publish(archive);
    const QByteArray second = archive.mid(request.parts[0].size, request.parts[1].size);
    server.setResponse(request.parts[1].url.path().toUtf8(), {200, second, {}, 100});

    CancellationSource cancel;
    auto running = download(downloader, request, cancel.token());
    ASSERT_TRUE(server.waitForRequests(2, std::chrono::seconds(30)));
    // The first part is in the joined file; the second is held after 100 bytes.
    cancel.cancel();
    EXPECT_EQ(outcome(std::move(running)), QStringLiteral("cancelled"));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ModelArtifactDownloaderTest, aStalledPartTimesOut) {
    const QByteArray archive = packModel(path(QStringLiteral("work")), QString::fromLatin1(kFolder), QStringLiteral("v5"));
    ModelArtifactDownloader downloader(fileUtils, configuration(std::chrono::milliseconds(200)));
    auto request = publish(archive);
    server.setResponse(request.parts[0].url.path().toUtf8(), {200, archive.left(request.parts[0].size), {}, 10});
    EXPECT_EQ(outcome(download(downloader, request)), QStringLiteral("network:%1").arg(QNetworkReply::TimeoutError));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ModelArtifactDownloaderTest, anInstalledModelIsReplacedOnlyByAValidatedOne) {
    const QString work = path(QStringLiteral("work"));
    ModelArtifactDownloader downloader(fileUtils, configuration());
    ASSERT_EQ(outcome(download(downloader, publish(packModel(work, QString::fromLatin1(kFolder), QStringLiteral("old"))))),
              QStringLiteral("ok"));

    // A newer archive whose model file does not pass the check: the old model stays whole.
    auto rejected = publish(packModel(work, QString::fromLatin1(kFolder), QStringLiteral("new")));
    rejected.validate = [](const QString& folder) { return QFileInfo::exists(folder + QStringLiteral("/missing")); };
    EXPECT_EQ(outcome(download(downloader, rejected)), QStringLiteral("invalidArtifacts"));
    EXPECT_EQ(installedNote(), QStringLiteral("old"));
    EXPECT_TRUE(TextEmbeddingProcessor::isValidModelSnapshot(destination));

    EXPECT_EQ(outcome(download(downloader, publish(packModel(work, QString::fromLatin1(kFolder), QStringLiteral("new"))))),
              QStringLiteral("ok"));
    EXPECT_EQ(installedNote(), QStringLiteral("new"));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ModelArtifactDownloaderTest, theFirstDownloadSweepsLeftovers) {
    QDir().mkpath(models + QStringLiteral("/.model-0000/Tiny-Model"));
    QFile stale(models + QStringLiteral("/.download-0000"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    QDir().mkpath(path(QStringLiteral("keep")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("keep")), models + QStringLiteral("/.model-link")));
    QDir().mkpath(models + QStringLiteral("/Other"));
    ASSERT_EQ(leftovers().size(), 3);

    ModelArtifactDownloader downloader(fileUtils, configuration());
    auto request = publish(packModel(path(QStringLiteral("work")), QString::fromLatin1(kFolder), QStringLiteral("v6")));
    request.sha256 = QString(64, QLatin1Char('f'));
    EXPECT_EQ(outcome(download(downloader, request)), QStringLiteral("checksumMismatch"));
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("keep"))).isDir()); // a link is removed, never followed
    EXPECT_TRUE(QFileInfo(models + QStringLiteral("/Other")).isDir());
}

TEST_F(ModelArtifactDownloaderTest, aFileIsReplacedOnlyByAVerifiedOne) {
    const QString folder = models + QStringLiteral("/Files");
    const QString target = folder + QStringLiteral("/weights.gguf");
    QDir().mkpath(folder);
    QFile stale(folder + QStringLiteral("/.download-0000"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    const QByteArray published = QByteArray("GGUF") + QByteArray(600'000, 'w');
    const QByteArray path = "/hub/resolve/main/weights.gguf";
    const auto request = [&] {
        return ModelFileDownloadRequest{QUrl(server.baseUrl() + QString::fromLatin1(path)), published.size(),
                                        sha256(published), target};
    };

    struct Row {
        const char* name;
        test::LoopbackHttpServer::Response answer;
        std::function<void(ModelFileDownloadRequest&)> change;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"404", {404, "missing", {}, {}}, {}, "invalidResponse"},
        {"short", {200, published.chopped(1), {}, {}}, {}, "checksumMismatch"},
        {"long", {200, published + "x", {}, {}}, {}, "checksumMismatch"},
        {"long, no length", {200, published + QByteArray(300'000, 'x'), {}, published.size() + 1, false}, {}, "checksumMismatch"},
        {"other digest", {200, published, {}, {}}, [](ModelFileDownloadRequest& r) { r.sha256 = QString(64, QLatin1Char('0')); },
         "checksumMismatch"},
        {"plain http elsewhere", {200, published, {}, {}},
         [](ModelFileDownloadRequest& r) { r.url = QUrl(QStringLiteral("http://models.invalid/weights.gguf")); }, "invalidResponse"},
        {"203", {203, published, {}, {}}, {}, "ok"},
        {"200", {200, published, {}, {}}, {}, "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
        old.close();
        server.setResponse(path, row.answer);
        auto r = request();
        if (row.change) row.change(r);
        ModelArtifactDownloader downloader(fileUtils, configuration(std::chrono::seconds(20)));
        progress.clear();
        const QString result = [&] {
            try {
                blockingWait(downloader.downloadFile(r, [this](double f) {
                    std::lock_guard lock(progressMutex);
                    progress.push_back(f);
                }));
                return QStringLiteral("ok");
            } catch (const DownloadError& e) {
                return DownloadError::caseName(e.kind());
            }
        }();
        EXPECT_EQ(result, QString::fromLatin1(row.expected));
        EXPECT_EQ(readAll(target), result == QStringLiteral("ok") ? published : QByteArray("old"));
        EXPECT_TRUE(QDir(folder).entryList({QStringLiteral(".download-*")}, QDir::Files | QDir::Hidden).isEmpty());
        std::lock_guard lock(progressMutex);
        EXPECT_TRUE(std::all_of(progress.begin(), progress.end(), [](double f) { return f >= 0.0 && f <= 1.0; }));
        if (result == QStringLiteral("ok")) {
            EXPECT_DOUBLE_EQ(progress.back(), 1.0);
        }
    }
}

TEST(ModelDownloadTargets, httpsOnlyExceptLoopbackInTests) {
    struct Row {
        const char* url;
        bool app;
        bool tests;
    };
    const Row rows[] = {
        {"https://models.example/a", true, true},
        {"http://models.example/a", false, false},
        {"http://127.0.0.1:8080/a", false, true},
        {"http://localhost:8080/a", false, false},
        {"https://user@models.example/a", false, false},
        {"ftp://models.example/a", false, false},
        {"https:///a", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(ModelArtifactDownloader::isAllowedTarget(QUrl(QString::fromLatin1(row.url)), false), row.app);
        EXPECT_EQ(ModelArtifactDownloader::isAllowedTarget(QUrl(QString::fromLatin1(row.url)), true), row.tests);
    }
}

} // namespace
