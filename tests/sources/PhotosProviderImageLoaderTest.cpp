/*
 * Tests the image loader against a scripted photo library, with the loader's time-outs measured on
 * a virtual clock. A typical test adds an item, scripts how its requests are answered, starts a
 * load and moves the clock, then compares the result with the provider's record of requests and
 * cancels and with the captured log. QCoro tasks begin to run when they are called, so a load can
 * have issued its request before anything waits for it. Later steps may need the event loop, which
 * is why it is pumped before many of the checks. The last test exercises the cache of resolved
 * items by itself.
 */
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "sources/PhotosDecodeQueues.h"
#include "sources/PhotosProviderImageLoader.h"
#include "support/LoggerHarness.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QTimeZone>

#include <atomic>
#include <set>

namespace glimmerdeck::sources {
namespace {

using namespace std::chrono_literals;
using library::ImageLoadFailureReason;
using library::ImageLoadResult;
using library::PhotosAsset;
using library::ScreenshotSource;
using library::TaskPriority;
using platform::PhotoRequestError;
using platform::PhotoResultInfo;
using Kind = ImageLoadResult::Kind;
using Provider = test::ScriptedPhotoAssetProvider;

QDateTime utcAt(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc()); }

// Runs the event loop until `done` holds; the deadline only ends a test that would hang.
void waitUntil(const std::function<bool()>& done) {
    // This deadline is real time, unlike the clock of the loads, so advancing the virtual clock
    // does not use it up. The condition is asked again after each slice of event handling and once
    // more at the end, so it must bear repeated calls.
    QDeadlineTimer deadline(30s);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A fatal failure here returns from this helper and not from the test; wrapping the call in
    // ASSERT_NO_FATAL_FAILURE stops the test as well.
    ASSERT_TRUE(done());
}

// Fixture with a provider, a clock and a loader of its own for each test. GoogleTest makes a new
// object per test, so request counts and logs start from nothing, but they add up over the rows of
// a loop inside one test.
class PhotosProviderImageLoaderTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // The harness uses the paths of the temporary root, so it is made after the base set-up
        // and not in a member initialiser like the loader.
        logs = std::make_unique<test::LoggerHarness>(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    }
    void TearDown() override {
        // Order matters: the loader goes before the fixture lets go of the provider, events
        // already posted are then delivered while the log capture still exists, and the temporary
        // root is torn down last.
        loader.reset();
        provider.reset();
        QCoreApplication::sendPostedEvents();
        logs.reset();
        TempRootTest::TearDown();
    }

    // A screenshot in the library whose image is a real picture: left red, right blue.
    PhotosAsset addScreenshot(const QString& id, qint64 createdMSecs = 1'690'000'000'000, QImage image = test::twoToneImage(80, 40)) {
        platform::PhotoAsset asset;
        asset.localIdentifier = id;
        asset.creationDate = utcAt(createdMSecs);
        // A null image still gets a size of 80 x 40, so the item has complete metadata even
        // without a picture.
        asset.pixelWidth = image.isNull() ? 80 : image.width();
        asset.pixelHeight = image.isNull() ? 40 : image.height();
        provider->addAsset(asset, image);
        // The record repeats the identifier, date and size of the library item, so it matches that
        // item; tests of a mismatch build their own record.
        return PhotosAsset{id, asset.creationDate, asset.pixelWidth, asset.pixelHeight};
    }

    // A case-sensitive substring match over the messages logged so far in the test.
    QStringList linesContaining(const QString& text) const { return logs->messages().filter(text); }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<Provider> provider = std::make_shared<Provider>(clock);
    // The loader asks through a callback, so a test can go offline between two loads without
    // building a new loader.
    std::atomic<bool> connected{true};
    // Members are initialised in declaration order, so the clock, the provider and the flag must
    // stay above the loader that takes them.
    std::unique_ptr<PhotosProviderImageLoader> loader = std::make_unique<PhotosProviderImageLoader>(
        PhotosProviderImageLoader::Dependencies{provider, clock, [this] { return connected.load(); }});
    std::unique_ptr<test::LoggerHarness> logs;
};

TEST_F(PhotosProviderImageLoaderTest, ProcessingDecodesTheDataUprightWithinTheMaximumSize) {
    const PhotosAsset asset = addScreenshot(QStringLiteral("A"));
    // The stored 80 x 40 pixels stand as 40 x 80 once the orientation is applied; limiting the
    // longer side to 20 divides both by 4 and gives 10 x 20. Ignoring the orientation would give
    // 20 x 10.
    provider->setDataScript(QStringLiteral("A"),
                            {{{0ns, {}, test::jpegWithOrientation(test::twoToneImage(80, 40), 6), {}}}, false, false});
    const ImageLoadResult result = blockingWait(loader->loadProcessingImage(asset, 20, TaskPriority::low));
    ASSERT_EQ(result.kind(), Kind::success);
    EXPECT_EQ(result.image().size(), QSize(10, 20)) << "turned upright by its orientation";
    const auto requests = provider->requests(Provider::Kind::imageData);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].options.deliveryMode, platform::PhotoDeliveryMode::highQualityFormat);
    EXPECT_TRUE(requests[0].options.networkAccessAllowed);
    // The data could be decoded, so the resource fallback had no reason to run.
    EXPECT_TRUE(provider->requests(Provider::Kind::resourceData).empty());
}

