#include "DownloadFixtures.h"

#include "core/AsyncKit.h"
#include "core/CancellationToken.h"
#include "logging/FileUtils.h"
#include "models/ModelArtifactDownloader.h"
#include "support/EventLoopWait.h"
#include "support/FakeModelHub.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempRoot.h"
#include "support/TimeAllowance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A named namespace of its own: the unity build puts this file beside others with helpers of theirs.
namespace glimmerdeck::models::downloadertest {
namespace {

using DownloadError = ModelArtifactDownloader::DownloadError;
using namespace test; // the hub and the download fixtures

const QString kRepo = QStringLiteral("owner/tiny-weights");
const QString kRevision = QStringLiteral("89abcdef0123456789abcdef0123456789abcdef");
const QString kWeights = QStringLiteral("weights.gguf");
constexpr auto kWait = std::chrono::seconds(10);

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// One LFS file on a fake hub, fetched into "<data>/Models/Files/weights.gguf".
class ModelArtifactDownloaderTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        fileUtils = std::make_shared<FileUtils>(paths());
        folder = paths().dataDir() + QStringLiteral("/Models/Files");
        ASSERT_TRUE(QDir().mkpath(folder));
        target = folder + QLatin1Char('/') + kWeights;
        hub.addFile(kRepo, kRevision, kWeights, published, /*lfs*/ true);
    }
    void TearDown() override {
        hub.resume();
        TempRootTest::TearDown();
    }

    std::unique_ptr<ModelArtifactDownloader> makeDownloader(std::chrono::milliseconds stall = std::chrono::seconds(60)) {
        ModelArtifactDownloader::Configuration configuration = test::loopbackDownloads();
        configuration.stallTimeout = stall;
        return std::make_unique<ModelArtifactDownloader>(fileUtils, configuration);
    }
    ModelFileDownloadRequest request() const {
        return {QUrl(hub.fileUrl(kRepo, kRevision, kWeights)), published.size(), sha256Hex(published), target, {}};
    }
    // Starts at once; the progress of the latest call is kept.
    QCoro::Task<> download(ModelArtifactDownloader& downloader, ModelFileDownloadRequest r, CancellationToken token = {}) {
        {
            std::lock_guard lock(progressMutex);
            progress.clear();
        }
        return downloader.downloadFile(std::move(r), [this](double fraction) {
            std::lock_guard lock(progressMutex);
            progress.push_back(fraction);
        }, token);
    }
    std::vector<double> reported() {
        std::lock_guard lock(progressMutex);
        return progress;
    }

    // After a first answer held at `held` bytes left `kept` of them, the next download asks for the
    // rest alone and completes the file.
    void expectNextDownloadResumes(ModelArtifactDownloader& downloader, qint64 kept, qint64 held) {
        EXPECT_EQ(outcome(download(downloader, request())), "ok");
        const auto ranged = rangeRequests();
        ASSERT_EQ(ranged.size(), 1u);
        EXPECT_EQ(ranged[0].range, "bytes=" + QByteArray::number(kept) + '-');
        EXPECT_EQ(ranged[0].bodyBytes, published.size() - kept);
        EXPECT_EQ(hub.requests().front().bodyBytes, held);
        EXPECT_TRUE(fileBytes(target) == published);
    }

    QString partial() const { return target + ModelArtifactDownloader::partialSuffix; }
    qint64 partialSize() const { return QFileInfo(partial()).size(); }
    QByteArray lastRange() const {
        const auto requests = hub.requests();
        return requests.empty() ? QByteArray("(no request)") : requests.back().range;
    }
    // The requests from the `from`th on that asked for a range. (After a connection closed under an
    // answer, Qt may send that request once more and drop what comes back; here the requests that
    // are cut ask for no range, so such a copy is not among these.)
    std::vector<FakeModelHub::Request> rangeRequests(size_t from = 0) const {
        std::vector<FakeModelHub::Request> ranged;
        const auto requests = hub.requests();
        for (size_t i = from; i < requests.size(); ++i)
            if (!requests[i].range.isEmpty()) ranged.push_back(requests[i]);
        return ranged;
    }

