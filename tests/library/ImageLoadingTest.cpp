/*
 * Runs the image loading routines on real files in a temporary directory, and on Photos items
 * through a fake that records what it was asked. The fixture builds a context from its Photos
 * service, thumbnail cache and decode limiter, and a test decides what a load can reach by setting
 * these before it calls context(). Loads that should simply end are run with blockingWait; those
 * that must stay suspended while the test acts are held in Pending. Installed services are
 * process-wide, so they are set back to null after use.
 */
#include "core/AsyncKit.h"
#include "core/AsyncSemaphore.h"
#include "library/ImageFileRoutines.h"
#include "library/ImageLoadingContext.h"
#include "library/PhotosLibraryService.h"
#include "library/ScreenshotSource.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::test::TempRootTest;

namespace {

// The thresholds leave slack for colours shifted by lossy compression and scaling. No pixel can
// pass both checks, since red would have to be above 180 and below 80 at once.
bool isReddish(QRgb p) { return qRed(p) > 180 && qBlue(p) < 80; }
bool isBluish(QRgb p) { return qBlue(p) > 180 && qRed(p) < 80; }

// A task watched from the event loop; its result outlives the watcher, so a late finish is harmless.
template <typename T> class Pending {
public:
    // The task starts here, not in finishWithin, and may already be done when the constructor
    // returns.
    explicit Pending(QCoro::Task<T> task) : m_state(std::make_shared<State>()) { drive(std::move(task), m_state); }
    // Runs the event loop until the task is done or the time is up.
    bool finishWithin(int msecs) {
        // The value is looked at before the clock, so a finished task counts even if no time is
        // left. Running out of time does not cancel the task, and a later call can go on waiting
        // for it.
        QDeadlineTimer deadline(msecs);
        while (!m_state->value && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return m_state->value.has_value();
    }
    // Call this only after finishWithin has returned true; before that the optional is empty and
    // reading it is undefined.
    const T& value() const { return *m_state->value; }

private:
    struct State {
        // Doubles as the done flag: it is empty until the task has produced its result.
        std::optional<T> value;
    };
    // Both parameters are taken by value so that they live in the coroutine's own frame. A
    // reference to the watcher's member would dangle if the watcher went away while the task was
    // suspended.
    static QCoro::Task<> drive(QCoro::Task<T> task, std::shared_ptr<State> state) {
        state->value.emplace(co_await std::move(task));
    }
    std::shared_ptr<State> m_state;
};

class ImageLoadingTest : public TempRootTest {
protected:
    void TearDown() override {
        // Without this a service installed by one test would still be found by the next one in the
        // same process.
        PhotosLibraryService::setShared(nullptr);
        TempRootTest::TearDown();
    }
    // Built afresh on each call, so a change to photos or thumbnailCache counts from the next load
    // on. The limiter is the fixture's own, shared by all loads of one test.
    ImageLoadingContext context() { return {photos, thumbnailCache, &decodeLimiter}; }
    ScreenshotSource fileSource(const QString& relative) {
        return *ScreenshotSource::fromAssetId(path(relative));
    }
    QString rotatedJpeg(int storedWidth, int storedHeight) {
        const QString file = path(QStringLiteral("rotated.jpg"));
        // EXIF orientation 6 means a quarter turn clockwise for display: an image stored as 400 by
        // 200 is shown as 200 by 400, with its stored left side on top. The file name is fixed, so
        // a second call in a test replaces the first file.
        test::writeBytes(file, test::jpegWithOrientation(test::twoToneImage(storedWidth, storedHeight), 6));
        return file;
    }

    // Both pointers start out null, so a load has no Photos service and no cache unless the test
    // sets them.
    std::shared_ptr<PhotosLibraryService> photos;
    std::shared_ptr<ScreenshotThumbnailImageCache> thumbnailCache;
    // Separate from the process-wide limiter, so a test that holds every permit cannot stall loads
    // elsewhere.
    AsyncSemaphore decodeLimiter{ImageLoadingContext::decodePermits};
};

} // namespace

TEST_F(ImageLoadingTest, ThumbnailsOfRealFilesAreUprightAtTheAskedSize) {
    test::writeImage(test::twoToneImage(300, 150), path(QStringLiteral("wide.png")));
    test::writeImage(test::twoToneImage(64, 32), path(QStringLiteral("small.tiff")), "tiff");
    rotatedJpeg(400, 200);
    test::writeImage(test::twoToneImage(120, 80), path(QStringLiteral("plain.webp")), "webp", 100);

    struct Case {
        const char* file;
        int maxPixelSize;
        QSize size;
        bool leftToRight; // red left and blue right (true) or red top and blue bottom (false)
    };
    // The limit applies to the longer side of the upright image. For wide.png, 300 by 150 at 100
    // gives 100 by 50; rotated.jpg is 200 by 400 once turned, so at 100 it is the height that is
    // limited and the result is 50 by 100.
    const std::vector<Case> cases = {
        {"wide.png", 100, {100, 50}, true},
        {"wide.png", 1200, {300, 150}, true}, // never enlarged
        {"small.tiff", 1000, {64, 32}, true},
        {"rotated.jpg", 100, {50, 100}, false},
        {"rotated.jpg", 400, {200, 400}, false},
        {"plain.webp", 60, {60, 40}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto result = blockingWait(fileSource(QString::fromLatin1(c.file)).loadThumbnailImage(context(), c.maxPixelSize));
        ASSERT_TRUE(result.isSuccess());
        const QImage& image = result.image();
        EXPECT_EQ(image.size(), c.size);
        // Sampled two pixels in from opposite corners, away from artefacts at the very edge. The
        // pair reads red then blue in both layouts, because the first point is left and top and
        // the last is right and bottom.
        const QRgb first = image.pixel(2, 2);
        const QRgb last = image.pixel(image.width() - 3, image.height() - 3);
        EXPECT_TRUE(isReddish(first)) << std::hex << first;
        EXPECT_TRUE(isBluish(last)) << std::hex << last;
        // The two corners above would look the same if the image had not been turned. The top
        // right corner decides: red when the image is upright, blue when red is still on the left.
        if (!c.leftToRight) {
            EXPECT_TRUE(isReddish(image.pixel(image.width() - 3, 2))) << "the top row is the stored left";
        }
    }
}

TEST_F(ImageLoadingTest, FilesThatCannotBeDecodedFailWithDiagnostics) {
    // A real PNG of noise, cut in the middle of its image data.
    QImage noise(256, 256, QImage::Format_RGB32);
    // The fixed seed gives the same pixels on each run. Noise hardly compresses, so pixel data
    // makes up nearly the whole file and a cut at six tenths falls inside it.
    QRandomGenerator random(7);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) noise.setPixel(x, y, random.generate());
    test::writeImage(noise, path(QStringLiteral("full.png")));
    QFile full(path(QStringLiteral("full.png")));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray bytes = full.readAll();
    test::writeBytes(path(QStringLiteral("truncated.png")), bytes.left(bytes.size() * 6 / 10));
    // At four bytes a pixel the claimed sizes would need 40 GB here and 3.6 GB for the next file.
    // Both have to end as ordinary decode failures.
    test::writeBytes(path(QStringLiteral("bomb.png")), test::pngHeaderClaiming(100000, 100000));
    test::writeBytes(path(QStringLiteral("wide-bomb.png")), test::pngHeaderClaiming(30000, 30000));
    test::writeBytes(path(QStringLiteral("notes.png")), "plain words, no pixels");
    test::writeBytes(path(QStringLiteral("empty.jpg")), {});

    struct Case {
        const char* file;
        FileImageDecodeDiagnostics diagnostics;
    };
    // The format is taken from the contents, not the extension: notes.png holds words and is
    // unknown, while the damaged and oversized files are still recognised as PNG. The last field
    // is unchanged because nothing rewrites the files during the load.
    const std::vector<Case> cases = {
        {"truncated.png", {ImageFileFormat::png, true, FileChange::unchanged}},
        {"bomb.png", {ImageFileFormat::png, true, FileChange::unchanged}},
        {"wide-bomb.png", {ImageFileFormat::png, true, FileChange::unchanged}},
        {"notes.png", {ImageFileFormat::unknown, false, FileChange::unchanged}},
        {"empty.jpg", {ImageFileFormat::unknown, false, FileChange::unchanged}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto result = blockingWait(fileSource(QString::fromLatin1(c.file)).loadThumbnailImage(context(), 1200));
        EXPECT_EQ(result.kind(), ImageLoadResult::Kind::permanentFailure);
        EXPECT_EQ(result.failureReason(), ImageLoadFailureReason::fileDecodeFailed);
        ASSERT_TRUE(result.diagnostics());
        EXPECT_EQ(*result.diagnostics(), c.diagnostics);
        // The gallery route reports the same reason as the load above but leaves the diagnostics
        // out, so only loadThumbnailImage can tell a caller what was in the file.
        const auto gallery = blockingWait(fileSource(QString::fromLatin1(c.file)).loadThumbnailResult(context(), QSizeF(200, 200)));
        EXPECT_EQ(gallery.failureReason(), ImageLoadFailureReason::fileDecodeFailed);
        EXPECT_FALSE(gallery.diagnostics());
    }

    // Gone between identity and load: the file cannot be opened.
    const ScreenshotSource vanished = fileSource(QStringLiteral("full.png"));
    QFile::remove(path(QStringLiteral("full.png")));
    const auto result = blockingWait(vanished.loadThumbnailImage(context(), 100));
    // A file that cannot be opened has its own reason, apart from fileDecodeFailed, and there was
    // nothing to read diagnostics from.
    EXPECT_EQ(result.failureReason(), ImageLoadFailureReason::fileImageSourceUnavailable);
    EXPECT_FALSE(result.diagnostics());
    // Display and full loads return just an optional image, so their callers learn that the load
    // failed but not why.
    EXPECT_FALSE(blockingWait(vanished.loadDisplayImage(context(), QSizeF(100, 100))));
    EXPECT_FALSE(blockingWait(vanished.loadFullImage(context())));
    EXPECT_EQ(rawValue(*result.failureReason()), QStringLiteral("file_image_source_unavailable"));
}

TEST_F(ImageLoadingTest, DiagnosticsTellWhetherTheFileChanged) {
    const QString file = path(QStringLiteral("changing.png"));
    test::writeBytes(file, "not yet an image");
    // The order matters: the revision is read first and the source opened next, and both are kept
    // while the file is replaced. Diagnostics then compare this earlier revision with what is on
    // disk at the time of the call.
    const auto before = ScreenshotFileRevision::read(file);
    ASSERT_TRUE(before);
    const auto source = platform::ImageSource::open(file);
    // Opening succeeds although the contents are no image, which is why a failed open and a failed
    // decode are separate outcomes.
    ASSERT_TRUE(source);
    EXPECT_EQ(fileDecodeDiagnostics(before, file, *source).fileChange, FileChange::unchanged);
    test::writeBytes(file, "replaced by something longer");
    EXPECT_EQ(fileDecodeDiagnostics(before, file, *source).fileChange, FileChange::changed);
    // Unavailable means that one side of the comparison is missing: here the earlier revision,
    // below the file itself.
    EXPECT_EQ(fileDecodeDiagnostics(std::nullopt, file, *source).fileChange, FileChange::unavailable);
    QFile::remove(file);
    EXPECT_EQ(fileDecodeDiagnostics(before, file, *source).fileChange, FileChange::unavailable);
}

TEST_F(ImageLoadingTest, GalleryDisplayAndFullImages) {
    test::writeImage(test::twoToneImage(2000, 1000), path(QStringLiteral("big.png")));
    const ScreenshotSource big = fileSource(QStringLiteral("big.png"));
    struct Case {
        QSizeF target;
        QSize size;
    };
    // The image is fitted inside the target, with a floor of 64. For 2000 by 1000 in 4000 by 100
    // the height decides, at a tenth, giving 200 by 100. A target of 20 by 20 is raised to 64 and
    // gives 64 by 32.
    for (const Case& c : std::vector<Case>{{{20, 20}, {64, 32}}, {{300, 300}, {300, 150}}, {{4000, 100}, {200, 100}}}) {
        const auto result = blockingWait(big.loadThumbnailResult(context(), c.target));
        ASSERT_TRUE(result.isSuccess());
        EXPECT_EQ(result.image().size(), c.size);
    }
    CancellationSource cancelled;
    cancelled.cancel();
    // The token is cancelled before the load begins. The gallery result names this as cancelled,
    // distinct from a failure, while the display load can only return no image.
    EXPECT_EQ(blockingWait(big.loadThumbnailResult(context(), QSizeF(300, 300), false, {}, cancelled.token())).kind(),
              ImageLoadResult::Kind::cancelled);
    EXPECT_FALSE(blockingWait(big.loadDisplayImage(context(), QSizeF(300, 300), true, nullptr, cancelled.token())));

    const auto display = blockingWait(big.loadDisplayImage(context(), QSizeF(50, 30)));
    ASSERT_TRUE(display);
    // Fitting to 50 by 30 alone would give 50 by 25; the floor of 64 applies to display images
    // too.
    EXPECT_EQ(display->size(), QSize(64, 32));

    rotatedJpeg(400, 300);
    const auto fullImage = blockingWait(fileSource(QStringLiteral("rotated.jpg")).loadFullImage(context()));
    ASSERT_TRUE(fullImage);
    EXPECT_EQ(fullImage->size(), QSize(300, 400));
    // The size query swaps the stored 400 by 300 just as decoding does, so it can be compared with
    // a loaded image.
    EXPECT_EQ(imageFileOrientedPixelSize(path(QStringLiteral("rotated.jpg"))), QSize(300, 400));
}

TEST(ImageRoutines, FittedSizesAndCoverage) {
    struct Fit {
        double w, h, tw, th;
        int expected;
    };
    // The result is the longer side of the fitted image, never below 64 in these rows. It is not
    // capped by the source: 100 by 50 in 400 by 400 gives 400, and the decoder is what refuses to
    // enlarge. A source of size 0 by 0 falls back to the target's side.
    for (const Fit& f : std::vector<Fit>{{2000, 1000, 64, 64, 64},
                                         {2000, 1000, 300, 300, 300},
                                         {100, 50, 400, 400, 400},
                                         {1000, 2000, 20, 20, 64},
                                         {0, 0, 100, 100, 100},
                                         {1000, 10, 64, 64, 64}}) {
        EXPECT_EQ(fittedThumbnailMaxPixelSize(f.w, f.h, f.tw, f.th), f.expected) << f.w << "x" << f.h << " in " << f.tw << "x" << f.th;
    }
    const QImage wide(300, 100, QImage::Format_RGB32);
    // One side reaching the target is enough, since a fitted image touches its box on one side
    // only: the width of 300 does it although the height is 100. Being half a pixel short already
    // fails.
    EXPECT_TRUE(coversTargetSize(wide, 300, 300));
    EXPECT_TRUE(coversTargetSize(wide, 299.5, 300));
    EXPECT_FALSE(coversTargetSize(wide, 300.5, 300));
    EXPECT_FALSE(coversTargetSize(std::nullopt, 1, 1));

    const QImage indexed = QImage(10, 6, QImage::Format_Indexed8);
    const auto normalized = normalizedImage(indexed);
    ASSERT_TRUE(normalized);
    EXPECT_EQ(normalized->format(), QImage::Format_RGBA8888_Premultiplied);
    // A null image gives an empty optional, so a returned image is one with pixels.
    EXPECT_FALSE(normalizedImage(QImage()));
    EXPECT_EQ(downscaledImage(QImage(300, 100, QImage::Format_RGB32), 100, 100)->size(), QSize(100, 33));
    EXPECT_EQ(downscaledImage(QImage(301, 100, QImage::Format_RGB32), 100, 1000)->size(), QSize(100, 33));
    EXPECT_EQ(downscaledImage(QImage(30, 10, QImage::Format_RGB32), 100, 100)->size(), QSize(30, 10));
    // An image that is small enough keeps its size but is still converted to the common pixel
    // format.
    EXPECT_EQ(downscaledImage(QImage(30, 10, QImage::Format_RGB32), 100, 100)->format(), QImage::Format_RGBA8888_Premultiplied);
}

namespace {

// Keyed by id and revision, as the shell's cache answers.
class FakeThumbnailCache : public ScreenshotThumbnailImageCache {
public:
    using Key = std::pair<QString, QString>;
    std::optional<QImage> cachedImage(const ScreenshotSource& asset, std::optional<QSizeF> target) override {
        // The revision is part of the key, so an image stored for an older state of the file is
        // not found. A stored image too small for the target also counts as a miss, which makes
        // the caller decode again; without a target any size will do.
        const auto it = images.find({asset.id(), asset.revision()});
        if (it == images.end() || (target && !coversTargetSize(it->second, target->width(), target->height()))) {
            return std::nullopt;
        }
        return it->second;
    }
    void storeImage(const QImage& image, const ScreenshotSource& asset) override {
        // One image is kept per key, so a later one replaces the earlier even if it is smaller.
        images[{asset.id(), asset.revision()}] = image;
    }
    void removeImage(const QString& assetID) override {
        // Compares the id alone, so images of every revision of that asset are removed.
        std::erase_if(images, [&](const auto& entry) { return entry.first.first == assetID; });
    }
    void removeAll() override { images.clear(); }
    std::map<Key, QImage> images;
};

} // namespace

TEST(ImageRoutines, TheSharedContextHoldsTheOneDecodeLimiterAndTheInstalledServices) {
    const ImageLoadingContext shared = ImageLoadingContext::shared();
    ASSERT_NE(shared.decodeLimiter, nullptr);
    // Contexts made separately must point to the same limiter, or each would allow two decodes of
    // its own and the bound would not hold across callers.
    EXPECT_EQ(shared.decodeLimiter, ImageLoadingContext::shared().decodeLimiter) << "one limiter for the process";
    EXPECT_EQ(shared.decodeLimiter->count(), 2);
    // This and the next check hold only while no earlier test leaves a service or cache installed.
    EXPECT_FALSE(shared.photos);
    EXPECT_FALSE(shared.thumbnailCache);
    auto cache = std::make_shared<FakeThumbnailCache>();
    ScreenshotThumbnailImageCache::setShared(cache);
    // The installed cache is picked up when shared() is called, so it has to be installed first.
    EXPECT_EQ(ImageLoadingContext::shared().thumbnailCache, cache);
    ScreenshotThumbnailImageCache::setShared(nullptr);
}

TEST_F(ImageLoadingTest, ACachedGalleryThumbnailNeedsNoDecodePermit) {
    test::writeImage(test::twoToneImage(200, 100), path(QStringLiteral("cached.png")));
    const ScreenshotSource source = fileSource(QStringLiteral("cached.png"));
    auto cache = std::make_shared<FakeThumbnailCache>();
    // Assigned before the first load, because context() reads the field at that moment. The local
    // pointer keeps the fake's own type, so the test can look inside it.
    thumbnailCache = cache;

    const auto first = blockingWait(source.loadThumbnailResult(context(), QSizeF(100, 100)));
    ASSERT_TRUE(first.isSuccess());
    ASSERT_EQ(cache->images.count({source.id(), source.revision()}), 1u)
        << "a decoded thumbnail is stored under the id and revision";

    // With every permit taken, only a cache hit can finish.
    auto firstPermit = blockingWait(decodeLimiter.acquire());
    auto secondPermit = blockingWait(decodeLimiter.acquire());
    // The first load stored an image of 100 by 50. It covers 90 by 90 by its width and is returned
    // as it is, not scaled down; 400 by 400 is too large for it and needs a decode.
    Pending hit(source.loadThumbnailResult(context(), QSizeF(90, 90)));
    Pending miss(source.loadThumbnailResult(context(), QSizeF(400, 400)));
    // The outcome is kept and asserted only after the permits are released, so a failed assertion
    // cannot leave the test while the other load is still waiting.
    const bool hitFinished = hit.finishWithin(2000);
    EXPECT_FALSE(miss.finishWithin(200)) << "a larger target waits for a permit";
    firstPermit.release();
    secondPermit.release();
    ASSERT_TRUE(hitFinished);
    EXPECT_TRUE(hit.value().isSuccess());
    EXPECT_EQ(hit.value().image().size(), QSize(100, 50));
    ASSERT_TRUE(miss.finishWithin(10000));
    EXPECT_EQ(miss.value().image().size(), QSize(200, 100)) << "never enlarged";
    // The decode that ran after the release has given its permit back as well.
    EXPECT_EQ(decodeLimiter.count(), 2);
}

TEST_F(ImageLoadingTest, LoadsWaitingForADecodePermitEndWhenCancelled) {
    test::writeImage(test::twoToneImage(200, 100), path(QStringLiteral("waiting.png")));
    const ScreenshotSource source = fileSource(QStringLiteral("waiting.png"));
    auto firstPermit = blockingWait(decodeLimiter.acquire());
    auto secondPermit = blockingWait(decodeLimiter.acquire());
    CancellationSource cancellation;
    Pending gallery(source.loadThumbnailResult(context(), QSizeF(100, 100), false, {}, cancellation.token()));
    Pending display(source.loadDisplayImage(context(), QSizeF(100, 100), true, nullptr, cancellation.token()));
    // Both loads run as far as the limiter when they are created, so they are counted as waiting
    // before the event loop has turned.
    EXPECT_EQ(decodeLimiter.waiterCount(), 2u);
    cancellation.cancel();
    // The permits are still held here, so only the cancellation can have ended these loads.
    ASSERT_TRUE(gallery.finishWithin(2000));
    ASSERT_TRUE(display.finishWithin(2000));
    EXPECT_EQ(gallery.value().kind(), ImageLoadResult::Kind::cancelled);
    EXPECT_FALSE(display.value());
    EXPECT_EQ(decodeLimiter.waiterCount(), 0u);
    firstPermit.release();
    secondPermit.release();
    EXPECT_EQ(decodeLimiter.count(), 2) << "the cancelled loads took no permit";
}

namespace {

class FakePhotos : public PhotosLibraryService, public PhotosLibraryImageLoader {
public:
    // Service and loader are one object, so a single fake records both the lookups and the image
    // requests.
    PhotosLibraryImageLoader& imageLoader() override { return *this; }
    std::optional<PhotosAsset> fetchAsset(const QString& id) override {
        // Noted before the answer is known, so misses are recorded too.
        fetches << id;
        return known.contains(id) ? std::optional(known.value(id)) : std::nullopt;
    }
    QCoro::Task<PhotosLibraryDeletionResult> deleteAssets(QStringList) override { co_return PhotosLibraryDeletionResult{}; }
    QCoro::Task<ImageLoadResult> loadImageWithResult(ScreenshotSource, QSizeF size, CancellationToken) override {
        fullSizes << size;
        // Full loads return 7 by 7 and display requests 5 by 5, so the size of an image tells
        // which route it came by.
        co_return ImageLoadResult::success(QImage(7, 7, QImage::Format_RGB32));
    }
    QCoro::Task<std::optional<QImage>> requestDisplayCGImage(ScreenshotSource, PhotosAsset, QSizeF size, bool network,
                                                             CancellationToken) override {
        displaySizes << size;
        networkFlags << network;
        co_return QImage(5, 5, QImage::Format_RGB32);
    }
    QCoro::Task<ImageLoadResult> loadThumbnailCGImageWithResult(ScreenshotSource, QSizeF size, bool prefetch,
                                                                ScreenshotSource::PreviewCallback preview,
                                                                CancellationToken) override {
        thumbnailSizes << size;
        prefetchFlags << prefetch;
        // The callback may be empty. When there is one, it runs before the final result, even
        // though that result is a failure.
        if (preview) preview(QImage(1, 1, QImage::Format_RGB32));
        co_return ImageLoadResult::networkFailure();
    }
    QCoro::Task<ImageLoadResult> loadProcessingImageWithResult(ScreenshotSource, int maxPixelSize, TaskPriority,
                                                               CancellationToken) override {
        processingSizes << maxPixelSize;
        co_return ImageLoadResult::permanentFailure(ImageLoadFailureReason::photosRequestFailed);
    }
    std::optional<PhotosAsset> recoverAssetByMetadata(const PhotosAsset& recorded) override {
        recoveries << recorded.localIdentifier;
        // Returned whatever was asked for, so a test can offer an asset with the wrong identifier.
        return recovered;
    }

    QHash<QString, PhotosAsset> known;
    std::optional<PhotosAsset> recovered;
    QStringList fetches, recoveries;
    QList<QSizeF> displaySizes, thumbnailSizes, fullSizes;
    QList<bool> networkFlags, prefetchFlags;
    QList<int> processingSizes;
};

class Registry : public ResolvedAssetRegistry {
public:
    void record(const PhotosAsset& asset) override { ids << asset.id(); }
    QStringList ids;
};

} // namespace

TEST(ImageRoutines, ClearingThumbnailsThroughThePhotosLoaderEmptiesTheSharedCache) {
    FakePhotos loader;
    loader.clearThumbnailCache(); // without a cache installed there is nothing to empty
    auto cache = std::make_shared<FakeThumbnailCache>();
    const QImage image(100, 100, QImage::Format_RGB32);
    const auto shot = [](const QString& path) {
        // No file has to exist at these paths: the fake cache uses only the id and the revision.
        return ScreenshotSource(CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 10, std::nullopt));
    };
    cache->storeImage(image, shot(QStringLiteral("/shots/a.png")));
    cache->storeImage(image, shot(QStringLiteral("/shots/b.png")));
    ScreenshotThumbnailImageCache::setShared(cache);
    loader.imageLoader().clearThumbnailCache(); // as the shell and the ingestion reach it
    // Uninstalled before the checks, so later tests start without a cache; the local pointer keeps
    // it alive to be examined.
    ScreenshotThumbnailImageCache::setShared(nullptr);
    EXPECT_TRUE(cache->images.empty());
    EXPECT_FALSE(cache->cachedImage(shot(QStringLiteral("/shots/a.png")), std::nullopt));
}

TEST_F(ImageLoadingTest, PhotosItemsGoThroughThePhotosLoader) {
    auto fake = std::make_shared<FakePhotos>();
    photos = fake;
    const ScreenshotSource item = *ScreenshotSource::fromAssetId(QStringLiteral("photos://P/L0/001"));

    const auto processing = blockingWait(item.loadThumbnailImage(context(), 1200));
    EXPECT_EQ(processing.failureReason(), ImageLoadFailureReason::photosRequestFailed);
    EXPECT_EQ(fake->processingSizes, QList<int>{1200});

    int previews = 0;
    const auto thumbnail = blockingWait(item.loadThumbnailResult(context(), QSizeF(20, 100), true, [&](const QImage&) { ++previews; }));
    EXPECT_EQ(thumbnail.kind(), ImageLoadResult::Kind::networkFailure);
    // Each side is raised to 64 on its own, so 20 by 100 is requested as 64 by 100 without keeping
    // the proportions.
    EXPECT_EQ(fake->thumbnailSizes, QList<QSizeF>{QSizeF(64, 100)});
    EXPECT_EQ(fake->prefetchFlags, QList<bool>{true});
    EXPECT_EQ(previews, 1);

    // Not found and not recoverable: no image, no request.
    Registry registry;
    EXPECT_FALSE(blockingWait(item.loadDisplayImage(context(), QSizeF(10, 10), false, &registry)));
    // After a failed lookup the loader is asked to recover the asset, and gets the local
    // identifier without the prefix.
    EXPECT_EQ(fake->recoveries, QStringList{QStringLiteral("P/L0/001")});
    // Recovered under another identifier: refused.
    fake->recovered = PhotosAsset{QStringLiteral("OTHER"), std::nullopt, 1, 1};
    EXPECT_FALSE(blockingWait(item.loadDisplayImage(context(), QSizeF(10, 10), false, &registry)));
    // Covers both attempts above: neither the missing nor the wrongly recovered asset led to a
    // request.
    EXPECT_TRUE(fake->displaySizes.isEmpty());
    // Found: recorded, then requested with sides raised to 64.
    fake->known.insert(QStringLiteral("P/L0/001"), PhotosAsset{QStringLiteral("P/L0/001"), std::nullopt, 10, 10});
    const auto display = blockingWait(item.loadDisplayImage(context(), QSizeF(10, 200), false, &registry));
    ASSERT_TRUE(display);
    EXPECT_EQ(display->size(), QSize(5, 5));
    // One entry only, so the two failed attempts recorded nothing.
    EXPECT_EQ(registry.ids, QStringList{QStringLiteral("photos://P/L0/001")});
    EXPECT_EQ(fake->displaySizes, QList<QSizeF>{QSizeF(64, 200)});
    EXPECT_EQ(fake->networkFlags, QList<bool>{false});

    const auto full = blockingWait(item.loadFullImage(context()));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), QSize(7, 7));
    // A full load goes through loadImageWithResult with the loader's maximum size, not through the
    // display request.
    EXPECT_EQ(fake->fullSizes, QList<QSizeF>{PhotosLibraryImageLoader::maximumSize});
    EXPECT_EQ(PhotosAsset::fetch(fake.get(), QStringLiteral("P/L0/001"))->pixelWidth, 10);

    // Without a Photos service in the context, Photos items cannot be loaded.
    photos.reset();
    EXPECT_EQ(blockingWait(item.loadThumbnailImage(context(), 100)).failureReason(), ImageLoadFailureReason::photosAssetUnavailable);
    EXPECT_EQ(fake->processingSizes, QList<int>{1200}) << "the service the context no longer names was not asked";
    EXPECT_FALSE(PhotosAsset::fetch(nullptr, QStringLiteral("P/L0/001")));
}