TEST_F(PhotosProviderImageLoaderTest, AMissingAssetIsUnavailableWithoutARequest) {
    // This record was not added to the provider, so looking it up finds nothing.
    const PhotosAsset gone{QStringLiteral("gone"), utcAt(1'000), 10, 10};
    EXPECT_EQ(blockingWait(loader->loadProcessingImage(gone, 100, TaskPriority::low)).failureReason(),
              ImageLoadFailureReason::photosAssetUnavailable);
    // Checked between the two calls: the processing load reports the missing item without a log
    // line, so the single line found below belongs to loadImageWithResult().
    EXPECT_TRUE(logs->messages().isEmpty());
    EXPECT_EQ(blockingWait(loader->loadImageWithResult(ScreenshotSource(gone), {100, 100})).failureReason(),
              ImageLoadFailureReason::photosAssetUnavailable);
    EXPECT_EQ(logs->messages(), QStringList{QStringLiteral("Could not fetch PHAsset for [ASSET_ID] — permanent failure")});
    EXPECT_TRUE(provider->requests().empty());
}

TEST_F(PhotosProviderImageLoaderTest, ANeverAnsweredRequestTimesOutAfter60sFallsBackAndIgnoresTheLateAnswer) {
    const PhotosAsset asset = addScreenshot(QStringLiteral("A"));
    // The answer comes at 70 s, after the time-out, and ignores the cancel.
    provider->setDataScript(QStringLiteral("A"), {{{70s, {}, test::pngBytes(QImage(5, 5, QImage::Format_RGB32)), {}}}, true, false});
    auto load = loader->loadProcessingImage(asset, 100, TaskPriority::low);
    clock->advance(59s);
    // Pumping the events at 59 s gives a premature time-out the chance to show itself before the
    // cancels are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(provider->totalCancelCount(), 0);
    // The sixtieth second ends the data request, and the load goes on to the resource data, which
    // has no script here and so comes from the item's own picture.
    clock->advance(1s);
    const ImageLoadResult result = blockingWait(std::move(load));
    ASSERT_EQ(result.kind(), Kind::success) << "the resource data gave the image";
    // The size tells the sources apart: the late data answer is 5 x 5, the item's picture is 80 x
    // 40, and a limit of 100 leaves it unscaled.
    EXPECT_EQ(result.image().size(), QSize(80, 40));
    const auto data = provider->requests(Provider::Kind::imageData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(provider->cancelCount(data[0].id), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("Attempting Photos asset resource fallback")).size(), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("Recovered image data via Photos asset resource fallback")).size(), 1);
    // The clock reaches 70 s and the late answer goes out. Waiting until the provider has nothing
    // in flight makes sure that the delivery happens within the test, after its load has ended.
    clock->advance(10s);
    waitUntil([&] { return provider->inFlight(Provider::Kind::imageData) == 0; });
}

TEST_F(PhotosProviderImageLoaderTest, ATimeOutWithoutAFallbackImageIsANetworkFailure) {
    const PhotosAsset asset = addScreenshot(QStringLiteral("A"));
    provider->setDataScript(QStringLiteral("A"), {{}, false, false}); // never answered
    // An empty resource list takes away the fallback, so the time-out is all the load has left to
    // report.
    provider->setResources(QStringLiteral("A"), {});
    auto load = loader->loadProcessingImage(asset, 100, TaskPriority::low);
    clock->advance(60s);
    // The connection counts as up here, so the network failure follows from the time-out itself
    // and not from being offline.
    EXPECT_EQ(blockingWait(std::move(load)).kind(), Kind::networkFailure);
    EXPECT_EQ(linesContaining(QStringLiteral("No Photos asset resource available for fallback")).size(), 1);
    EXPECT_EQ(linesContaining(QStringLiteral("Photos image load failed after resource fallback")).size(), 1);
}

TEST_F(PhotosProviderImageLoaderTest, UndecodableDataWithoutErrorIsPermanentOnlineAndANetworkFailureOffline) {
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online);
        connected = online;
        const QString id = online ? QStringLiteral("online") : QStringLiteral("offline");
        const PhotosAsset asset = addScreenshot(id);
        // Both sources answer at once, without an error, with bytes that cannot be decoded. That
        // leaves the connection state as the one difference that can change the result between the
        // passes.
        provider->setDataScript(id, {{{0ns, {}, QByteArray("bytes of no image format"), {}}}, false, false});
        provider->setResourceScript(id, {{{0ns, QByteArray("not an image")}}, 0ns, std::nullopt});
        const ImageLoadResult result = blockingWait(loader->loadProcessingImage(asset, 100, TaskPriority::low));
        if (online) {
            EXPECT_EQ(result.failureReason(), ImageLoadFailureReason::photosDataDecodeFailed);
        } else {
            EXPECT_EQ(result.kind(), Kind::networkFailure);
        }
        // Requests add up over the passes, one fallback each: 1 after the first and 2 after the
        // second.
        EXPECT_EQ(provider->requests(Provider::Kind::resourceData).size(), online ? 1u : 2u) << "the fallback was tried";
    }
    EXPECT_EQ(linesContaining(QStringLiteral("Photos asset resource fallback could not decode the image")).size(), 2);
}

TEST_F(PhotosProviderImageLoaderTest, ErrorsDecideBetweenPermanentAndNetworkFailure) {
    // One answer without data: what the provider reports, whether the connection is up, and the
    // kind of result expected.
    struct Row {
        PhotoResultInfo info;
        bool online;
        Kind kind;
    };
    PhotoResultInfo inCloud;
    inCloud.inCloud = true;
    inCloud.error = PhotoRequestError{PhotoRequestError::libraryDomain, 1, QStringLiteral("x")};
    PhotoResultInfo code3164;
    code3164.error = PhotoRequestError{PhotoRequestError::libraryDomain, 3164, QStringLiteral("x")};
    PhotoResultInfo other;
    other.error = PhotoRequestError{PhotoRequestError::libraryDomain, 3300, QStringLiteral("x")};
    PhotoResultInfo cancelled;
    cancelled.cancelled = true;
    // The 3300 error appears twice: it is permanent with a connection and a network failure
    // without one. The cloud mark and code 3164 give a network failure even when online.
    const std::vector<Row> rows{{inCloud, true, Kind::networkFailure}, {code3164, true, Kind::networkFailure},
                                {other, true, Kind::permanentFailure}, {other, false, Kind::networkFailure},
                                {cancelled, true, Kind::cancelled}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        connected = rows[i].online;
        const QString id = QStringLiteral("row%1").arg(i);
        const PhotosAsset asset = addScreenshot(id);
        provider->setDataScript(id, {{{0ns, {}, std::nullopt, rows[i].info}}, false, false});
        // With no resource to fall back on, the load cannot be rescued, so the classification of
        // the first answer shows in the result.
        provider->setResources(id, {});
        const ImageLoadResult result = blockingWait(loader->loadProcessingImage(asset, 100, TaskPriority::low));
        EXPECT_EQ(result.kind(), rows[i].kind) << "row " << i;
        if (rows[i].kind == Kind::permanentFailure) {
            EXPECT_EQ(result.failureReason(), ImageLoadFailureReason::photosRequestFailed);
        }
    }
    // Five rows less the cancelled one make 4.
    EXPECT_EQ(linesContaining(QStringLiteral("No Photos asset resource available for fallback")).size(), 4)
        << "a cancelled load never falls back";
}

