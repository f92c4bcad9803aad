/*
 * Runs LivePhotoAssetProvider against real image files that each test writes under its own
 * temporary root, then checks listings, deliveries, errors, cancellation, access and change calls.
 * The fixture computes an asset's identifier from its relative path, so a test can ask for a file
 * that was never listed or no longer exists. Requests answer on other threads, so their callbacks
 * store results in a mutex-guarded collector, on which the test thread waits before it checks
 * anything. A first listing often serves as the baseline against which later changes are judged.
 * Where a test must show that no further call comes, it destroys the provider first and counts
 * afterwards.
 */
#include "platform/photos/LivePhotoAssetProvider.h"

#include "platform/imagesource/ImageSource.h"
#include "platform/photos/FreedesktopThumbnailCache.h"
#include "platform/photos/PhotoLibraryIndex.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QColor>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;
namespace t = glimmerdeck::test;

namespace {

// Given to the providers as their decoder, so the sizes and colours checked below come from real
// decoding and not from a stub.
QImage decode(const QByteArray& data, int maxPixelSize) {
    return ImageSource::fromData(data).createThumbnail(maxPixelSize, true);
}

// Every delivery of one request, in order, with the thread it came on; waits for the final one.
template <typename Payload>
class Deliveries {
public:
    struct Delivery {
        Payload payload;
        PhotoResultInfo info;
        // Only compared by address with the test's own thread, never dereferenced, so it does not
        // matter whether that thread still runs.
        QThread* thread;
    };

    void add(Payload payload, PhotoResultInfo info) {
        const std::lock_guard lock(m_mutex);
        // The current thread is read inside the callback, so it is the thread that delivered.
        m_deliveries.push_back({std::move(payload), info, QThread::currentThread()});
        // Notifying under the lock keeps the waiter from returning, and so from destroying this
        // collector on the test's stack, before the callback has finished with the condition
        // variable.
        m_changed.notify_all();
    }
    // The deliveries once the final one came (a safety bound fails a request that never ends).
    std::vector<Delivery> untilFinal() {
        std::unique_lock lock(m_mutex);
        // Only the newest delivery decides: a degraded one keeps the wait going, any other ends
        // it. Callers without result info pass `{}`, which has to read as not degraded for the
        // wait to end.
        const bool ended = m_changed.wait_for(lock, std::chrono::minutes(1), [&] {
            return !m_deliveries.empty() && !m_deliveries.back().info.degraded;
        });
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function must
        // return one. After a timeout the caller gets whatever has come so far.
        EXPECT_TRUE(ended) << "the request never ended";
        // A copy taken under the lock, so later deliveries do not alter what the caller holds. A
        // second call returns at once if the last delivery was final, and then also shows extra
        // ones that came in between.
        return m_deliveries;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Delivery> m_deliveries;
};

// Counts the change calls, noting the thread each came on.
class ChangeCounter final : public PhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange() override {
        const std::lock_guard lock(m_mutex);
        m_threads.push_back(QThread::currentThread());
        m_changed.notify_all();
    }
    // The calls' threads once there are `count` (a safety bound fails a call that never comes).
    std::vector<QThread*> atLeast(std::size_t count) {
        // May return more threads than asked for, so callers compare the size with the exact
        // number to notice surplus calls that have already arrived.
        std::unique_lock lock(m_mutex);
        const bool came = m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_threads.size() >= count; });
        EXPECT_TRUE(came) << "the change call never came";
        return m_threads;
    }
    // Does not wait. The number is conclusive only when no further call can come, which is why the
    // tests read it after destroying the provider.
    std::size_t count() {
        const std::lock_guard lock(m_mutex);
        return m_threads.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<QThread*> m_threads;
};

// The ASSERT ends only this helper, not the calling test; a failure is still recorded, but the
// test goes on with the file's old time.
void setModificationTime(const QString& file, std::int64_t seconds) {
    // The first entry is the access time, the second the modification time. Both get whole seconds
    // with zero nanoseconds, so the value read back in seconds is exactly the one set.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
}