TEST_F(ImageLoadingTest, FetchingAPhotosItemAsksOnlyTheServiceGiven) {
    const PhotosAsset item{QStringLiteral("P/L0/001"), std::nullopt, 10, 10};
    auto installed = std::make_shared<FakePhotos>();
    installed->known.insert(item.localIdentifier, item);
    // This service knows the item and the given one does not, so a fallback to the installed
    // service would show as a successful fetch.
    PhotosLibraryService::setShared(installed);
    FakePhotos given;

    EXPECT_FALSE(PhotosAsset::fetch(&given, item.localIdentifier));
    EXPECT_FALSE(PhotosAsset::fetch(nullptr, item.localIdentifier));
    // The size differs from the installed service's 10 by 10, so the answer shows which of the two
    // gave it.
    given.known.insert(item.localIdentifier, PhotosAsset{item.localIdentifier, std::nullopt, 20, 30});
    const auto fetched = PhotosAsset::fetch(&given, item.localIdentifier);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->pixelWidth, 20);
    EXPECT_EQ(fetched->pixelHeight, 30);
    // Two lookups, the miss and the hit; the call with a null service reached neither fake.
    EXPECT_EQ(given.fetches, QStringList({item.localIdentifier, item.localIdentifier}));
    EXPECT_TRUE(installed->fetches.isEmpty()) << "the installed service was never asked";
}