TEST_F(PhotosProviderImageLoaderTest, TwentyLoadsNeverPassTwoProcessingAndTwoResourceRequests) {
    std::vector<QCoro::Task<ImageLoadResult>> loads;
    for (int i = 0; i < 20; ++i) {
        const QString id = QStringLiteral("S%1").arg(i);
        const PhotosAsset asset = addScreenshot(id);
        provider->setDataScript(id, {{}, false, false}); // answered below, by hand
        provider->setResourceScript(id, {{{0ns, test::pngBytes(test::twoToneImage(30, 10))}}, 0ns, std::nullopt});
        // The loads start here without being awaited, so all twenty compete for the permits
        // together.
        loads.push_back(loader->loadProcessingImage(asset, 100, TaskPriority::low));
    }
    // Each data request is answered without data or error once it is issued; its load then falls
    // back to the resource data under the same processing permit.
    std::set<platform::PhotoRequestID> answered;
    while (answered.size() < 20) {
        // With two permits, two more requests can have been issued than were answered: after 0
        // answers this waits for 2, after 2 for 4. The cap keeps it from waiting for a request
        // beyond the twentieth load.
        const std::size_t expected = std::min<std::size_t>(answered.size() + 2, 20);
        waitUntil([&] { return provider->requests(Provider::Kind::imageData).size() >= expected; });
        EXPECT_LE(provider->inFlight(Provider::Kind::imageData), 2u);
        for (const auto& request : provider->requests(Provider::Kind::imageData)) {
            // The provider's list also holds the requests of earlier rounds; the insertion
            // succeeds once per id, so none is answered twice.
            if (answered.insert(request.id).second) provider->deliverImageData(request.id, std::nullopt, {});
        }
    }
    for (auto& load : loads) EXPECT_EQ(blockingWait(std::move(load)).kind(), Kind::success);
    // One fallback per load, since each data request was answered empty.
    EXPECT_EQ(provider->requests(Provider::Kind::resourceData).size(), 20u);
    // Exactly 2 shows that the limit was reached and not passed. The resource requests finish by
    // themselves and need not overlap, so for them 2 is just an upper bound.
    EXPECT_EQ(provider->maxInFlight(Provider::Kind::imageData), 2u);
    EXPECT_LE(provider->maxInFlight(Provider::Kind::resourceData), 2u);
}

TEST_F(PhotosProviderImageLoaderTest, ACallerCancelledWhileWaitingForAPermitReturnsCancelledWithoutARequest) {
    std::vector<QCoro::Task<ImageLoadResult>> holders;
    for (int i = 0; i < 2; ++i) {
        const QString id = QStringLiteral("H%1").arg(i);
        const PhotosAsset asset = addScreenshot(id);
        // Each holder keeps its processing permit for 5 s of virtual time. Together they take both
        // permits, so the third load has to queue.
        provider->setDataScript(id, {{{5s, {}, test::pngBytes(test::twoToneImage(8, 8)), {}}}, false, false});
        holders.push_back(loader->loadProcessingImage(asset, 100, TaskPriority::low));
    }
    // This item has a picture and no failing script, so a request for it would succeed; the
    // cancelled result has to come from the cancel.
    const PhotosAsset waiting = addScreenshot(QStringLiteral("W"));
    CancellationSource cancellation;
    auto load = loader->loadProcessingImage(waiting, 100, TaskPriority::low, cancellation.token());
    cancellation.cancel();
    // Frees the holders' permits after the cancel. The abandoned load must not use one of them,
    // which the count of 2 requests below confirms.
    clock->advance(5s);
    EXPECT_EQ(blockingWait(std::move(load)).kind(), Kind::cancelled);
    for (auto& holder : holders) EXPECT_EQ(blockingWait(std::move(holder)).kind(), Kind::success);
    EXPECT_EQ(provider->requests(Provider::Kind::imageData).size(), 2u);
}