class LivePhotoAssetProviderTest : public TempRootTest {
protected:
    void SetUp() override {
        // The base goes first because library() builds its path with the base's path().
        TempRootTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(library()));
    }
    QString library() const { return path(QStringLiteral("Screenshots")); }
    QString libraryFile(const QString& relative) const { return library() + QLatin1Char('/') + relative; }
    // SetUp does not create this folder; writeDesktopThumbnail does when a test needs it. The
    // other tests therefore also cover a provider whose thumbnail folder does not exist.
    QString thumbnails() const { return path(QStringLiteral("thumbnails")); }
    // Each call builds a separate provider over the same folders, so a second one stands for
    // another process or a later launch that has only the files to go by.
    std::unique_ptr<LivePhotoAssetProvider> makeProvider() const {
        return std::make_unique<LivePhotoAssetProvider>(library(), thumbnails(), decode);
    }
    // Depends on the relative path alone, so it gives an identifier even for a file that does not
    // exist.
    static QString idOf(const QString& relative) { return PhotoLibraryIndex::localIdentifier(relative); }
    // Fills in nothing but the identifier, so a request made with this asset has to find the file
    // from the identifier and cannot lean on a path, size or date carried along.
    static PhotoAsset assetOf(const QString& relative) {
        PhotoAsset asset;
        asset.localIdentifier = idOf(relative);
        return asset;
    }

    // A 60 by 40 JPEG whose stored left half is red, right half blue, marked for a quarter turn
    // clockwise, taken at 2024-03-05 14:07:09 local time.
    void writeRotatedJpeg(const QString& relative) {
        t::writeImage(t::twoToneImage(60, 40), libraryFile(relative), "jpeg");
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(libraryFile(relative)).toStdString());
        // The existing metadata is read before anything is set, because writeMetadata writes back
        // what the object holds at that point.
        image->readMetadata();
        // The cast selects Exiv2's unsigned short assignment, the type Exif uses for the
        // orientation tag; a plain int would store a different type.
        image->exifData()["Exif.Image.Orientation"] = std::uint16_t(6);
        // Exif dates of this form carry no time zone, which is why the tests expect a QDateTime in
        // local time.
        image->exifData()["Exif.Photo.DateTimeOriginal"] = "2024:03:05 14:07:09";
        image->writeMetadata();
    }

    // A freedesktop thumbnail of the library file, solid green, recording `mtime`.
    void writeDesktopThumbnail(const QString& relative, const char* size, std::int64_t mtime) {
        // The same URI bytes go into the thumbnail's text and, hashed with MD5, into its file
        // name. Both have to describe the same file for the thumbnail to count as its own.
        const QByteArray uri = FreedesktopThumbnailCache::fileUri(libraryFile(relative));
        const QString folder = thumbnails() + QLatin1Char('/') + QLatin1String(size);
        ASSERT_TRUE(QDir().mkpath(folder));
        // 48 by 32 keeps the 3:2 shape of the 60 by 40 images it stands for, and solid green
        // cannot be mistaken for their red and blue halves.
        QImage thumbnail(48, 32, QImage::Format_RGB32);
        thumbnail.fill(Qt::green);
        thumbnail.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uri));
        thumbnail.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
        t::writeImage(thumbnail, folder + QLatin1Char('/') +
                                     QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
                                     QStringLiteral(".png"));
    }
};

} // namespace

// Six files are written, each of the four listed ones with a different date source: Exif, PNG
// text, XMP and, for plain.png, the file's own time. Expected values are looked up by identifier,
// so the order of the first listing is not tested.
TEST_F(LivePhotoAssetProviderTest, ListsImageFilesWithStableIdsPathsDatesFromMetadataAndFallbacks) {
    // Also creates the folder 2024 itself, which rotated.jpg is written into below.
    ASSERT_TRUE(QDir().mkpath(libraryFile(QStringLiteral("2024/March"))));
    ASSERT_TRUE(QDir().mkpath(libraryFile(QStringLiteral(".cache"))));
    t::writeImage(t::twoToneImage(60, 40), libraryFile(QStringLiteral("plain.png")));
    setModificationTime(libraryFile(QStringLiteral("plain.png")), 1'577'880'000); // 2020-01-01 12:00 UTC
    writeRotatedJpeg(QStringLiteral("2024/rotated.jpg"));
    QImage texted = t::twoToneImage(30, 20);
    texted.setText(QStringLiteral("Creation Time"), QStringLiteral("Tue, 05 Mar 2024 10:00:00 +0000"));
    t::writeImage(texted, libraryFile(QStringLiteral("2024/March/texted.png")));
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("xmp.png")));
    {
        // The date is added to the finished PNG through Exiv2, since it belongs in XMP and not in
        // the text entries that QImage::setText writes.
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(libraryFile(QStringLiteral("xmp.png"))).toStdString());
        image->readMetadata();
        // 08:30 at two hours ahead of UTC is 06:30 UTC, the value expected below.
        image->xmpData()["Xmp.xmp.CreateDate"] = "2023-11-02T08:30:00+02:00";
        image->writeMetadata();
    }
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral(".cache/hidden.png")));
    t::writeBytes(libraryFile(QStringLiteral("notes.txt")), "not an image");

    const auto provider = makeProvider();
    const std::vector<PhotoAsset> assets = provider->fetchAssets(PhotoAssetQuery::screenshots());
    ASSERT_EQ(assets.size(), 4u) << "hidden folders and other files are no screenshots";

    // Written just now but last modified in 2020: the earlier time stands in.
    const QDateTime plainFallback = QDateTime::fromSecsSinceEpoch(1'577'880'000);
    // Sizes are those of the upright image: rotated.jpg is stored as 60 by 40 and its quarter turn
    // makes it 40 by 60. The others keep their stored size.
    const struct {
        const char* relative;
        QDateTime date;
        std::int64_t width, height;
    } expected[] = {
        {"2024/rotated.jpg", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)), 40, 60},
        {"2024/March/texted.png", QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC), 30, 20},
        {"xmp.png", QDateTime(QDate(2023, 11, 2), QTime(6, 30), Qt::UTC), 30, 20},
        {"plain.png", plainFallback, 60, 40},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.relative);
        const QString id = idOf(QString::fromLatin1(e.relative));
        const auto it = std::find_if(assets.begin(), assets.end(), [&](const PhotoAsset& a) { return a.localIdentifier == id; });
        ASSERT_NE(it, assets.end());
        // Version 5 is the name-based SHA-1 kind, which gives the same UUID for the same input, as
        // the comparison with a second provider requires.
        EXPECT_EQ(QUuid(id).version(), QUuid::Sha1);
        // The identifier must not reveal the file's name.
        EXPECT_FALSE(id.contains(QStringLiteral("rotated"), Qt::CaseInsensitive));
        EXPECT_EQ(it->relativePath, QString::fromLatin1(e.relative));
        EXPECT_EQ(it->creationDate, e.date);
        EXPECT_EQ(it->pixelWidth, e.width);
        EXPECT_EQ(it->pixelHeight, e.height);
        EXPECT_EQ(it->mediaType, PhotoAsset::mediaTypeImage);
        EXPECT_EQ(it->mediaSubtypes, PhotoAsset::mediaSubtypeScreenshot);
    }

    // A second provider (another process, say) gives every file the same identifier.
    const auto again = makeProvider();
    // Comparing the vectors covers the order of the assets as well as their fields.
    EXPECT_EQ(again->fetchAssets(PhotoAssetQuery::screenshots()), assets);

    // By identifiers: in the order asked, each once, unknown ones left out.
    const std::vector<PhotoAsset> byId = again->fetchAssets(std::vector<QString>{
        idOf(QStringLiteral("xmp.png")), idOf(QStringLiteral("missing.png")), idOf(QStringLiteral("2024/rotated.jpg")),
        idOf(QStringLiteral("xmp.png"))});
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_EQ(byId[0].localIdentifier, idOf(QStringLiteral("xmp.png")));
    EXPECT_EQ(byId[1].localIdentifier, idOf(QStringLiteral("2024/rotated.jpg")));

    // The limit is midnight UTC on 1 January 2024, itself excluded. plain.png (2020) and xmp.png
    // (November 2023) lie before it, the two images of March 2024 after it, so the count is 2.
    PhotoAssetQuery before2024 = PhotoAssetQuery::screenshots();
    before2024.createdUntil = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    before2024.createdUntilInclusive = false;
    const std::int64_t olderCount = provider->countAssets(before2024);
    EXPECT_EQ(olderCount, 2);
}

