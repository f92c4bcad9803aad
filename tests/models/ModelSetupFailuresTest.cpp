#include "engines/inference/InferenceError.h"
#include "kit/SigLIP2EmbeddingProcessor.h"
#include "models/ModelArtifactDownloader.h"
#include "models/ModelSetupFailures.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

#include <ios>
#include <system_error>

using namespace glimmerdeck;
using namespace glimmerdeck::models;
using DownloadError = ModelArtifactDownloader::DownloadError;

namespace {

template <typename E> std::exception_ptr thrown(E error) { return std::make_exception_ptr(std::move(error)); }

// Throws `depth` errors, each nesting the one below it; the innermost is a posix error.
std::exception_ptr chain(int depth) {
    try {
        if (depth == 1) throw std::system_error(ENOENT, std::generic_category(), "/secret/path");
        std::rethrow_exception(chain(depth - 1));
    } catch (...) {
        if (depth == 1) return std::current_exception();
        try {
            std::throw_with_nested(ModelArtifactDownloader::NetworkError(QNetworkReply::HostNotFoundError + depth));
        } catch (...) {
            return std::current_exception();
        }
    }
}

TEST(ModelSetupFailures, descriptions) {
    struct Row {
        std::exception_ptr error;
        const char* expected;
    };
    const Row rows[] = {
        {thrown(DownloadError(DownloadError::Kind::invalidResponse)), "invalidResponse"},
        {thrown(DownloadError(DownloadError::Kind::checksumMismatch)), "checksumMismatch"},
        {thrown(DownloadError(DownloadError::Kind::invalidArtifacts)), "invalidArtifacts"},
        {thrown(DownloadError(DownloadError::Kind::archiveUnavailable)), "archiveUnavailable"},
        {thrown(SigLIP2Error::modelNotFound(QStringLiteral("/home/someone/Models/SigLIP2"))), "modelNotFound"},
        {thrown(SigLIP2Error::invalidEmbeddingDimension(768, 12)), "invalidEmbeddingDimension"},
        {thrown(SigLIP2Error::invalidOutput()), "invalidOutput"},
        {thrown(ModelArtifactDownloader::NetworkError(QNetworkReply::ConnectionRefusedError)), "domain=network code=1"},
        {thrown(ModelArtifactDownloader::NetworkError(QNetworkReply::TimeoutError)), "domain=network code=4"},
        {thrown(ModelArtifactDownloader::FileError(QFileDevice::WriteError, QStringLiteral("No space left on device"))), "domain=file code=2"},
        {thrown(ModelArtifactDownloader::DiskSpaceError(2'000'000'000, 1'500'000)), "domain=disk needed=2000000000 available=1500000"},
        {thrown(std::system_error(EXDEV, std::generic_category(), "/a/b")), "domain=posix code=18"},
        {thrown(std::system_error(std::make_error_code(std::io_errc::stream))), "domain=other code=1"},
        {thrown(inference::InferenceError(QStringLiteral("Invalid model file: /x"))), "domain=inference code=0"},
        {thrown(std::runtime_error("user text /home/x")), "domain=other code=0"},
        {thrown(42), "domain=other code=0"},
        {nullptr, "domain=other code=0"},
    };
    for (const auto& row : rows) EXPECT_EQ(ModelSetupFailures::describe(row.error), QString::fromLatin1(row.expected));
}

TEST(ModelSetupFailures, chainsStopAtFourEntriesAndCarryNoText) {
    EXPECT_EQ(ModelSetupFailures::describe(chain(2)), QStringLiteral("domain=network code=5; underlying: domain=posix code=2"));
    const QString five = ModelSetupFailures::describe(chain(5));
    EXPECT_EQ(five, QStringLiteral("domain=network code=8; underlying: domain=network code=7; underlying: "
                                   "domain=network code=6; underlying: domain=network code=5"));
    EXPECT_FALSE(five.contains(QStringLiteral("secret")));
}

TEST(ModelSetupFailures, messages) {
    EXPECT_EQ(ModelSetupFailures::textModelFailedToInitialize(),
              QString::fromUtf8("Qwen3-Embedding-0.6B \xC2\xB7 Glimmerdeck v4 failed to initialize"));
    EXPECT_EQ(ModelSetupFailures::textModelFailedToInitialize(QStringLiteral("the disk is full")),
              QString::fromUtf8("Qwen3-Embedding-0.6B \xC2\xB7 Glimmerdeck v4 failed to initialize: the disk is full"));
    EXPECT_EQ(ModelSetupFailures::siglip2DownloadFailed(QStringLiteral("The model download failed.")),
              QStringLiteral("SigLIP 2 model files could not be downloaded or installed: The model download failed. Retry setup."));
    EXPECT_TRUE(ModelSetupFailures::siglip2LoadFailed().contains(QStringLiteral("this computer")));
    EXPECT_TRUE(ModelSetupFailures::siglip2LoadFailedAfterDownload().contains(QStringLiteral("this computer")));
    EXPECT_EQ(ModelSetupFailures::noDownloadInThisBuild(QStringLiteral("SigLIP 2"), QStringLiteral("siglip2")),
              QStringLiteral("This build has no download for SigLIP 2. Install it with \"tools/convert-models siglip2 "
                             "<source folder> --install\", then retry setup."));
}

} // namespace

// The reason a person is told: the app's own description of what went wrong, never another error's text.
TEST(ModelSetupFailures, downloadFailureReasons) {
    const auto space = ModelSetupFailures::downloadFailureReason(
        thrown(ModelArtifactDownloader::DiskSpaceError(2'000'000'000, 1'500'000)));
    ASSERT_TRUE(space.has_value());
    EXPECT_EQ(*space, QStringLiteral("There is not enough free disk space for the model download: 2.0 GB needed, 1.5 MB free."));
    const auto digest = ModelSetupFailures::downloadFailureReason(thrown(DownloadError(DownloadError::Kind::checksumMismatch)));
    ASSERT_TRUE(digest.has_value());
    EXPECT_TRUE(digest->contains(QStringLiteral("not the published one"))) << digest->toStdString();
    const auto network = ModelSetupFailures::downloadFailureReason(
        thrown(ModelArtifactDownloader::NetworkError(QNetworkReply::ConnectionRefusedError)));
    ASSERT_TRUE(network.has_value());
    EXPECT_TRUE(network->contains(QStringLiteral("could not be reached"))) << network->toStdString();
    EXPECT_FALSE(ModelSetupFailures::downloadFailureReason(thrown(CancellationError())).has_value());
    EXPECT_FALSE(ModelSetupFailures::downloadFailureReason(thrown(std::runtime_error("user text /home/x"))).has_value());
    EXPECT_FALSE(ModelSetupFailures::downloadFailureReason(nullptr).has_value());
}

// Only a download that met no network reads as one: not the hub's answer, TLS, a file or the disk.
TEST(ModelSetupFailures, noNetworkIsAFailureBelowTheHubsAnswer) {
    using NetworkError = ModelArtifactDownloader::NetworkError;
    struct Row {
        const char* name;
        std::exception_ptr error;
        bool noNetwork;
    };
    const Row rows[] = {
        {"refused", thrown(NetworkError(QNetworkReply::ConnectionRefusedError)), true},
        {"host not found", thrown(NetworkError(QNetworkReply::HostNotFoundError)), true},
        {"timed out", thrown(NetworkError(QNetworkReply::TimeoutError)), true},
        {"connection broke", thrown(NetworkError(QNetworkReply::RemoteHostClosedError)), true},
        {"network unreachable", thrown(NetworkError(QNetworkReply::UnknownNetworkError)), true},
        {"proxy out of reach", thrown(NetworkError(QNetworkReply::ProxyNotFoundError)), true},
        {"TLS", thrown(NetworkError(QNetworkReply::SslHandshakeFailedError)), false},
        {"protocol", thrown(NetworkError(QNetworkReply::ProtocolFailure)), false},
        {"an unexpected answer", thrown(DownloadError(DownloadError::Kind::invalidResponse)), false},
        {"another file", thrown(DownloadError(DownloadError::Kind::checksumMismatch)), false},
        {"disk full", thrown(ModelArtifactDownloader::DiskSpaceError(2, 1)), false},
        {"none", nullptr, false},
    };
    for (const Row& row : rows) EXPECT_EQ(ModelSetupFailures::meansNoNetwork(row.error), row.noNetwork) << row.name;
}