TEST_F(PhotosProviderImageLoaderTest, CancellingDuringTheRequestCancelsItOnceAndSkipsTheFallback) {
    const PhotosAsset asset = addScreenshot(QStringLiteral("A"));
    // With no deliveries the request stays open until it is cancelled.
    provider->setDataScript(QStringLiteral("A"), {{}, false, false});
    CancellationSource cancellation;
    auto load = loader->loadProcessingImage(asset, 100, TaskPriority::low, cancellation.token());
    cancellation.cancel();
    EXPECT_EQ(blockingWait(std::move(load)).kind(), Kind::cancelled);
    const auto data = provider->requests(Provider::Kind::imageData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(provider->cancelCount(data[0].id), 1);
    clock->advance(60s); // the time-out was ended with the load and cancels nothing more
    QCoreApplication::processEvents();
    EXPECT_EQ(provider->totalCancelCount(), 1);
    // A cancel by the caller is not a failure to recover from, so the resource data is left alone.
    EXPECT_TRUE(provider->requests(Provider::Kind::resourceData).empty());
}

TEST_F(PhotosProviderImageLoaderTest, TheDecodePoolFollowsTheCallersPriority) {
    // High and medium priority have a pool each, while low and background share one. Pools are
    // told apart by their object names.
    const std::vector<std::pair<TaskPriority, const char*>> rows{
        {TaskPriority::high, "com.qvx.glimmerdeck.photos.decode.interactive"},
        {TaskPriority::medium, "com.qvx.glimmerdeck.photos.decode.initiated"},
        {TaskPriority::low, "com.qvx.glimmerdeck.photos.decode.utility"},
        {TaskPriority::background, "com.qvx.glimmerdeck.photos.decode.utility"}};
    for (const auto& [priority, label] : rows) EXPECT_EQ(PhotosDecodeQueues::forPriority(priority).objectName(), QLatin1String(label));
}

TEST_F(PhotosProviderImageLoaderTest, TheFullImageSkipsDegradedDeliveries) {
    const PhotosAsset asset = addScreenshot(QStringLiteral("A"));
    PhotoResultInfo degraded;
    degraded.degraded = true;
    // A small degraded image comes at once and the final one after 3 s; their sizes, 4 x 4 and 80
    // x 40, show which of them the load returned.
    provider->setImageScript(QStringLiteral("A"), {{{0ns, QImage(4, 4, QImage::Format_RGB32), std::nullopt, degraded},
                                                    {3s, test::twoToneImage(80, 40), std::nullopt, {}}},
                                                   false, false});
    auto load = loader->loadImageWithResult(ScreenshotSource(asset), PhotosProviderImageLoader::maximumSize);
    clock->advance(3s);
    const ImageLoadResult result = blockingWait(std::move(load));
    ASSERT_EQ(result.kind(), Kind::success);
    EXPECT_EQ(result.image().size(), QSize(80, 40));
}

TEST_F(PhotosProviderImageLoaderTest, TheFullImageGivesUpAfter60sAsANetworkFailureAndDropsALateAnswer) {
    struct Row {
        const char* id;
        std::optional<Nanoseconds> answerAt; // none: never answered
        bool ignoresCancel;                  // the answer still comes after the cancel
        Kind kind;
    };
    // The answers lie on both sides of the 60 s limit: 59 s is in time and 70 s is late. The late
    // row ignores the cancel, so that its answer still arrives.
    const std::vector<Row> rows{{"never", std::nullopt, false, Kind::networkFailure},
                                {"late", 70s, true, Kind::networkFailure},
                                {"inTime", 59s, false, Kind::success}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const QString id = QString::fromLatin1(row.id);
        const PhotosAsset asset = addScreenshot(id);
        Provider::Script script;
        // Delivery times count from the request, since the clock keeps its reading from one row to
        // the next.
        if (row.answerAt) script.deliveries.push_back({*row.answerAt, test::twoToneImage(80, 40), std::nullopt, {}});
        script.ignoresCancel = row.ignoresCancel;
        provider->setImageScript(id, script);
        auto load = loader->loadImageWithResult(ScreenshotSource(asset), PhotosProviderImageLoader::maximumSize);
        // The call above has already issued its request, so the newest image request is the one of
        // this row.
        const platform::PhotoRequestID request = provider->requests(Provider::Kind::image).back().id;
        clock->advance(59s);
        // An empty optional is unequal to 59 s, so the row without an answer takes the other
        // branch, together with the late one.
        if (row.answerAt == 59s) {
            waitUntil([&] { return load.isReady(); });
        } else {
            QCoreApplication::processEvents();
            EXPECT_FALSE(load.isReady());
        }
        EXPECT_EQ(provider->cancelCount(request), 0) << "nothing gives up before 60 s";
        clock->advance(1s);
        const ImageLoadResult result = blockingWait(std::move(load));
        ASSERT_EQ(result.kind(), row.kind);
        if (row.kind == Kind::success) {
            EXPECT_EQ(result.image().size(), QSize(80, 40));
        }
        // The time-out cancels its request once. After an answer at 59 s, nothing is left to
        // cancel when the sixtieth second comes.
        EXPECT_EQ(provider->cancelCount(request), row.kind == Kind::success ? 0 : 1);
        // A late answer reaches a request that has ended: it is dropped and nothing resumes twice.
        clock->advance(20s);
        // The clock now stands 80 s after the request, 10 s past the late answer.
        waitUntil([&] { return provider->inFlight(Provider::Kind::image) == 0; });
    }
    EXPECT_TRUE(logs->messages().isEmpty()) << "a time-out is not a classified failure";
}

TEST_F(PhotosProviderImageLoaderTest, ADegradedThumbnailIsPreviewedAndStandsInForAFailedFinalDelivery) {
    const PhotosAsset asset = addScreenshot(QStringLiteral("A"));
    PhotoResultInfo degraded;
    degraded.degraded = true;
    PhotoResultInfo failed;
    failed.error = PhotoRequestError{PhotoRequestError::libraryDomain, 3300, QStringLiteral("damaged")};
    // The final delivery brings an error and no picture, so the earlier 16 x 8 image is all that
    // the load can return.
    provider->setImageScript(QStringLiteral("A"), {{{0ns, test::twoToneImage(16, 8), std::nullopt, degraded},
                                                    {2s, QImage(), std::nullopt, failed}},
                                                   false, false});
    // The callback refers to this list, so it is declared before the load and outlives it.
    QList<QSize> previews;
    auto load = loader->loadThumbnailCGImageWithResult(ScreenshotSource(asset), {64, 64}, false,
                                                       [&](const QImage& image) { previews << image.size(); });
    // Waiting for the preview before moving the clock fixes the order: the preview has been handed
    // over when the failure arrives.
    waitUntil([&] { return !previews.isEmpty(); });
    clock->advance(2s);
    const ImageLoadResult result = blockingWait(std::move(load));
    ASSERT_EQ(result.kind(), Kind::success);
    EXPECT_EQ(result.image().size(), QSize(16, 8));
    // A single entry: the failed final delivery caused no second preview.
    EXPECT_EQ(previews, QList<QSize>{QSize(16, 8)});
    EXPECT_TRUE(linesContaining(QStringLiteral("failed permanently")).isEmpty()) << "no failure log with a preview";
    const auto requests = provider->requests(Provider::Kind::image);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].targetSize, QSizeF(64, 64)) << "the fitted square of an 80 x 40 image in 64 x 64";
    EXPECT_EQ(requests[0].options.deliveryMode, platform::PhotoDeliveryMode::opportunistic);
}