// One provider lives through an addition, a removal and a rewrite, with no watch switched on, so
// each fetch has to notice the folder's state by itself.
TEST_F(LivePhotoAssetProviderTest, TheIndexFollowsTheFolderOnEveryFetch) {
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("first.png")));
    const auto provider = makeProvider();
    // Makes the provider list the folder once, so that the later steps test an index that already
    // exists and has become outdated.
    EXPECT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 1);

    // A file added later is found by identifier without a fetch by query first.
    writeRotatedJpeg(QStringLiteral("second.jpg"));
    const auto added = provider->fetchAssets(std::vector<QString>{idOf(QStringLiteral("second.jpg"))});
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].creationDate, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));

    // A removed file is gone from both kinds of fetch; a rewritten one is read again.
    ASSERT_TRUE(QFile::remove(libraryFile(QStringLiteral("first.png"))));
    EXPECT_TRUE(provider->fetchAssets(std::vector<QString>{idOf(QStringLiteral("first.png"))}).empty());
    // Keeps the name, and with it the identifier, but writes a new JPEG without the Exif date, so
    // both the width and the creation date must change.
    t::writeImage(t::twoToneImage(80, 10), libraryFile(QStringLiteral("second.jpg")), "jpeg");
    const auto all = provider->fetchAssets(PhotoAssetQuery::screenshots());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].pixelWidth, 80);
    EXPECT_NE(all[0].creationDate, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))) << "its metadata is gone";
}

