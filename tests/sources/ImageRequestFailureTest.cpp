/*
 * Pins down how a failed image request is sorted into a network failure or a permanent one. Tables
 * of rows go through classifyImageRequestFailure, processingFailureOutcome and the thumbnail
 * metadata, with the result info, the connection state and, for processing, whether data arrived
 * as the inputs. The classifying call and the thumbnail logger must also write one exact log line
 * per row, while the processing outcome must leave the log empty. The fixture gives each test its
 * own logger harness and its own recording crash reporter.
 */
#include "sources/ImageRequestFailure.h"
#include "support/LoggerHarness.h"
#include "support/LoggerRig.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace glimmerdeck::sources {
namespace {

using library::ImageLoadFailureReason;
using library::ImageLoadResult;
using platform::PhotoRequestError;
using platform::PhotoResultInfo;
using Kind = ImageLoadResult::Kind;

const QString kAsset = QStringLiteral("photos://ABC-1");

// Leaves the cancelled flag at its default, so a result built here counts as cancelled only
// through its error.
PhotoResultInfo infoWith(std::optional<PhotoRequestError> error, bool inCloud = false) {
    PhotoResultInfo info;
    info.error = std::move(error);
    info.inCloud = inCloud;
    return info;
}

// kUrl, kCloud and k3164 stand for errors that mean network trouble even while connected, and
// kOther for one that does not. k3164 and kOther share a domain, so the verdict has to look at the
// code as well.
const PhotoRequestError kUrl{PhotoRequestError::urlDomain, -1009, QStringLiteral("offline")};
const PhotoRequestError kCloud{PhotoRequestError::cloudLibraryDomain, 25, QStringLiteral("cloud")};
const PhotoRequestError k3164{PhotoRequestError::libraryDomain, 3164, QStringLiteral("network access required")};
const PhotoRequestError kOther{PhotoRequestError::libraryDomain, 3303, QStringLiteral("The file is damaged")};

// Lines name the screenshot by its id, which the logger redacts to [ASSET_ID].
class ImageRequestFailureTest : public test::TempRootTest {
protected:
    // The base set-up comes first because the harness is built from paths(). TearDown goes the
    // other way round and drops the harness before the base cleans up.
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<test::LoggerHarness>(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        AppLogger::setCrashReporter(reporter);
    }
    void TearDown() override {
        logs.reset();
        TempRootTest::TearDown();
    }
    std::unique_ptr<test::LoggerHarness> logs;
    // GoogleTest builds a new fixture object for each test, so the captures start out empty every
    // time.
    std::shared_ptr<test::RecordingCrashReporter> reporter = std::make_shared<test::RecordingCrashReporter>();
};

TEST_F(ImageRequestFailureTest, SevenRowsWithTheirVerdictsLinesAndReporting) {
    struct Row {
        PhotoResultInfo info;
        bool connected;
        Kind verdict;
        QString line;
    };
    const QString network = QStringLiteral(" — network failure");
    // The order of the rows matters, since the capture check in the loop counts from index 4, the
    // one permanent row. The first row carries the same error as that one and still expects a
    // network failure, so the cloud flag outranks the error. Index 4 and index 5 differ only in
    // the connection: kOther is permanent when connected and a network failure when offline.
    const std::vector<Row> rows{
        {infoWith(kOther, true), true, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] is in iCloud and failed to download — network failure")},
        {infoWith(kUrl), true, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] failed with network error (NSURLErrorDomain:-1009)") + network},
        {infoWith(kCloud), true, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] failed with network error (CloudPhotoLibraryErrorDomain:25)") + network,
        },
        {infoWith(k3164), true, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] failed with network error (PHPhotosErrorDomain:3164)") + network,
        },
        {infoWith(kOther), true, Kind::permanentFailure,
         QStringLiteral("Image [ASSET_ID] failed permanently: The file is damaged")},
        {infoWith(kOther), false, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] failed while offline — classifying as network failure")},
        {infoWith(std::nullopt), true, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] returned no data and no Photos error — treating as network failure"),
        },
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // The log keeps growing over the rows, so the lines of one row are those after this mark.
        // Comparing the whole remainder also catches a second, unexpected line.
        const auto before = logs->messages().size();
        const ImageLoadResult verdict = classifyImageRequestFailure(rows[i].info, kAsset, rows[i].connected);
        EXPECT_EQ(verdict.kind(), rows[i].verdict);
        if (verdict.kind() == Kind::permanentFailure) {
            EXPECT_EQ(verdict.failureReason(), ImageLoadFailureReason::photosRequestFailed);
            EXPECT_EQ(verdict.diagnostics(), std::nullopt);
        }
        const QStringList lines = logs->messages().mid(before);
        EXPECT_EQ(lines, QStringList{rows[i].line});
        // Only the permanent verdict is reported to crash reporting.
        EXPECT_EQ(reporter->captures.size(), i >= 4 ? 1u : 0u);
    }
    // An assertion rather than an expectation, because front() on an empty container is undefined.
    ASSERT_EQ(reporter->captures.size(), 1u);
    EXPECT_EQ(reporter->captures.front().message, QStringLiteral("Image [ASSET_ID] failed permanently: The file is damaged"));
    EXPECT_EQ(classifyImageRequestFailure(std::nullopt, kAsset, true).kind(), Kind::networkFailure) << "no info is empty info";
}