TEST_F(PhotosProviderImageLoaderTest, ThumbnailTimeOutGivesThePreviewOrANetworkFailure) {
    for (const bool withPreview : {true, false}) {
        const QString id = withPreview ? QStringLiteral("P") : QStringLiteral("N");
        const PhotosAsset asset = addScreenshot(id);
        PhotoResultInfo degraded;
        degraded.degraded = true;
        Provider::Script script;
        // Without this delivery the script stays empty and the request gets no answer at all.
        if (withPreview) script.deliveries.push_back({0ns, test::twoToneImage(16, 8), std::nullopt, degraded});
        provider->setImageScript(id, script);
        std::atomic<int> previews{0};
        auto load = loader->loadThumbnailCGImageWithResult(ScreenshotSource(asset), {64, 64}, false,
                                                           [&](const QImage&) { ++previews; });
        // The time-out must find the preview already delivered, or the result would depend on
        // which of the two came first.
        if (withPreview) waitUntil([&] { return previews.load() == 1; });
        // Twelve seconds bring the thumbnail to its time-out, much sooner than the 60 s of the
        // full image. What it then returns depends on whether a degraded image had come.
        clock->advance(12s);
        const ImageLoadResult result = blockingWait(std::move(load));
        EXPECT_EQ(result.kind(), withPreview ? Kind::success : Kind::networkFailure);
    }
}

TEST_F(PhotosProviderImageLoaderTest, InteractiveThumbnailsOvertakePrefetchesAndACancelledOneTakesNoPermit) {
    std::vector<QCoro::Task<ImageLoadResult>> holders;
    // Four thumbnails answered after 5 s take all the thumbnail permits, so whatever is asked for
    // next has to queue. The argument true marks a prefetch.
    for (int i = 0; i < 4; ++i) {
        const QString id = QStringLiteral("H%1").arg(i);
        const PhotosAsset asset = addScreenshot(id);
        provider->setImageScript(id, {{{5s, test::twoToneImage(8, 8), std::nullopt, {}}}, false, false});
        holders.push_back(loader->loadThumbnailCGImageWithResult(ScreenshotSource(asset), {64, 64}, true, {}));
    }
    const PhotosAsset prefetch = addScreenshot(QStringLiteral("prefetch"));
    const PhotosAsset interactive = addScreenshot(QStringLiteral("interactive"));
    const PhotosAsset abandoned = addScreenshot(QStringLiteral("abandoned"));
    // The queue fills in the order prefetch, abandoned, interactive; serving it first come, first
    // served would start the prefetch first.
    auto queuedPrefetch = loader->loadThumbnailCGImageWithResult(ScreenshotSource(prefetch), {64, 64}, true, {});
    CancellationSource cancellation;
    auto cancelledOne =
        loader->loadThumbnailCGImageWithResult(ScreenshotSource(abandoned), {64, 64}, false, {}, cancellation.token());
    auto queuedInteractive = loader->loadThumbnailCGImageWithResult(ScreenshotSource(interactive), {64, 64}, false, {});
    cancellation.cancel();
    // This ends before the clock moves, while the four holders still have their permits: a
    // cancelled waiter does not have to wait for its turn.
    EXPECT_EQ(blockingWait(std::move(cancelledOne)).kind(), Kind::cancelled);
    clock->advance(5s);
    for (auto& holder : holders) EXPECT_EQ(blockingWait(std::move(holder)).kind(), Kind::success);
    EXPECT_EQ(blockingWait(std::move(queuedInteractive)).kind(), Kind::success);
    EXPECT_EQ(blockingWait(std::move(queuedPrefetch)).kind(), Kind::success);
    QStringList order;
    for (const auto& request : provider->requests(Provider::Kind::image)) order << request.localIdentifier;
    // The first four requests are those of the holders. The rest must be exactly these two, so the
    // abandoned item issued none.
    EXPECT_EQ(order.mid(4), (QStringList{QStringLiteral("interactive"), QStringLiteral("prefetch")}));
}

TEST_F(PhotosProviderImageLoaderTest, DisplayImageOptionsFollowTheTargetSize) {
    const PhotosAsset asset = addScreenshot(QStringLiteral("A"));
    // Widths of 256 and 257 lie on either side of the limit: at 256 the request asks for a fast
    // image, at 257 for an exact size, with degraded deliveries possible on the way.
    for (const QSizeF target : {QSizeF(256, 100), QSizeF(257, 100)}) {
        ASSERT_TRUE(blockingWait(loader->loadDisplayImage(asset, target, false)));
    }
    const auto requests = provider->requests(Provider::Kind::image);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].options.deliveryMode, platform::PhotoDeliveryMode::fastFormat);
    EXPECT_EQ(requests[0].options.resizeMode, platform::PhotoResizeMode::fast);
    EXPECT_EQ(requests[1].options.deliveryMode, platform::PhotoDeliveryMode::opportunistic);
    EXPECT_EQ(requests[1].options.resizeMode, platform::PhotoResizeMode::exact);
}

TEST_F(PhotosProviderImageLoaderTest, DisplayDataFallsBackOnlyWithTheNetworkAllowed) {
    const PhotosAsset asset = addScreenshot(QStringLiteral("A"));
    // Neither the data nor the display image has any content, so the resource data, which comes
    // from the item's own picture, is the one source left.
    provider->setDataScript(QStringLiteral("A"), {{{0ns, {}, std::nullopt, {}}}, false, false});
    provider->setImageScript(QStringLiteral("A"), {{{0ns, QImage(), std::nullopt, {}}}, false, false});
    // With the last argument false the load ends after the data request, without asking for a
    // display image.
    EXPECT_FALSE(blockingWait(loader->requestDisplayCGImage(ScreenshotSource(asset), asset, {64, 64}, false)));
    EXPECT_TRUE(provider->requests(Provider::Kind::image).empty());
    const auto image = blockingWait(loader->requestDisplayCGImage(ScreenshotSource(asset), asset, {64, 64}, true));
    ASSERT_TRUE(image) << "the resource data gave it";
    // Fitting 80 x 40 into 64 x 64 scales it by 0.8, which gives 64 x 32.
    EXPECT_EQ(image->size(), QSize(64, 32));
    // The count spans both calls, and it was still zero after the first, so this request belongs
    // to the second.
    EXPECT_EQ(provider->requests(Provider::Kind::image).size(), 1u);
    EXPECT_TRUE(linesContaining(QStringLiteral("Display CGImage request failed")).isEmpty());
}