// A file's content revision changes when the file is rewritten, also with its date and pixel size kept
// (so that its revision token stays), or only touched: nothing cheaper than reading it tells whether a
// new modification time brought new content. It stays while the file does, for another provider over
// the folder too (the next launch).
TEST_F(LivePhotoAssetProviderTest, AFilesContentRevisionChangesWhenTheFileIsRewrittenOrTouchedAndOnlyThen) {
    // Each image carries the same creation time in its text, so the creation date stays equal
    // through a rewrite and cannot be what changes the revision.
    const auto screenshot = [](int width, int height, QColor colour) {
        QImage image = t::twoToneImage(width, height, colour);
        image.setText(QStringLiteral("Creation Time"), QStringLiteral("Tue, 05 Mar 2024 10:00:00 +0000"));
        return image;
    };
    const struct {
        const char* name;
        // Empty means the bytes are left alone. Together with `touched` this separates a rewrite
        // of equal size, a rewrite of another size, a new time alone and no change at all.
        std::optional<QImage> rewrittenAs; // new content, or none
        bool touched;
        bool changes;
    } cases[] = {
        {"same size.png", screenshot(30, 20, Qt::green), true, true},
        {"new size.png", screenshot(60, 40, Qt::green), true, true},
        {"touched.png", std::nullopt, true, true},
        {"kept.png", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        const QString file = libraryFile(QString::fromLatin1(c.name));
        t::writeImage(screenshot(30, 20, Qt::red), file);
        // Start and end times are fixed and far apart (1'500'000'000 and 1'600'000'000), so the
        // result does not depend on how fast the test runs or how finely the file system keeps
        // time.
        setModificationTime(file, 1'500'000'000);
    }
    // Keyed by identifier, so two listings can be compared whatever order they come in.
    const auto byId = [](const std::vector<PhotoAsset>& assets) {
        QHash<QString, PhotoAsset> map;
        for (const PhotoAsset& asset : assets) map.insert(asset.localIdentifier, asset);
        return map;
    };
    const auto provider = makeProvider();
    const auto before = byId(provider->fetchAssets(PhotoAssetQuery::screenshots()));
    for (const auto& c : cases) {
        const QString file = libraryFile(QString::fromLatin1(c.name));
        if (c.rewrittenAs) t::writeImage(*c.rewrittenAs, file);
        // Has to follow the rewrite, because writing the file sets its modification time to now
        // and would undo the chosen one.
        if (c.touched) setModificationTime(file, 1'600'000'000);
    }
    const auto after = byId(provider->fetchAssets(PhotoAssetQuery::screenshots()));

    ASSERT_EQ(after.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = idOf(QString::fromLatin1(c.name));
        // value() gives a default asset when the identifier is missing, and the reference keeps
        // that temporary alive. A file missing from the first listing then shows up as an empty
        // revision in the next check.
        const PhotoAsset& was = before.value(id);
        const PhotoAsset& is = after.value(id);
        EXPECT_FALSE(was.contentRevision.isEmpty());
        EXPECT_EQ(is.contentRevision != was.contentRevision, c.changes);
        EXPECT_EQ(is.creationDate, was.creationDate);
        // Only "new size.png" expects another width, 60 instead of 30; "same size.png" is
        // rewritten at the same 30 by 20.
        EXPECT_EQ(is.pixelWidth, c.rewrittenAs ? c.rewrittenAs->width() : was.pixelWidth);
    }
    EXPECT_EQ(byId(provider->fetchAssets(PhotoAssetQuery::screenshots())), after) << "listed again, unchanged";
    EXPECT_EQ(byId(makeProvider()->fetchAssets(PhotoAssetQuery::screenshots())), after) << "the next launch";
}

TEST_F(LivePhotoAssetProviderTest, ImagesComeUprightAndFittedAndDataInItsOwnFormat) {
    writeRotatedJpeg(QStringLiteral("rotated.jpg"));
    t::writeImage(t::twoToneImage(60, 40), libraryFile(QStringLiteral("plain.png")));
    // Reads the encoded file back, since the truncated copy and the last check of this test both
    // need its exact bytes.
    const QByteArray whole = [&] {
        QFile file(libraryFile(QStringLiteral("plain.png")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    // Half of a PNG still holds the header with its pixel size, so the file is listed with the
    // other two, but its pixel data is incomplete and decoding fails.
    t::writeBytes(libraryFile(QStringLiteral("truncated.png")), whole.left(whole.size() / 2));
    const auto provider = makeProvider();
    ASSERT_EQ(provider->fetchAssets(PhotoAssetQuery::screenshots()).size(), 3u);

    PhotoImageRequestOptions options;
    // In this mode a request delivers exactly once, which the size checks below rely on.
    options.deliveryMode = PhotoDeliveryMode::highQualityFormat;
    // The image is fitted inside the target with its shape kept. Upright, rotated.jpg is 40 by 60;
    // into 30 by 30 the factor is 30/60, giving 20 by 30. For plain.png in 30 by 100 the smaller
    // factor, 30/60, wins over 100/40 and gives 30 by 20. With `none` the target of 10 by 10 is
    // ignored and the full size comes.
    const struct {
        const char* file;
        QSizeF target;
        PhotoResizeMode resize;
        QSize size;
    } cases[] = {
        {"rotated.jpg", QSizeF(30, 30), PhotoResizeMode::fast, QSize(20, 30)},
        {"rotated.jpg", QSizeF(30, 30), PhotoResizeMode::exact, QSize(20, 30)},
        {"rotated.jpg", PhotoAssetProvider::maximumSize, PhotoResizeMode::fast, QSize(40, 60)},
        {"rotated.jpg", QSizeF(10, 10), PhotoResizeMode::none, QSize(40, 60)},
        {"plain.png", QSizeF(30, 100), PhotoResizeMode::fast, QSize(30, 20)},
        {"plain.png", QSizeF(600, 600), PhotoResizeMode::exact, QSize(60, 40)}, // never enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.target.width()));
        options.resizeMode = c.resize;
        // A new collector for each case, as untilFinal would otherwise return at once with the
        // delivery of the case before.
        Deliveries<QImage> deliveries;
        provider->requestImage(assetOf(QString::fromLatin1(c.file)), c.target, options,
                               [&](QImage image, PhotoResultInfo info) { deliveries.add(std::move(image), info); });
        const auto got = deliveries.untilFinal();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_FALSE(got[0].info.error);
        EXPECT_NE(got[0].thread, QThread::currentThread());
        // ASSERT, because the pixel positions read below are meaningful only at the expected size.
        ASSERT_EQ(got[0].payload.size(), c.size);
        // QLatin1String compares the characters; comparing the two const char pointers would
        // compare addresses.
        if (QLatin1String(c.file) == QLatin1String("rotated.jpg")) {
            // Upright: the stored left (red) half is now on top.
            const QImage& image = got[0].payload;
            // Sampled near the top and bottom edges, well away from the border between the
            // colours. The limit of 200 instead of 255 leaves room for JPEG loss.
            EXPECT_GT(QColor(image.pixel(image.width() / 2, 1)).red(), 200);
            EXPECT_GT(QColor(image.pixel(image.width() / 2, image.height() - 2)).blue(), 200);
        }
    }

    // The data is the file's own bytes, in its own format, orientation still in its metadata.
    const struct {
        const char* file;
        const char* type;
        std::optional<int> orientation;
    } formats[] = {{"rotated.jpg", "public.jpeg", 6}, {"plain.png", "public.png", std::nullopt}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.file);
        Deliveries<std::optional<QByteArray>> data;
        provider->requestImageData(assetOf(QString::fromLatin1(f.file)), options,
                                   [&](std::optional<QByteArray> bytes, PhotoResultInfo info) { data.add(std::move(bytes), info); });
        const auto got = data.untilFinal();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].payload);
        const ImageSource source = ImageSource::fromData(*got[0].payload);
        EXPECT_EQ(source.typeIdentifier(), QString::fromLatin1(f.type));
        EXPECT_EQ(source.properties()->orientation, f.orientation);
    }

    // A file that does not decode ends with no image and the library's decode error; its data still comes.
    Deliveries<QImage> broken;
    provider->requestImage(assetOf(QStringLiteral("truncated.png")), QSizeF(30, 30), options,
                           [&](QImage image, PhotoResultInfo info) { broken.add(std::move(image), info); });
    const auto failed = broken.untilFinal();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].payload.isNull());
    ASSERT_TRUE(failed[0].info.error);
    EXPECT_EQ(failed[0].info.error->domain, PhotoRequestError::libraryDomain);
    EXPECT_EQ(failed[0].info.error->code, LivePhotoAssetProvider::undecodableImageCode);
    EXPECT_FALSE(failed[0].info.cancelled);
    Deliveries<std::optional<QByteArray>> brokenData;
    provider->requestImageData(assetOf(QStringLiteral("truncated.png")), options,
                               [&](std::optional<QByteArray> bytes, PhotoResultInfo info) { brokenData.add(std::move(bytes), info); });
    // Compares an optional with plain bytes, so a missing payload fails the check instead of being
    // dereferenced.
    EXPECT_EQ(brokenData.untilFinal().at(0).payload, whole.left(whole.size() / 2));
}

TEST_F(LivePhotoAssetProviderTest, ReadErrorsTellNetworkTroubleFromOtherFailures) {
    // Network errors go to the URL domain with a negative code of their own, where ENETUNREACH and
    // ENETDOWN share one. The other errors keep their errno value as the code in the POSIX domain.
    const struct {
        int errorNumber;
        QString domain;
        std::int64_t code;
    } cases[] = {
        {ENETUNREACH, PhotoRequestError::urlDomain, -1009}, {ENETDOWN, PhotoRequestError::urlDomain, -1009},
        {EHOSTUNREACH, PhotoRequestError::urlDomain, -1004}, {ETIMEDOUT, PhotoRequestError::urlDomain, -1001},
        {ESTALE, PhotoRequestError::urlDomain, -1005},       {EIO, LivePhotoAssetProvider::posixDomain, EIO},
        {EACCES, LivePhotoAssetProvider::posixDomain, EACCES}, {ENOENT, LivePhotoAssetProvider::posixDomain, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        const PhotoRequestError error = LivePhotoAssetProvider::readError(c.errorNumber);
        EXPECT_EQ(error.domain, c.domain);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.description, qt_error_string(c.errorNumber));
    }

    // Real failures: a file removed after the fetch, and one replaced by a folder.
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("gone.png")));
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("folder.png")));
    const auto provider = makeProvider();
    // Has the provider list both files while they still exist, so the requests below meet an index
    // whose entries no longer match the disk.
    ASSERT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 2);
    ASSERT_TRUE(QFile::remove(libraryFile(QStringLiteral("gone.png"))));
    ASSERT_TRUE(QFile::remove(libraryFile(QStringLiteral("folder.png"))));
    ASSERT_TRUE(QDir().mkpath(libraryFile(QStringLiteral("folder.png"))));
    // The first element spells out std::pair so that the list's type can be deduced, and the bare
    // braces after it convert to that type. never.png was neither listed nor written, yet must end
    // with the same error as a file that vanished.
    for (const auto& [file, errorNumber] : {std::pair{"gone.png", ENOENT}, {"folder.png", EISDIR}, {"never.png", ENOENT}}) {
        SCOPED_TRACE(file);
        Deliveries<QImage> deliveries;
        provider->requestImage(assetOf(QString::fromLatin1(file)), QSizeF(30, 30), {},
                               [&](QImage image, PhotoResultInfo info) { deliveries.add(std::move(image), info); });
        const auto got = deliveries.untilFinal();
        ASSERT_EQ(got.size(), 1u);
        ASSERT_TRUE(got[0].info.error);
        // Compares the whole error with the one readError builds, which ties the real failures to
        // the table checked above.
        EXPECT_EQ(*got[0].info.error, LivePhotoAssetProvider::readError(errorNumber));
    }
}