    const QByteArray published = patternedBytes(3 * 1024 * 1024 + 17);
    FakeModelHub hub;
    std::shared_ptr<FileUtils> fileUtils;
    QString folder, target;
    std::mutex progressMutex;
    std::vector<double> progress;
};

TEST_F(ModelArtifactDownloaderTest, fetchesTheFileWholeAndReportsItsProgress) {
    // Held halfway, so that what was reported before the rest came can be told.
    constexpr qint64 kHeld = 1'500'000;
    hub.stall(kWeights, kHeld);
    const auto downloader = makeDownloader();
    auto running = download(*downloader, request());
    ASSERT_TRUE(hub.waitForStall(kWait));
    ASSERT_TRUE(test::waitUntil([&] { return !reported().empty(); }));
    const auto early = reported();
    EXPECT_GT(early.front(), 0.0);
    EXPECT_LE(early.back(), double(kHeld) / double(published.size()));
    EXPECT_FALSE(QFileInfo::exists(target));
    hub.resume();

    ASSERT_EQ(outcome(std::move(running)), "ok");
    EXPECT_TRUE(fileBytes(target) == published);
    EXPECT_FALSE(QFileInfo::exists(partial()));
    ASSERT_EQ(hub.requests().size(), 1u);
    EXPECT_TRUE(hub.requests()[0].range.isEmpty());
    // The bytes hashed are the file as stored: no compressed transfer is asked for.
    EXPECT_EQ(hub.requests()[0].acceptEncoding, "identity");
    EXPECT_EQ(hub.bodyBytesSent(kWeights), published.size());
    const auto fractions = reported();
    ASSERT_GT(fractions.size(), early.size());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

TEST_F(ModelArtifactDownloaderTest, followsRedirectsToAllowedTargetsOnly) {
    test::LoopbackHttpServer other;
    const QString cdnPath = QStringLiteral("/cdn/") + sha256Hex(published);
    struct Row {
        const char* name;
        QByteArray location; // of a redirect from `other`; empty: the hub's own redirect to its CDN
        const char* expected;
        size_t hubRequests;
    };
    const std::vector<Row> rows = {
        {"the hub's redirect to its CDN", {}, "ok", 2},
        {"to another loopback server", "http://127.0.0.1:" + QByteArray::number(hub.port()) + cdnPath.toLatin1(),
         "ok", 1},
        {"to a host name instead of 127.0.0.1", "http://localhost:" + QByteArray::number(hub.port()) + cdnPath.toLatin1(),
         "invalidResponse", 0},
        {"to plain http elsewhere", "http://models.invalid/weights.gguf", "invalidResponse", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(target);
        const size_t before = hub.requests().size();
        auto r = request();
        hub.setRedirectLargeFiles(row.location.isEmpty());
        if (!row.location.isEmpty()) {
            other.setResponse("/moved/weights.gguf", {302, {}, row.location, {}});
            r.url = QUrl(other.baseUrl() + QStringLiteral("/moved/weights.gguf"));
        }
        const auto downloader = makeDownloader();
        EXPECT_EQ(outcome(download(*downloader, r)), row.expected);
        const auto requests = hub.requests();
        ASSERT_EQ(requests.size() - before, row.hubRequests);
        if (row.hubRequests > 0) {
            EXPECT_EQ(requests.back().target, cdnPath.toLatin1());
        }
        EXPECT_EQ(QFileInfo::exists(target), QLatin1String(row.expected) == QLatin1String("ok"));
        EXPECT_FALSE(QFileInfo::exists(partial()));
    }
}

// Failure table: 404, wrong size, wrong digest. Each leaves the file in place and no partial file,
// so the next attempt fetches the file whole.
TEST_F(ModelArtifactDownloaderTest, failure404WrongSizeOrWrongDigestDiscardsThePartialFile) {
    struct Row {
        const char* name;
        std::function<void()> arm;
        std::function<void(ModelFileDownloadRequest&)> change;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"404", [&] { hub.fail(kWeights, 404); }, {}, "invalidResponse"},
        {"wrong size: the file is longer than asked for", {}, [](auto& r) { --r.size; }, "checksumMismatch"},
        {"wrong size: the file is shorter than asked for", {}, [](auto& r) { ++r.size; }, "checksumMismatch"},
        {"wrong digest: a byte flipped on the way", [&] { hub.corrupt(kWeights); }, {}, "checksumMismatch"},
        {"wrong digest: another file asked for", {}, [](auto& r) { r.sha256 = QString(64, QLatin1Char('0')); },
         "checksumMismatch"},
        {"wrong digest: written in upper case", {}, [](auto& r) { r.sha256 = r.sha256.toUpper(); }, "checksumMismatch"},
        {"wrong digest: a damaged partial file from an earlier attempt",
         [&] { writeBytes(partial(), patternedBytes(1'000'000, 1)); }, {}, "checksumMismatch"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeBytes(target, "old");
        if (row.arm) row.arm();
        auto r = request();
        if (row.change) row.change(r);
        const auto downloader = makeDownloader();
        EXPECT_EQ(outcome(download(*downloader, r)), row.expected);
        EXPECT_EQ(fileBytes(target), QByteArray("old"));
        EXPECT_FALSE(QFileInfo::exists(partial()));

        // A refused answer may still be sending, so the bytes on the wire are not counted here.
        EXPECT_EQ(outcome(download(*downloader, request())), "ok");
        EXPECT_TRUE(lastRange().isEmpty());
        EXPECT_TRUE(fileBytes(target) == published);
    }
}

TEST_F(ModelArtifactDownloaderTest, aSmallFileIsProvenByItsGitBlobId) {
    const QByteArray config = R"({"architectures": ["Tiny"], "hidden_size": 8})";
    const QString name = QStringLiteral("config.json");
    hub.addFile(kRepo, kRevision, name, config);
    const QString blobId = QString::fromLatin1(
        QCryptographicHash::hash("blob " + QByteArray::number(config.size()) + '\0' + config, QCryptographicHash::Sha1).toHex());
    const QString destination = folder + QLatin1Char('/') + name;
    struct Row {
        const char* name;
        QString sha256;
        QString gitBlobSHA1;
        const char* expected;
        size_t requests;
    };
    const std::vector<Row> rows = {
        {"its blob id", {}, blobId, "ok", 1},
        {"the plain SHA-1 of its bytes", {},
         QString::fromLatin1(QCryptographicHash::hash(config, QCryptographicHash::Sha1).toHex()), "checksumMismatch", 1},
        {"both digests", sha256Hex(config), blobId, "invalidResponse", 0},
        {"neither digest", {}, {}, "invalidResponse", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(destination);
        const size_t before = hub.requests().size();
        const auto downloader = makeDownloader();
        const ModelFileDownloadRequest r{QUrl(hub.fileUrl(kRepo, kRevision, name)), config.size(), row.sha256,
                                         destination, row.gitBlobSHA1};
        EXPECT_EQ(outcome(download(*downloader, r)), row.expected);
        EXPECT_EQ(hub.requests().size() - before, row.requests);
        EXPECT_EQ(fileBytes(destination), QLatin1String(row.expected) == QLatin1String("ok") ? config : QByteArray());
        EXPECT_FALSE(QFileInfo::exists(destination + ModelArtifactDownloader::partialSuffix));
    }
}

// Failure table: restart mid-download. A cut transfer leaves its bytes in the partial file; the next
// attempt, in this downloader or a new one, asks for the rest only.
TEST_F(ModelArtifactDownloaderTest, failureCutTransferResumesWithARangeRequest) {
    constexpr qint64 kCut = 1'000'000;
    struct Row {
        const char* name;
        bool restart;     // the second attempt runs in a new downloader, as after a restart
        bool redirect;    // through the hub's CDN redirect
        bool ignoreRange; // the server answers the range request with the whole file
    };
    const std::vector<Row> rows = {
        {"the same downloader", false, false, false},
        {"a new downloader, after a restart", true, false, false},
        {"through the CDN redirect", false, true, false},
        {"a server that sends the whole file instead", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(target);
        hub.setRedirectLargeFiles(row.redirect);
        hub.cutAfter(kWeights, kCut);
        const size_t before = hub.requests().size();
        auto downloader = makeDownloader();
        EXPECT_EQ(outcome(download(*downloader, request())), "network");
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_EQ(partialSize(), kCut);
        EXPECT_TRUE(fileBytes(partial()) == published.left(kCut));

        if (row.restart) downloader = makeDownloader();
        if (row.ignoreRange) hub.ignoreRange(kWeights);
        EXPECT_EQ(outcome(download(*downloader, request())), "ok");
        EXPECT_TRUE(fileBytes(target) == published);
        EXPECT_FALSE(QFileInfo::exists(partial()));
        // Resumed, the first bytes are not fetched again; sent whole, the file starts over.
        // Through the redirect, the CDN is asked for the same range as the hub was.
        const auto ranged = rangeRequests(before);
        ASSERT_EQ(ranged.size(), row.redirect ? 2u : 1u);
        for (const auto& r : ranged) EXPECT_EQ(r.range, "bytes=" + QByteArray::number(kCut) + '-');
        EXPECT_EQ(ranged.back().target.startsWith("/cdn/"), row.redirect);
        EXPECT_EQ(ranged.back().bodyBytes, row.ignoreRange ? published.size() : published.size() - kCut);
        const auto fractions = reported();
        ASSERT_FALSE(fractions.empty());
        if (!row.ignoreRange) {
            EXPECT_GE(fractions.front(), double(kCut) / double(published.size()));
        }
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    }
}

// Failure table: offline then online.
TEST_F(ModelArtifactDownloaderTest, failureOfflineKeepsThePartialFileUntilTheHubAnswersAgain) {
    constexpr qint64 kCut = 700'000;
    hub.cutAfter(kWeights, kCut);
    const auto downloader = makeDownloader();
    ASSERT_EQ(outcome(download(*downloader, request())), "network");
    ASSERT_EQ(partialSize(), kCut);

    hub.setOffline(true);
    EXPECT_EQ(outcome(download(*downloader, request())), "network");
    EXPECT_EQ(partialSize(), kCut);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(rangeRequests().empty());

    hub.setOffline(false);
    EXPECT_EQ(outcome(download(*downloader, request())), "ok");
    const auto ranged = rangeRequests();
    ASSERT_EQ(ranged.size(), 1u);
    EXPECT_EQ(ranged[0].range, "bytes=" + QByteArray::number(kCut) + '-');
    EXPECT_EQ(ranged[0].bodyBytes, published.size() - kCut);
    EXPECT_TRUE(fileBytes(target) == published);
}

// Failure table: disk full before the transfer.
TEST_F(ModelArtifactDownloaderTest, failureDiskFullBeforeTheTransferSendsNoRequest) {
    writeBytes(target, "old");
    auto r = request();
    r.size = std::int64_t(1) << 60;
    const auto downloader = makeDownloader();
    try {
        blockingWait(downloader->downloadFile(r, {}));
        ADD_FAILURE() << "an exabyte fitted";
    } catch (const ModelArtifactDownloader::DiskSpaceError& e) {
        EXPECT_EQ(e.needed(), r.size);
        EXPECT_GE(e.available(), 0);
        EXPECT_LT(e.available(), e.needed());
    }
    EXPECT_TRUE(hub.requests().empty());
    EXPECT_EQ(fileBytes(target), QByteArray("old"));
    EXPECT_FALSE(QFileInfo::exists(partial())) << "a refused download left a partial file";
}

// Failure table: disk full during the transfer. Writes into /dev/full fail as on a full disk.
TEST_F(ModelArtifactDownloaderTest, failureDiskFullDuringTheTransferLeavesTheFileInPlace) {
    writeBytes(target, "old");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), partial()));
    const auto downloader = makeDownloader();
    try {
        blockingWait(downloader->downloadFile(request(), {}));
        ADD_FAILURE() << "/dev/full took the file";
    } catch (const ModelArtifactDownloader::FileError& e) {
        EXPECT_EQ(e.code(), QFileDevice::ResourceError); // what Qt makes of ENOSPC
        EXPECT_TRUE(e.description().contains(QStringLiteral("No space left on device"))) << e.what();
    }
    EXPECT_EQ(hub.requests().size(), 1u);
    EXPECT_EQ(fileBytes(target), QByteArray("old"));
    EXPECT_TRUE(QFileInfo(partial()).isSymLink()); // kept for the next attempt, as any partial file
}

// Failure table: cancel.
TEST_F(ModelArtifactDownloaderTest, failureCancelMidTransferKeepsThePartialFileForTheNextAttempt) {
    constexpr qint64 kHeld = 400'000;
    hub.stall(kWeights, kHeld);
    const auto downloader = makeDownloader();
    CancellationSource cancel;
    auto running = download(*downloader, request(), cancel.token());
    ASSERT_TRUE(hub.waitForStall(kWait));
    // Some bytes are in the partial file: the resume below has something to start from.
    ASSERT_TRUE(test::waitUntil([&] { return !reported().empty(); }));
    cancel.cancel();
    EXPECT_EQ(outcome(std::move(running)), "cancelled");
    EXPECT_FALSE(QFileInfo::exists(target));
    const qint64 kept = partialSize();
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, kHeld);
    EXPECT_TRUE(fileBytes(partial()) == published.left(kept));

    // The stall was armed once: the next answer is not held. (Resuming the held one would send more
    // of it into a connection already gone.)
    expectNextDownloadResumes(*downloader, kept, kHeld);
}