TEST_F(PhotosProviderImageLoaderTest, ALocalPreviewStaysOffTheNetworkAndGivesUpAfter2s) {
    struct Row {
        const char* id;
        std::optional<Provider::Script> script; // none: the item's own image at once
        std::optional<QSize> image;             // what the preview gives
        int cancels;                            // of its request
    };
    // The first row's 80 x 40 picture fits into 40 x 40 at half its size, 40 x 20. A null image
    // ends the request normally and leaves nothing to cancel; the unanswered request is cancelled
    // by the time-out.
    const std::vector<Row> rows{{"image", std::nullopt, QSize(40, 20), 0},
                                {"noImage", Provider::Script{{{0ns, QImage(), std::nullopt, {}}}, false, false}, std::nullopt, 0},
                                {"neverAnswered", Provider::Script{}, std::nullopt, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const QString id = QString::fromLatin1(row.id);
        const PhotosAsset asset = addScreenshot(id);
        if (row.script) provider->setImageScript(id, *row.script);
        auto load = loader->loadLocalThumbnailPreviewCGImage(asset, {40, 40});
        const auto request = provider->requests(Provider::Kind::image).back();
        EXPECT_EQ(request.localIdentifier, id);
        EXPECT_FALSE(request.options.networkAccessAllowed);
        EXPECT_EQ(request.options.deliveryMode, platform::PhotoDeliveryMode::fastFormat);
        EXPECT_EQ(request.options.resizeMode, platform::PhotoResizeMode::fast);
        if (row.cancels > 0) {
            // One millisecond short of the 2 s limit the preview must still be waiting; the next
            // advance lands exactly on it.
            clock->advance(1999ms);
            QCoreApplication::processEvents();
            EXPECT_FALSE(load.isReady());
            EXPECT_EQ(provider->cancelCount(request.id), 0);
            clock->advance(1ms);
        }
        // Ends the test if the load hangs, instead of going on to wait for an unfinished task.
        ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return load.isReady(); }));
        const std::optional<QImage> preview = blockingWait(std::move(load));
        ASSERT_EQ(preview.has_value(), row.image.has_value());
        if (row.image) {
            EXPECT_EQ(preview->size(), *row.image);
        }
        EXPECT_EQ(provider->cancelCount(request.id), row.cancels);
    }
    // Checked over all three rows: a preview that finds nothing, or times out, leaves no message.
    EXPECT_TRUE(logs->messages().isEmpty());
}

TEST_F(PhotosProviderImageLoaderTest, ADisplayImageTimingOutAfterADegradedDeliveryGivesItOnlyWhenAllowed) {
    PhotoResultInfo degraded;
    degraded.degraded = true;
    for (const bool allowsDegradedFallback : {true, false}) {
        SCOPED_TRACE(allowsDegradedFallback);
        // The number of messages so far, so that mid(logged) below shows those of this pass alone.
        const qsizetype logged = logs->messages().size();
        const QString id = allowsDegradedFallback ? QStringLiteral("allowed") : QStringLiteral("refused");
        const PhotosAsset asset = addScreenshot(id);
        // The degraded image arrives within the request call; the final one never does.
        provider->setImageScript(id, {{{0ns, test::twoToneImage(80, 40), std::nullopt, degraded}}, false, true});
        auto load = loader->loadDisplayImage(asset, {40, 40}, allowsDegradedFallback);
        // 11 s here and 1 s below add up to the 12 s after which a display image times out.
        clock->advance(11s);
        QCoreApplication::processEvents();
        EXPECT_FALSE(load.isReady()) << "a degraded delivery does not end the request";
        clock->advance(1s);
        ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return load.isReady(); }));
        const std::optional<QImage> image = blockingWait(std::move(load));
        // Both passes have the same degraded image in hand at the time-out; the flag alone decides
        // whether the caller gets it.
        ASSERT_EQ(image.has_value(), allowsDegradedFallback);
        if (image) {
            EXPECT_EQ(image->size(), QSize(40, 20));
        }
        EXPECT_EQ(provider->cancelCount(provider->requests(Provider::Kind::image).back().id), 1);
        // The warning is the same whether or not the degraded image is returned.
        EXPECT_EQ(logs->messages().mid(logged), QStringList{QStringLiteral("Display image request timed out for [ASSET_ID]")});
    }
}

TEST_F(PhotosProviderImageLoaderTest, ADisplayCGImageWarnsOnceTheDataTheDisplayImageAndTheResourceAllFail) {
    PhotoResultInfo degraded;
    degraded.degraded = true;
    PhotoResultInfo markedCancelled;
    markedCancelled.cancelled = true;
    // One way for the data request to yield no picture; the two sources tried after it fail alike
    // in all rows.
    struct Row {
        const char* id;
        Provider::Script data;
        bool timesOut;
    };
    // The third row delivers a PNG that could be decoded, but its info is marked cancelled, so the
    // loader passes it over. The last row has no deliveries and runs into the time-out.
    const std::vector<Row> rows{
        {"noData", {{{0ns, {}, std::nullopt, {}}}, false, false}, false},
        {"undecodable", {{{0ns, {}, QByteArray("bytes of no image format"), {}}}, false, false}, false},
        {"markedCancelled", {{{0ns, {}, test::pngBytes(test::twoToneImage(80, 40)), markedCancelled}}, false, false}, false},
        {"neverAnswered", {}, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const qsizetype logged = logs->messages().size();
        const QString id = QString::fromLatin1(row.id);
        const PhotosAsset asset = addScreenshot(id);
        provider->setDataScript(id, row.data);
        // The display image has only a degraded image, which must not stand in here.
        provider->setImageScript(id, {{{0ns, test::twoToneImage(80, 40), std::nullopt, degraded},
                                       {0ns, QImage(), std::nullopt, {}}},
                                      false, false});
        // The last source ends at once with an error and no bytes, so the whole chain comes out
        // empty.
        provider->setResourceScript(id, {{}, 0ns, PhotoRequestError{PhotoRequestError::urlDomain, -1009, QStringLiteral("offline")}});
        // The provider's list covers all the rows so far; this picks out the requests of the
        // current item.
        const auto forItem = [&](Provider::Kind kind) {
            std::vector<Provider::Request> found;
            for (const auto& request : provider->requests(kind)) {
                if (request.localIdentifier == id) found.push_back(request);
            }
            return found;
        };
        auto load = loader->requestDisplayCGImage(ScreenshotSource(asset), asset, {64, 64}, true);
        if (row.timesOut) {
            // The display image must not be requested until the data request has used up its whole
            // 4 s, so the clock stops 1 ms short of that first.
            clock->advance(3999ms);
            QCoreApplication::processEvents();
            EXPECT_TRUE(forItem(Provider::Kind::image).empty()) << "the data request runs for 4 s";
            clock->advance(1ms);
        }
        ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return load.isReady(); }));
        EXPECT_FALSE(blockingWait(std::move(load)));
        const auto data = forItem(Provider::Kind::imageData);
        ASSERT_EQ(data.size(), 1u);
        EXPECT_TRUE(data[0].options.networkAccessAllowed);
        EXPECT_EQ(provider->cancelCount(data[0].id), row.timesOut ? 1 : 0);
        // Together with the single data request, these counts show that each of the three sources
        // was tried once.
        EXPECT_EQ(forItem(Provider::Kind::image).size(), 1u);
        EXPECT_EQ(forItem(Provider::Kind::resourceData).size(), 1u);
        // The exact list also fixes the order: the closing warning follows the failed resource
        // fallback, and the data and display requests add no lines of their own.
        EXPECT_EQ(logs->messages().mid(logged), (QStringList{QStringLiteral("Attempting Photos asset resource fallback"),
                                                 QStringLiteral("Photos asset resource fallback request failed"),
                                                 QStringLiteral("Display CGImage request failed for [ASSET_ID]")}));
    }
}