TEST_F(ImageRequestFailureTest, CancelledResultsAreRecognisedBeforeAnyVerdict) {
    PhotoResultInfo marked;
    marked.cancelled = true;
    EXPECT_TRUE(isCancelledResult(marked));
    // Code -999 means cancelled only in the URL domain. The checks below vary one part at a time:
    // -1009 in the same domain is no cancellation, and neither is -999 in the library domain.
    EXPECT_TRUE(isCancelledResult(infoWith(PhotoRequestError{PhotoRequestError::urlDomain, -999, {}})));
    EXPECT_FALSE(isCancelledResult(infoWith(kUrl)));
    EXPECT_FALSE(isCancelledResult(infoWith(PhotoRequestError{PhotoRequestError::libraryDomain, -999, {}})));
    EXPECT_FALSE(isCancelledResult(PhotoResultInfo{}));
}

TEST_F(ImageRequestFailureTest, ProcessingOutcomeWhenDataGivesNoImage) {
    struct Row {
        PhotoResultInfo info;
        // Picks the reason once the verdict is permanent: with kOther while connected, true gives
        // photosDataDecodeFailed and false gives photosRequestFailed. It does not turn a network
        // error into a permanent one, as the kUrl and k3164 rows show.
        bool dataArrived;
        bool connected;
        Kind kind;
        std::optional<ImageLoadFailureReason> reason;
    };
    const std::vector<Row> rows{
        {infoWith(kOther, true), true, true, Kind::networkFailure, std::nullopt},
        {infoWith(kUrl), true, true, Kind::networkFailure, std::nullopt},
        {infoWith(kCloud), false, true, Kind::networkFailure, std::nullopt},
        {infoWith(k3164), true, true, Kind::networkFailure, std::nullopt},
        {infoWith(kOther), true, true, Kind::permanentFailure, ImageLoadFailureReason::photosDataDecodeFailed},
        {infoWith(kOther), false, true, Kind::permanentFailure, ImageLoadFailureReason::photosRequestFailed},
        {infoWith(kOther), true, false, Kind::networkFailure, std::nullopt},
        // Data without any error that does not decode will not decode next session either.
        {infoWith(std::nullopt), true, true, Kind::permanentFailure, ImageLoadFailureReason::photosDataDecodeFailed},
        {infoWith(std::nullopt), true, false, Kind::networkFailure, std::nullopt},
        {infoWith(std::nullopt), false, true, Kind::networkFailure, std::nullopt},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ImageLoadResult outcome = processingFailureOutcome(rows[i].info, rows[i].dataArrived, rows[i].connected);
        EXPECT_EQ(outcome.kind(), rows[i].kind) << "row " << i;
        // Compared for the network rows too, where the reason has to be absent.
        EXPECT_EQ(outcome.failureReason(), rows[i].reason) << "row " << i;
    }
    EXPECT_TRUE(logs->messages().isEmpty()) << "the outcome alone logs nothing";
}

TEST_F(ImageRequestFailureTest, ThumbnailOutcomeAndItsFailureLine) {
    struct Row {
        PhotoResultInfo info;
        bool connected;
        Kind kind;
        QString line;
    };
    const std::vector<Row> rows{
        {infoWith(std::nullopt, true), true, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] is in iCloud and failed to download — network failure")},
        {infoWith(k3164), true, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] failed with network error (PHPhotosErrorDomain:3164) — network failure")},
        {infoWith(kOther), true, Kind::permanentFailure,
         QStringLiteral("Image [ASSET_ID] failed permanently: The file is damaged")},
        {infoWith(kOther), false, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] failed while offline — classifying as network failure")},
        {infoWith(std::nullopt), true, Kind::networkFailure,
         QStringLiteral("Image [ASSET_ID] returned no data and no Photos error — treating as network failure")},
    };
    for (const Row& row : rows) {
        const auto metadata = ThumbnailFailureLogMetadata::of(kAsset, row.info, row.connected);
        // Rows without an error fall back to a fixed text. That text stays in the metadata: the
        // line expected for such a row speaks of the cloud or of missing data instead.
        EXPECT_EQ(metadata.errorDescription, row.info.error ? row.info.error->description : QStringLiteral("unknown error"));
        EXPECT_EQ(metadata.outcome().kind(), row.kind);
        // Taken after the metadata and its outcome were computed, so the slice below holds what
        // logThumbnailFailure wrote and nothing from those two steps.
        const auto before = logs->messages().size();
        logThumbnailFailure(metadata);
        EXPECT_EQ(logs->messages().mid(before), QStringList{row.line});
    }
}

} // namespace
} // namespace glimmerdeck::sources