// Both images have a thumbnail in the cache; only the recorded modification time tells the usable
// one from the outdated one. Solid green marks a picture taken from the cache.
TEST_F(LivePhotoAssetProviderTest, DesktopThumbnailsComeFirstAsDegradedOnlyWhenMadeFromTheCurrentFile) {
    t::writeImage(t::twoToneImage(60, 40), libraryFile(QStringLiteral("fresh shot.png")));
    t::writeImage(t::twoToneImage(60, 40), libraryFile(QStringLiteral("stale.png")));
    // Read back from disk rather than set, because the thumbnail counts as current only if it
    // records the file's actual modification time.
    const std::int64_t freshMTime = QFileInfo(libraryFile(QStringLiteral("fresh shot.png"))).lastModified().toSecsSinceEpoch();
    const std::int64_t staleMTime = QFileInfo(libraryFile(QStringLiteral("stale.png"))).lastModified().toSecsSinceEpoch();
    writeDesktopThumbnail(QStringLiteral("fresh shot.png"), "normal", freshMTime);
    // Records a time one minute before the file's, as if the thumbnail had been made from an
    // earlier version.
    writeDesktopThumbnail(QStringLiteral("stale.png"), "normal", staleMTime - 60);
    // The helper hashes whatever fileUri returns, so it takes this literal to fix the encoding
    // itself: slashes stay, a space becomes %20, é its two UTF-8 bytes %C3%A9, and the brackets
    // %5B and %5D.
    EXPECT_EQ(FreedesktopThumbnailCache::fileUri(QStringLiteral("/home/me/Pictures/a b/é[1].png")),
              QByteArray("file:///home/me/Pictures/a%20b/%C3%A9%5B1%5D.png"));

    const auto provider = makeProvider();
    ASSERT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 2);
    // Waits inside the lambda, because the callback refers to the local collector, which must live
    // until the final delivery.
    const auto request = [&](const char* file, PhotoDeliveryMode mode) {
        Deliveries<QImage> deliveries;
        PhotoImageRequestOptions options;
        options.deliveryMode = mode;
        provider->requestImage(assetOf(QString::fromUtf8(file)), QSizeF(60, 60), options,
                               [&](QImage image, PhotoResultInfo info) { deliveries.add(std::move(image), info); });
        return deliveries.untilFinal();
    };
    // An exact comparison is enough: the thumbnail is a lossless PNG of one colour, and in the
    // image itself this pixel lies in the left half, which is not green.
    const auto isGreen = [](const QImage& image) { return QColor(image.pixel(1, 1)) == QColor(Qt::green); };

    const auto fresh = request("fresh shot.png", PhotoDeliveryMode::opportunistic);
    // The thumbnail comes first, marked degraded, followed by the image decoded from the file.
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_TRUE(fresh[0].info.degraded);
    EXPECT_TRUE(isGreen(fresh[0].payload));
    EXPECT_FALSE(fresh[1].info.degraded);
    EXPECT_EQ(fresh[1].payload.size(), QSize(60, 40));
    EXPECT_FALSE(isGreen(fresh[1].payload));

    const auto stale = request("stale.png", PhotoDeliveryMode::opportunistic);
    ASSERT_EQ(stale.size(), 1u) << "a thumbnail of an older version of the file is not shown";
    EXPECT_FALSE(isGreen(stale[0].payload));

    // The thumbnail is still current here, so the single delivery is due to the mode: neither of
    // these two gets a degraded image first. As untilFinal waits for a delivery that is not
    // degraded, that single one is final.
    EXPECT_EQ(request("fresh shot.png", PhotoDeliveryMode::highQualityFormat).size(), 1u);
    EXPECT_EQ(request("fresh shot.png", PhotoDeliveryMode::fastFormat).size(), 1u);

    // The file changes: its thumbnail is no longer fresh.
    setModificationTime(libraryFile(QStringLiteral("fresh shot.png")), freshMTime + 5);
    EXPECT_EQ(request("fresh shot.png", PhotoDeliveryMode::opportunistic).size(), 1u);
}