TEST_F(PhotosProviderImageLoaderTest, TheResourceFallbackEndsInNothingWithAWarningForEachFailure) {
    struct Row {
        const char* id;
        Provider::ResourceScript script;
        const char* warning;
        int cancels;
    };
    // In the first row bytes arrive but the end does not, so the request runs until its time-out;
    // in the last an error follows the bytes. Partial bytes are not returned as a picture in
    // either case.
    const std::vector<Row> rows{
        {"timedOut", {{{0ns, QByteArray("partial")}}, std::nullopt, std::nullopt}, "Photos asset resource fallback timed out", 1},
        {"noBytes", {{}, 0ns, std::nullopt}, "Photos asset resource fallback returned no data", 0},
        {"error", {{{0ns, QByteArray("partial")}}, 0ns, PhotoRequestError{PhotoRequestError::libraryDomain, 3300, QStringLiteral("x")}},
         "Photos asset resource fallback request failed", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        const qsizetype logged = logs->messages().size();
        const QString id = QString::fromLatin1(row.id);
        // The resource load takes an item of the library and not the stored record, so the record
        // is resolved first.
        const auto asset = loader->resolvePHAsset(addScreenshot(id));
        ASSERT_TRUE(asset);
        provider->setResourceScript(id, row.script);
        auto load = loader->loadAssetResourceCGImage(*asset, 100);
        const auto request = provider->requests(Provider::Kind::resourceData).back();
        EXPECT_EQ(request.localIdentifier, id);
        EXPECT_TRUE(request.networkAccessAllowed);
        if (row.cancels > 0) {
            // 29 s and then 1 s reach the 30 s time-out of the resource request; the other rows
            // finish without the clock moving.
            clock->advance(29s);
            QCoreApplication::processEvents();
            EXPECT_FALSE(load.isReady());
            clock->advance(1s);
        }
        ASSERT_NO_FATAL_FAILURE(waitUntil([&] { return load.isReady(); }));
        EXPECT_FALSE(blockingWait(std::move(load)));
        // Just the request that timed out is cancelled, as the others had ended by themselves.
        EXPECT_EQ(provider->cancelCount(request.id), row.cancels);
        EXPECT_EQ(logs->messages().mid(logged), (QStringList{QStringLiteral("Attempting Photos asset resource fallback"),
                                                 QString::fromLatin1(row.warning)}));
    }
}

TEST_F(PhotosProviderImageLoaderTest, AThumbnailCallerCancelledWhileItsRequestRunsGetsCancelled) {
    for (const bool answeredInTheSameMoment : {false, true}) {
        SCOPED_TRACE(answeredInTheSameMoment);
        const QString id = answeredInTheSameMoment ? QStringLiteral("answered") : QStringLiteral("unanswered");
        const PhotosAsset asset = addScreenshot(id);
        provider->setImageScript(id, {}); // answered below, by hand, or never
        std::atomic<int> previews{0};
        CancellationSource cancellation;
        auto load = loader->loadThumbnailCGImageWithResult(ScreenshotSource(asset), {64, 64}, false,
                                                           [&](const QImage&) { ++previews; }, cancellation.token());
        const platform::PhotoRequestID request = provider->requests(Provider::Kind::image).back().id;
        if (answeredInTheSameMoment) {
            // The picture is delivered before the cancel, and the caller must still get a
            // cancelled result and not the image.
            ASSERT_TRUE(provider->deliverImage(request, test::twoToneImage(80, 40), {}));
        }
        cancellation.cancel();
        EXPECT_EQ(blockingWait(std::move(load)).kind(), Kind::cancelled);
        if (answeredInTheSameMoment) {
            // The answer and the cancel may cross, so cancelling the answered request is allowed
            // but not required.
            EXPECT_LE(provider->cancelCount(request), 1);
        } else {
            EXPECT_EQ(provider->cancelCount(request), 1);
        }
        // The delivered picture was not marked degraded, and no preview may reach a caller that
        // has cancelled.
        EXPECT_EQ(previews.load(), 0);
    }
    // Both permits came back: four more thumbnails run at once.
    std::vector<QCoro::Task<ImageLoadResult>> loads;
    for (int i = 0; i < 4; ++i) {
        const QString id = QStringLiteral("after%1").arg(i);
        const PhotosAsset asset = addScreenshot(id);
        provider->setImageScript(id, {});
        loads.push_back(loader->loadThumbnailCGImageWithResult(ScreenshotSource(asset), {64, 64}, true, {}));
    }
    // Four in flight together use up the thumbnail permits. If a cancelled load had kept its
    // permit, the number would stay below four and the wait would run into its deadline.
    waitUntil([&] { return provider->inFlight(Provider::Kind::image) == 4; });
    for (const auto& request : provider->requests(Provider::Kind::image)) {
        // The list still contains the two requests of the loop above, whose loads are over, so
        // they are skipped.
        if (request.localIdentifier.startsWith(QStringLiteral("after"))) {
            provider->deliverImage(request.id, test::twoToneImage(8, 8), {});
        }
    }
    for (auto& load : loads) EXPECT_EQ(blockingWait(std::move(load)).kind(), Kind::success);
}

TEST_F(PhotosProviderImageLoaderTest, RecoveryFindsTheSameItemWithinASecondAndNothingElse) {
    // The identity needs the same creation second: one item early in its second, one late.
    const qint64 early = 1'690'000'000'050;
    // The two dates lie at .050 and .950 of their seconds. Going 900 ms forward from the first or
    // back from the second stays inside the second, at .950 and .050, while 1100 ms crosses into
    // the neighbouring one.
    const qint64 late = 1'690'000'100'950;
    addScreenshot(QStringLiteral("early"), early);
    addScreenshot(QStringLiteral("late"), late);
    struct Row {
        const char* id;
        qint64 recorded;
        qint64 width;
        bool found;
    };
    // The fifth row has the right identifier and date and differs by one pixel of width, which is
    // enough to prevent a match.
    const std::vector<Row> rows{{"early", early + 900, 80, true}, {"late", late - 900, 80, true},
                                {"early", early + 1100, 80, false}, {"late", late - 1100, 80, false},
                                {"early", early, 81, false}, {"late", late + 10, 80, true}};
    for (const Row& row : rows) {
        const PhotosAsset recorded{QString::fromLatin1(row.id), utcAt(row.recorded), row.width, 40};
        EXPECT_EQ(loader->recoverAssetByMetadata(recorded).has_value(), row.found)
            << row.id << " recorded at " << row.recorded << ", width " << row.width;
    }
    // Without a recorded date there is no second to compare, so nothing is found even though
    // identifier and size agree.
    EXPECT_FALSE(loader->recoverAssetByMetadata(PhotosAsset{QStringLiteral("early"), std::nullopt, 80, 40}));
    // Date and size agree with an item in the library, and the different identifier alone rules it
    // out.
    EXPECT_FALSE(loader->recoverAssetByMetadata(PhotosAsset{QStringLiteral("other"), utcAt(early), 80, 40}))
        << "recovery never substitutes another item";
}

TEST_F(PhotosProviderImageLoaderTest, RecoveryOfAnItemOnSeveralRowsTakesTheLastMatchingRow) {
    const qint64 created = 1'690'000'000'100;
    addScreenshot(QStringLiteral("A"), created);
    // Two more rows of the same identifier within the second: one of the same revision, one of
    // another size. Listed newest first: other size, same revision, the item itself.
    provider->addDuplicateListing({QStringLiteral("A"), utcAt(created + 500), 80, 40});
    provider->addDuplicateListing({QStringLiteral("A"), utcAt(created + 800), 81, 40});
    const auto recovered = loader->recoverPhotoAsset(PhotosAsset{QStringLiteral("A"), utcAt(created), 80, 40});
    ASSERT_TRUE(recovered) << "rows of one identifier name one item: no ambiguity";
    // Taken newest first, the row at .900 is skipped for its width, the one at .600 matches, and
    // the one at .100 matches too and takes its place.
    EXPECT_EQ(recovered->creationDate, utcAt(created)) << "a later matching row replaces an earlier one";
    EXPECT_EQ(recovered->pixelWidth, 80);
    EXPECT_FALSE(loader->recoverPhotoAsset(PhotosAsset{QStringLiteral("A"), utcAt(created), 82, 40}))
        << "no row of that revision";
}

TEST_F(PhotosProviderImageLoaderTest, ResolutionUsesTheCacheThenTheLibraryThenRecovery) {
    const PhotosAsset asset = addScreenshot(QStringLiteral("A"));
    // The first call has to fetch the item by its identifier and leaves it in the cache, where the
    // second call finds it.
    ASSERT_TRUE(loader->resolvePHAsset(asset));
    ASSERT_TRUE(loader->resolvePHAsset(asset));
    EXPECT_EQ(provider->identifierFetchCount(), 1) << "the second came from the cache";
    EXPECT_TRUE(logs->messages().isEmpty());
}

// Eviction goes by the first insertion of an identifier: giving it a new value later does not make
// it any newer.
TEST(ResolvedPhotoAssetCacheTest, KeepsTheNewest4096ByFirstInsertion) {
    ResolvedPhotoAssetCache cache;
    // The width marks versions of one identifier, so a replaced entry can be told from the first
    // one.
    auto item = [](int i, qint64 width = 1) {
        platform::PhotoAsset asset;
        asset.localIdentifier = QString::number(i);
        asset.pixelWidth = width;
        return asset;
    };
    // Fills the cache exactly to its limit with 0 to 4095, so the next new identifier has to push
    // one out.
    for (int i = 0; i < 4096; ++i) cache.insert(item(i));
    cache.insert(item(0, 2)); // replaced, keeps its first place
    EXPECT_EQ(cache.find(QStringLiteral("0"))->pixelWidth, 2);
    // The 4097th identifier goes over the limit, and 0 is dropped although it was written last,
    // since replacing it did not move it behind 1.
    cache.insert(item(4096));
    EXPECT_EQ(cache.size(), 4096u);
    // As long as the cache itself: replacing 0 added no second entry to the order.
    EXPECT_EQ(cache.insertionOrder().size(), 4096u);
    EXPECT_FALSE(cache.find(QStringLiteral("0"))) << "the first insertion went first";
    EXPECT_TRUE(cache.find(QStringLiteral("1")));
    EXPECT_EQ(cache.insertionOrder().front(), QStringLiteral("1"));
    EXPECT_EQ(cache.insertionOrder().back(), QStringLiteral("4096"));
}

} // namespace
} // namespace glimmerdeck::sources
