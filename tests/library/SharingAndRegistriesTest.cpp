/*
 * Exercises several small library pieces side by side: download progress signals, files prepared
 * for sharing, repositories over the cache tables, embedding metadata JSON and the stored list of
 * permanent asset failures. The tests share no state, and those that need files work under a
 * temporary root from the fixture. Where age matters the test fixes the current time itself,
 * through a clock given to the constructor or an argument, so limits can be tried without waiting.
 */
#include "core/AsyncKit.h"
#include "library/EmbeddingMetadata.h"
#include "library/LibraryFakes.h"
#include "library/ModelDownloadTracker.h"
#include "library/PersistentCustomAssetFailureRecord.h"
#include "library/SQLiteRepositories.h"
#include "library/ScreenshotShareItems.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <sys/time.h>

using namespace glimmerdeck;
using namespace glimmerdeck::library;
using glimmerdeck::test::TempRootTest;

namespace {

class SharingAndRegistriesTest : public TempRootTest {};

// The mask drops the file type bits but keeps setuid, setgid and sticky, so a comparison with 0600
// fails if any of those is set too. When stat fails the expectation reports it and the zeroed
// struct yields 0.
unsigned modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mode & 07777;
}

// One solid colour, so reading back a single pixel is enough to show that the written PNG holds
// this image.
QImage redSquare() {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

TEST(ModelDownloadTracker, EveryMutationTellsObserversOnce) {
    ModelDownloadTracker tracker;
    int will = 0, did = 0;
    QObject::connect(&tracker, &ModelDownloadTracker::downloadsWillChange, [&] { ++will; });
    QObject::connect(&tracker, &ModelDownloadTracker::downloadsDidChange, [&] { ++did; });
    tracker.updateProgress("siglip2", 0.5);
    tracker.beginDownload("siglip2");
    // Beginning a download puts its progress at 0.0, even though 0.5 was reported for the same
    // model just before.
    EXPECT_EQ(tracker.downloads(), (QHash<QString, double>{{"siglip2", 0.0}}));
    // Finishing a model that is not listed leaves the existing entry in place.
    tracker.finishDownload("unknown");
    EXPECT_EQ(tracker.downloads().size(), 1);
    tracker.setDownloads(tracker.downloads());
    // Four calls have been made and three signals counted, so not every call announces a change.
    // The replacement and the reset below bring the total to five, with the will and did signals
    // in equal number.
    EXPECT_EQ(did, 3);
    tracker.setDownloads({{"a", 1.0}});
    tracker.reset();
    EXPECT_TRUE(tracker.downloads().isEmpty());
    EXPECT_EQ(will, 5);
    EXPECT_EQ(did, 5);
}

TEST_F(SharingAndRegistriesTest, PhotosShareFilesArePrivateAndSeparate) {
    ScreenshotShareItems sharing(paths());
    const ScreenshotSource photo(PhotosAsset{"ABC/L0/001", std::nullopt, 8, 8});
    const ShareItem first = sharing.prepareShareItem(photo, redSquare());
    const ShareItem second = sharing.prepareShareItem(photo, redSquare());
    ASSERT_TRUE(std::holds_alternative<QUrl>(first));
    ASSERT_TRUE(std::holds_alternative<QUrl>(second));
    const QFileInfo a(std::get<QUrl>(first).toLocalFile());
    const QFileInfo b(std::get<QUrl>(second).toLocalFile());
    EXPECT_EQ(a.fileName(), QStringLiteral("Glimmerdeck-share-photos:--ABC-L0-001.png"));
    EXPECT_EQ(a.fileName(), b.fileName());
    // Equal names are kept apart by their folders, so a second share of the same photo does not
    // overwrite the file handed out by the first.
    EXPECT_NE(a.absolutePath(), b.absolutePath());
    EXPECT_TRUE(a.absoluteFilePath().startsWith(paths().privateTempDir() + "/GlimmerdeckShare/"));
    // Access is for the owner alone, on the file and on the folder around it.
    EXPECT_EQ(modeOf(a.absoluteFilePath()), 0600);
    EXPECT_EQ(modeOf(a.absolutePath()), 0700);
    EXPECT_EQ(QImage(a.absoluteFilePath()).pixelColor(0, 0), QColor(Qt::red));

    // No PNG: the image itself is shared.
    const ShareItem fallback = sharing.prepareShareItem(photo, QImage());
    EXPECT_TRUE(std::holds_alternative<QImage>(fallback));

    // A file is shared as itself.
    const QString file = path(QStringLiteral("shot.png"));
    redSquare().save(file);
    const auto source = ScreenshotSource::fromAssetId(file);
    ASSERT_TRUE(source);
    // The image passed here is not written out again: the result points at the file that already
    // exists.
    const ShareItem own = sharing.prepareShareItem(*source, redSquare());
    ASSERT_TRUE(std::holds_alternative<QUrl>(own));
    // Canonical paths resolve symbolic links, so two spellings of the same file compare equal.
    EXPECT_EQ(QFileInfo(std::get<QUrl>(own).toLocalFile()).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
}

TEST_F(SharingAndRegistriesTest, CleanupRemovesOnlySubfoldersOlderThanAnHour) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The clock is frozen at the instant from which the folder ages are computed, so a slow run
    // cannot push the 59-minute folder past the limit.
    ScreenshotShareItems sharing(paths(), [now] { return now; });
    const QString folder = sharing.shareFolder();
    const auto makeAged = [&](const QString& name, int minutes) {
        const QString sub = folder + "/" + name;
        QDir().mkpath(sub);
        const qint64 when = now.addSecs(-60 * minutes).toSecsSinceEpoch();
        // Sets access and modification time alike, after mkpath, because creating the folder
        // stamps it with the real time. Whole seconds are precise enough: 59 and 61 minutes are
        // 3540 and 3660 s, a minute either side of 3600.
        const struct timeval times[2] = {{time_t(when), 0}, {time_t(when), 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(sub).constData(), times), 0);
    };
    makeAged("young", 59);
    makeAged("old", 61);
    sharing.cleanupShareFolder();
    EXPECT_TRUE(QFileInfo::exists(folder + "/young"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/old"));
}

TEST_F(SharingAndRegistriesTest, RepositoriesReadTheirTables) {
    SQLiteCacheService store(path("support/screenshot_cache.sqlite"));
    SQLiteEmbeddingRepository embeddings(store);
    SQLiteHiddenAssetsRepository hidden(store);
    SQLitePhotosRepository photos(store);
    // Tables without rows give empty sets, not errors.
    EXPECT_TRUE(blockingWait(embeddings.imageEmbeddedAssetIds()).isEmpty());
    EXPECT_TRUE(blockingWait(hidden.hiddenAssetIds()).isEmpty());
    // Rows go in through the store and are read back through the repositories, which share that
    // store.
    blockingWait(store.saveSigLIP2EmbeddingMetadata({"/s/a.png", 768, 1, QDateTime::currentDateTimeUtc(), 0}));
    blockingWait(store.setAssetHidden("/s/b.png", true));
    blockingWait(store.recordFingerprint("1_2x3_00ff13a7c0e1f0f8", "photos://X"));
    EXPECT_EQ(blockingWait(embeddings.imageEmbeddedAssetIds()), QSet<QString>{"/s/a.png"});
    EXPECT_EQ(blockingWait(hidden.hiddenAssetIds()), QSet<QString>{"/s/b.png"});
    EXPECT_EQ(blockingWait(photos.assetIdForFingerprint("1_2x3_00ff13a7c0e1f0f8")), QStringLiteral("photos://X"));
    EXPECT_EQ(blockingWait(photos.assetIdForFingerprint("nothing")), std::nullopt);

    // A plain file stands where the database's parent folder would have to be, so this store
    // cannot open its database.
    const QString blocker = path("blocker");
    QFile(blocker).open(QIODevice::WriteOnly);
    SQLiteCacheService broken(blocker + "/screenshot_cache.sqlite");
    // The repositories differ on a failing store: this lookup gives the same empty answer as for
    // an unknown fingerprint, while the two set reads below let the error through.
    EXPECT_EQ(blockingWait(SQLitePhotosRepository(broken).assetIdForFingerprint("1_2x3_00ff13a7c0e1f0f8")), std::nullopt);
    EXPECT_ANY_THROW(blockingWait(SQLiteHiddenAssetsRepository(broken).hiddenAssetIds()));
    EXPECT_ANY_THROW(blockingWait(SQLiteEmbeddingRepository(broken).imageEmbeddedAssetIds()));
}

TEST(EmbeddingMetadataJSON, ExtraKeysAreIgnoredMissingOnesFail) {
    const auto full = nlohmann::ordered_json::parse(
        R"({"id":"a","dimensions":3,"magnitude":1.5,"createdAt":0,"documentLength":7,"extra":true})");
    const auto metadata = full.get<EmbeddingMetadata>();
    EXPECT_EQ(metadata.documentLength, 7);
    auto partial = full;
    // A single missing key is enough to fail the conversion; no default is filled in.
    partial.erase("documentLength");
    EXPECT_THROW(partial.get<EmbeddingMetadata>(), nlohmann::json::exception);
}

TEST_F(SharingAndRegistriesTest, PermanentFailureRecordsArePrunedByAgeAndCount) {
    Settings defaults(path("config/defaults.ini"));
    const double now = 1800000000;
    QHash<QString, PersistentCustomAssetFailureRecord> records;
    // 2592000 s is 30 days. This record is one second past that age, and the next lies exactly on
    // it and is not yet too old.
    records.insert("/s/old", {"/s/old", 1, 2, now - 2592000 - 1});
    records.insert("/s/edge", {"/s/edge", 1, 2, now - 2592000});
    // These are recorded between now - 1000 and now - 501, all newer than the two above, which
    // makes 502 records in all.
    for (int i = 0; i < 500; ++i) {
        const QString p = QStringLiteral("/s/%1").arg(i);
        records.insert(p, {p, i, 3.5, now - 1000 + i});
    }
    PersistentCustomAssetFailures::store(defaults, records);
    const QString stored = QString::fromUtf8(*defaults.dataValue(PersistentCustomAssetFailures::defaultsKey));
    // Slashes are escaped in keys and values, and the fields keep a fixed order.
    EXPECT_TRUE(stored.contains(R"("\/s\/7":{"path":"\/s\/7","fileSize":7,"modificationTimeIntervalSince1970":3.5,)"));

    auto pruned = PersistentCustomAssetFailures::load(defaults);
    // Age is applied first, taking 502 down to 501, then the cap of 500 removes one more. The
    // return value tells whether anything was removed, hence false for the second call below.
    EXPECT_TRUE(PersistentCustomAssetFailures::prune(pruned, now));
    EXPECT_EQ(pruned.size(), 500);
    EXPECT_FALSE(pruned.contains("/s/old"));
    EXPECT_FALSE(pruned.contains("/s/edge")); // the oldest of 501 survivors goes
    EXPECT_TRUE(pruned.contains("/s/0"));
    EXPECT_FALSE(PersistentCustomAssetFailures::prune(pruned, now));
}

TEST_F(SharingAndRegistriesTest, PermanentFailureRecordsCompareFileStatesAndRefuseNumbersJSONLacks) {
    const PersistentCustomAssetFailureRecord record{"/s/a.png", 10, 1700000000.123, 1700000100.5};
    auto recordedLater = record;
    // The time of recording takes no part in equality: the same file state noted a minute later is
    // still the same failure.
    recordedLater.recordedAtTimeIntervalSince1970 += 60;
    EXPECT_EQ(recordedLater, record);
    auto touched = record;
    // The next larger double, about 0.0000002 s away at this size. Modification times are thus
    // compared exactly, without a tolerance.
    touched.modificationTimeIntervalSince1970 = std::nextafter(record.modificationTimeIntervalSince1970, 2e9);
    EXPECT_NE(touched, record);

    Settings defaults(path("config/defaults.ini"));
    ASSERT_TRUE(PersistentCustomAssetFailures::store(defaults, {{record.path, record}}));
    const auto stored = defaults.dataValue(PersistentCustomAssetFailures::defaultsKey);
    // Numbers are written in short form, 1700000000.123 and not the longer digits of the nearest
    // double.
    EXPECT_EQ(*stored, QByteArray(R"({"\/s\/a.png":{"path":"\/s\/a.png","fileSize":10,)"
                                  R"("modificationTimeIntervalSince1970":1700000000.123,"recordedAtTimeIntervalSince1970":1700000100.5}})"));
    auto broken = record;
    // JSON has no infinity, so store returns false, and the data saved before must still be there
    // unchanged.
    broken.recordedAtTimeIntervalSince1970 = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(PersistentCustomAssetFailures::store(defaults, {{record.path, broken}}));
    EXPECT_EQ(defaults.dataValue(PersistentCustomAssetFailures::defaultsKey), stored);
}