// Covers cancelling from inside a callback, for chunked data and for an image, then cancelling
// finished and unknown requests. Each request must still end exactly once.
TEST_F(LivePhotoAssetProviderTest, CancellingEndsARequestOnceWithACancelledDelivery) {
    QByteArray bytes(1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run. The buffer is 1024 * 1024 bytes, a multiple
    // of four, so filling it by 32-bit words leaves no byte uninitialised.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    t::writeBytes(libraryFile(QStringLiteral("large.png")), bytes);
    t::writeImage(t::twoToneImage(60, 40), libraryFile(QStringLiteral("shot.png")));
    writeDesktopThumbnail(QStringLiteral("shot.png"), "normal",
                          QFileInfo(libraryFile(QStringLiteral("shot.png"))).lastModified().toSecsSinceEpoch());
    auto provider = makeProvider();
    // large.png is counted too, although its random bytes hold no image.
    ASSERT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 2);
    const auto resource = provider->resources(assetOf(QStringLiteral("large.png")));
    ASSERT_EQ(resource.size(), 1u);
    EXPECT_EQ(resource[0].type, PhotoAssetResource::photoType);
    EXPECT_TRUE(provider->resources(assetOf(QStringLiteral("unknown.png"))).empty());

    // Uncancelled: the chunks in order make the file.
    Deliveries<std::optional<PhotoRequestError>> whole;
    QByteArray received;
    int chunks = 0;
    // `received` and `chunks` need no lock of their own: they are written before the completion is
    // recorded, and the test reads them only after untilFinal has taken the same mutex.
    provider->requestResourceData(resource[0], false, [&](QByteArray chunk) {
        received += chunk;
        ++chunks;
    }, [&](std::optional<PhotoRequestError> error) { whole.add(error, {}); });
    // An empty payload means the request completed without an error.
    EXPECT_FALSE(whole.untilFinal().at(0).payload);
    EXPECT_EQ(received, bytes);
    // More than one chunk is a precondition of the next part: with a single chunk, cancelling from
    // the first would leave nothing to hold back.
    EXPECT_GT(chunks, 1);

    // Cancelled from the first chunk: no second chunk, one completion with the cancelled error.
    Deliveries<std::optional<PhotoRequestError>> cancelled;
    std::atomic<PhotoRequestID> id{0};
    // The first chunk may arrive before requestResourceData has returned and its id is stored. The
    // callback waits on this latch, so it cannot cancel with the initial 0.
    std::latch issued(1);
    std::atomic<int> chunksAfterCancel{0};
    id = provider->requestResourceData(resource[0], false, [&](QByteArray) {
        issued.wait();
        // The counter goes up for each chunk but only the first one cancels, so a chunk delivered
        // after the cancel would raise the count to 2 and be caught below.
        if (chunksAfterCancel++ == 0) provider->cancelRequest(id);
    }, [&](std::optional<PhotoRequestError> error) { cancelled.add(error, {}); });
    // Comes after the assignment of `id`; counting down earlier would let the callback read it too
    // soon.
    issued.count_down();
    const auto ended = cancelled.untilFinal();
    ASSERT_EQ(ended.size(), 1u);
    ASSERT_TRUE(ended[0].payload);
    EXPECT_EQ(ended[0].payload->domain, PhotoRequestError::urlDomain);
    EXPECT_EQ(ended[0].payload->code, PhotoRequestError::urlCancelledCode);
    EXPECT_EQ(chunksAfterCancel.load(), 1);

    // Cancelled from its degraded delivery: the final one says cancelled and has no image.
    Deliveries<QImage> image;
    std::latch imageIssued(1);
    // Needs no atomic: it is written before the latch is counted down and read in the callback
    // only after the wait, which puts the two in order.
    PhotoRequestID imageID = 0;
    imageID = provider->requestImage(assetOf(QStringLiteral("shot.png")), QSizeF(60, 60), {},
                                     [&](QImage delivered, PhotoResultInfo info) {
                                         if (info.degraded) {
                                             imageIssued.wait();
                                             provider->cancelRequest(imageID);
                                             provider->cancelRequest(imageID); // a second cancel changes nothing
                                         }
                                         // Recorded after the cancel calls. If cancelRequest
                                         // itself delivered the final result, that would be stored
                                         // first, and the check that the second delivery is the
                                         // cancelled one would fail.
                                         image.add(std::move(delivered), info);
                                     });
    imageIssued.count_down();
    const auto imageDeliveries = image.untilFinal();
    ASSERT_EQ(imageDeliveries.size(), 2u);
    EXPECT_TRUE(imageDeliveries[1].info.cancelled);
    EXPECT_TRUE(imageDeliveries[1].payload.isNull());
    // An image request reports a cancel through the flag alone, whereas the resource request above
    // reports it as an error with the cancelled code.
    EXPECT_FALSE(imageDeliveries[1].info.error);

    // Cancelling what has ended, or what was never issued, does nothing.
    provider->cancelRequest(imageID);
    provider->cancelRequest(987654);
    provider.reset(); // waits for every task of the provider: a late delivery would show below
    // The last recorded deliveries are already final, so these calls return at once with all that
    // has come, including any surplus one.
    EXPECT_EQ(image.untilFinal().size(), 2u);
    EXPECT_EQ(cancelled.untilFinal().size(), 1u);
}