TEST_F(ModelArtifactDownloaderTest, aStalledTransferTimesOutAndTheNextAttemptResumes) {
    constexpr qint64 kHeld = 300'000;
    hub.stall(kWeights, kHeld);
    // Wide enough for the held bytes to arrive first on a loaded machine.
    const auto downloader = makeDownloader(test::timeAllowance(std::chrono::milliseconds(300)));
    try {
        blockingWait(download(*downloader, request()));
        ADD_FAILURE() << "a stalled transfer ended";
    } catch (const ModelArtifactDownloader::NetworkError& e) {
        EXPECT_EQ(e.code(), QNetworkReply::TimeoutError);
    }
    const qint64 kept = partialSize();
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, kHeld);

    expectNextDownloadResumes(*downloader, kept, kHeld);
}

TEST_F(ModelArtifactDownloaderTest, aDestinationThatIsAlreadyTheFileIsNotFetchedAgain) {
    struct Row {
        const char* name;
        QByteArray present;
        size_t requests;
    };
    const std::vector<Row> rows = {
        {"the file itself", published, 0},
        {"other bytes of the same size", patternedBytes(published.size(), 3), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeBytes(target, row.present);
        const size_t before = hub.requests().size();
        const auto downloader = makeDownloader();
        EXPECT_EQ(outcome(download(*downloader, request())), "ok");
        EXPECT_EQ(hub.requests().size() - before, row.requests);
        EXPECT_TRUE(fileBytes(target) == published);
        const auto fractions = reported();
        ASSERT_FALSE(fractions.empty());
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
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
} // namespace glimmerdeck::models::downloadertest