TEST_F(LivePhotoAssetProviderTest, AccessFollowsWhetherTheFolderCanBeRead) {
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("shot.png")));
    const auto provider = makeProvider();
    EXPECT_EQ(provider->authorizationStatus(), PhotoAuthorizationStatus::authorized);
    Deliveries<PhotoAuthorizationStatus> answer;
    provider->requestAuthorization([&](PhotoAuthorizationStatus status) { answer.add(status, {}); });
    const auto answered = answer.untilFinal();
    EXPECT_EQ(answered.at(0).payload, PhotoAuthorizationStatus::authorized);
    // The answer comes through the callback on another thread, even though the status is already
    // known to the direct call above.
    EXPECT_NE(answered.at(0).thread, QThread::currentThread());

    // A folder that does not exist counts as denied, and listing it gives an empty result rather
    // than a failure.
    const LivePhotoAssetProvider missing(path(QStringLiteral("NoSuchFolder")), thumbnails(), decode);
    EXPECT_EQ(missing.authorizationStatus(), PhotoAuthorizationStatus::denied);
    EXPECT_TRUE(missing.fetchAssets(PhotoAssetQuery::screenshots()).empty());
    EXPECT_EQ(missing.countAssets(PhotoAssetQuery::screenshots()), 0);

    // Root can read a folder whatever its mode, so the rest would fail for it. The skip stands
    // here so that the checks above still run as root.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ASSERT_EQ(::chmod(QFile::encodeName(library()).constData(), 0), 0);
    EXPECT_EQ(provider->authorizationStatus(), PhotoAuthorizationStatus::denied);
    // The file is still there, so the empty result comes from the folder being unreadable.
    EXPECT_TRUE(provider->fetchAssets(std::vector<QString>{idOf(QStringLiteral("shot.png"))}).empty());
    // Gives the owner access again so that the folder's contents can be removed afterwards. The
    // two checks before it are EXPECT, which do not return, so this line is reached even if they
    // fail.
    ASSERT_EQ(::chmod(QFile::encodeName(library()).constData(), 0700), 0);
}

// Each case makes a baseline listing, applies one change and lists twice more. A call is due only
// when the listed images differ, so a text file or a hidden image brings none.
TEST_F(LivePhotoAssetProviderTest, AListingThatFindsTheItemsChangedTellsTheObserversOnce) {
    const struct {
        const char* name;
        std::function<void(const QString& folder)> change;
        // Total over all three listings: the baseline brings no call, and the last listing must
        // not repeat the one before.
        std::size_t calls;
    } cases[] = {
        {"nothing", [](const QString&) {}, 0},
        {"an image added", [](const QString& folder) { t::writeImage(t::twoToneImage(30, 20), folder + "/new.png"); }, 1},
        {"an image removed", [](const QString& folder) { ASSERT_TRUE(QFile::remove(folder + "/shot.png")); }, 1},
        {"an image rewritten",
         [](const QString& folder) { t::writeImage(t::twoToneImage(90, 20), folder + "/shot.png"); }, 1},
        {"only its time changed", [](const QString& folder) { setModificationTime(folder + "/shot.png", 1'600'000'000); }, 1},
        {"an image in a new sub-folder",
         [](const QString& folder) {
             ASSERT_TRUE(QDir().mkpath(folder + "/2025"));
             t::writeImage(t::twoToneImage(30, 20), folder + "/2025/new.png");
         },
         1},
        {"a file that is no image",
         [](const QString& folder) {
             QFile notes(folder + "/notes.txt");
             ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
             notes.write("text");
         },
         0},
        {"a hidden image", [](const QString& folder) { t::writeImage(t::twoToneImage(30, 20), folder + "/.new.png"); }, 0},
    };
    int index = 0;
    for (const auto& c : cases) {
        // A folder for each case keeps one case's change from showing up in another's listing.
        const QString folder = path(QStringLiteral("case%1").arg(index++));
        ASSERT_TRUE(QDir().mkpath(folder));
        t::writeImage(t::twoToneImage(30, 20), folder + "/shot.png");
        // An old fixed time, so that both a rewrite, which sets the time to now, and the touch to
        // 1'600'000'000 differ from the baseline for certain.
        setModificationTime(folder + "/shot.png", 1'500'000'000);
        ChangeCounter observer;
        auto provider = std::make_unique<LivePhotoAssetProvider>(folder, thumbnails(), decode);
        // The observer is passed by reference and not unregistered here, so the provider must go
        // first; the reset below sees to that.
        provider->registerChangeObserver(observer);
        provider->fetchAssets(PhotoAssetQuery::screenshots()); // the first listing is the baseline
        c.change(folder);
        provider->fetchAssets(PhotoAssetQuery::screenshots());
        provider->fetchAssets(PhotoAssetQuery::screenshots()); // nothing new since the last listing
        provider.reset(); // waits for every task of the provider: a late call would show below
        EXPECT_EQ(observer.count(), c.calls) << c.name;
    }
}

// While the folder's watch reports its changes, only a reported change lists the folder again and tells
// the observers; without the watch, every fetch lists it as before.
TEST_F(LivePhotoAssetProviderTest, AWatchedFolderIsListedAgainOnlyAfterAReportedChange) {
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("first.png")));
    auto provider = makeProvider();
    ChangeCounter observer;
    provider->registerChangeObserver(observer);
    // No real watch runs here. The test plays its part, saying that changes are reported and then
    // reporting one with folderChanged().
    provider->followFolderChanges(true);
    EXPECT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 1);

    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("second.png")));
    // Two files exist but the count stays at 1, because it is answered from the last listing until
    // a change is reported.
    EXPECT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 1) << "listed without a reported change";
    EXPECT_EQ(provider->fetchAssets(PhotoAssetQuery::screenshots()).size(), 1u);
    provider->folderChanged();
    // Waiting for the observer's call matters: it shows that the reported change has been taken
    // in, and only then are two images expected.
    EXPECT_EQ(observer.atLeast(1).size(), 1u);
    EXPECT_EQ(provider->fetchAssets(PhotoAssetQuery::screenshots()).size(), 2u);
    EXPECT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 2);

    // An item asked for by identifier before its change was reported is found all the same.
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("third.png")));
    // Asking for an identifier that the last listing lacks looks beyond that listing, even while
    // the watch is on and has reported nothing.
    EXPECT_EQ(provider->fetchAssets(std::vector<QString>{idOf(QStringLiteral("third.png"))}).size(), 1u);

    // The watch gone: every fetch lists the folder, and a listing that finds a change tells the observers.
    provider->followFolderChanges(false);
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("fourth.png")));
    EXPECT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 4);
    // One call came for the reported change and one for this listing. With the total fixed at two
    // below, finding third.png by identifier may not have brought a call of its own.
    EXPECT_EQ(observer.atLeast(2).size(), 2u);
    provider.reset(); // waits for every task of the provider: a late call would show below
    EXPECT_EQ(observer.count(), 2u);
}

TEST_F(LivePhotoAssetProviderTest, ChangeCallsComeOnAProviderThreadFromEveryListingAndStopWhenUnregistered) {
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("first.png")));
    auto provider = makeProvider();
    ChangeCounter observer;
    ChangeCounter other;
    provider->registerChangeObserver(observer);
    provider->registerChangeObserver(observer); // kept once
    provider->registerChangeObserver(other);
    // The first listing is the baseline and brings no call, so the counts below start from zero.
    EXPECT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 1);

    // A fetch by identifiers that names a file not listed yet lists the folder again.
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("second.png")));
    ASSERT_EQ(provider->fetchAssets(std::vector<QString>{idOf(QStringLiteral("second.png"))}).size(), 1u);
    // The fetch may return before the observers have been told, since the call comes on another
    // thread, so the test waits for it here.
    const std::vector<QThread*> threads = observer.atLeast(1);
    EXPECT_NE(threads.at(0), QThread::currentThread());
    EXPECT_EQ(other.atLeast(1).size(), 1u);

    // A count sees a removal; the observer that left hears nothing of it.
    provider->unregisterChangeObserver(other);
    ASSERT_TRUE(QFile::remove(libraryFile(QStringLiteral("first.png"))));
    EXPECT_EQ(provider->countAssets(PhotoAssetQuery::screenshots()), 1);
    // `observer` was registered twice but gets one call for each change. Were it kept twice, the
    // total would go beyond two.
    EXPECT_EQ(observer.atLeast(2).size(), 2u);

    provider->unregisterChangeObserver(observer);
    t::writeImage(t::twoToneImage(30, 20), libraryFile(QStringLiteral("third.png")));
    // The listing does see third.png beside second.png, so the unchanged totals below are due to
    // unregistering and not to a missed change.
    EXPECT_EQ(provider->fetchAssets(PhotoAssetQuery::screenshots()).size(), 2u);
    // Destroying the provider first lets pending calls finish, so the two counts that follow are
    // final.
    provider.reset();
    EXPECT_EQ(observer.count(), 2u);
    EXPECT_EQ(other.count(), 1u);
}
