/*
 * Checks the closures that connect the screenshot view to its stores: the source context, the
 * hidden mark, the neighbours in a session and the cached detail image. The first three read a
 * real SQLite cache in a temporary folder, which the tests fill either directly or through the
 * closures themselves. Detail images come from a coordinator with a scripted loader instead. The
 * closures answer asynchronously and are run to their end with blockingWait, except the cached
 * image lookup, which answers at once.
 */
#include "app/LiveScreenshotViewDependencies.h"
#include "core/AsyncKit.h"
#include "core/VirtualClock.h"
#include "library/AssetDateRecord.h"
#include "library/CustomAsset.h"
#include "library/SQLiteCacheService.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/ScreenshotContextService.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>

namespace glimmerdeck::app {
namespace {

using library::ScreenshotSource;
using sources::ActiveWindowInfo;
using sources::ScreenshotContext;

// One fixed instant for all records, so expected values can be written out and sessions spaced by
// adding seconds.
const QDateTime captureTime = QDateTime::fromSecsSinceEpoch(1'720'000'000, QTimeZone::utc());

// Needs no Photos library, as the asset is just these values. The id derived from the identifier
// is what the stores use as their key.
ScreenshotSource photosShot(const QString& localIdentifier) {
    return library::PhotosAsset{localIdentifier, captureTime, 1280, 800};
}

class LiveScreenshotViewDependenciesTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        cache = std::make_unique<library::SQLiteCacheService>(path(QStringLiteral("screenshot_cache.sqlite")));
        blockingWait(cache->ensureInitialized());
    }
    void TearDown() override {
        // The context service was built on a reference to `*cache`, so it has to go before the
        // cache does.
        contexts.reset();
        cache.reset();
        TempRootTest::TearDown();
    }

    // Built on first use and then shared within the test. Its capture callback throws, so a lookup
    // that tried to capture a live window instead of reading the stored row would fail.
    std::shared_ptr<sources::ScreenshotContextService> contextService() {
        if (!contexts) {
            contexts = std::make_shared<sources::ScreenshotContextService>(
                *cache, std::make_shared<sources::AppleScriptGlobalGuard>(),
                []() -> sources::ActiveWindowCaptureService& { throw std::logic_error("nothing is captured here"); });
        }
        return contexts;
    }
    // Writes the row straight into the service's own table under the asset id, without going
    // through a capture. The context is taken by value because its capture source is overwritten
    // here, whatever the case table holds.
    void storeContext(const QString& assetID, ScreenshotContext context) {
        context.captureSource = sources::ScreenshotContextCaptureSource::matchedFolderEvent;
        blockingWait(cache->setCodableValue(context, assetID, sources::ScreenshotContextService::tableName));
    }
    ScreenshotSource fileShot(const QString& name) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("png");
        // Closed before the asset is built, so that the bytes are on disk when the file is looked
        // at. The content is no real picture.
        file.close();
        return ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(path(name))));
    }

    std::unique_ptr<library::SQLiteCacheService> cache;
    std::shared_ptr<sources::ScreenshotContextService> contexts;
};

TEST_F(LiveScreenshotViewDependenciesTest, TheSourceContextIsTheStoredWindowOfAFileAndNothingForPhotos) {
    struct Case {
        const char* name;
        bool photos;
        std::optional<ScreenshotContext> stored;
        std::optional<ActiveWindowInfo> expected;
    };
    // The two types order their fields differently: the title comes last here but first in the
    // ActiveWindowInfo expected below.
    const ScreenshotContext full{captureTime, QStringLiteral("Firefox"), QStringLiteral("firefox"),
                                 QStringLiteral("https://example.org/"), QStringLiteral("Example Domain"), {}};
    const std::vector<Case> cases{
        {"a file's whole context", false, full,
         ActiveWindowInfo{QStringLiteral("Example Domain"), QStringLiteral("Firefox"), QStringLiteral("firefox"),
                          QStringLiteral("https://example.org/"), captureTime, std::nullopt}},
        {"no title: the app names the window", false,
         ScreenshotContext{captureTime, QStringLiteral("Terminal"), {}, {}, {}, {}},
         ActiveWindowInfo{QStringLiteral("Terminal"), QStringLiteral("Terminal"), {}, {}, captureTime, std::nullopt}},
        {"neither title nor app", false, ScreenshotContext{captureTime, {}, {}, {}, {}, {}},
         ActiveWindowInfo{std::nullopt, std::nullopt, {}, {}, captureTime, std::nullopt}},
        {"a file without a stored context", false, std::nullopt, std::nullopt},
        {"a Photos item, even with a stored row", true, full, std::nullopt},
    };
    const auto sourceContext = LiveScreenshotViewDependencies::sourceContext(contextService());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case gives a new id, so a row stored by an earlier case can't be
        // found by a later one.
        const QString name = QStringLiteral("shot-%1").arg(++n);
        const ScreenshotSource shot = c.photos ? photosShot(name) : fileShot(name + QStringLiteral(".png"));
        // The Photos case gets its row too. Its empty answer therefore comes from the kind of
        // screenshot and not from a missing row.
        if (c.stored) storeContext(shot.id(), *c.stored);
        EXPECT_EQ(blockingWait(sourceContext(shot)), c.expected);
    }
}

TEST_F(LiveScreenshotViewDependenciesTest, TheHiddenMarkIsKeptInTheCacheDatabase) {
    const auto hidden = LiveScreenshotViewDependencies::hiddenAssets(*cache);
    const QString shot = photosShot(QStringLiteral("A")).id();
    const QString other = photosShot(QStringLiteral("B")).id();
    EXPECT_FALSE(blockingWait(hidden.isHidden(shot))) << "no row: not hidden";

    blockingWait(hidden.setHidden(shot, true));
    EXPECT_TRUE(blockingWait(hidden.isHidden(shot)));
    EXPECT_FALSE(blockingWait(hidden.isHidden(other)));
    {
        // Another connection to the same file sees the mark.
        library::SQLiteCacheService reopened(path(QStringLiteral("screenshot_cache.sqlite")));
        // The mark was never set through this second service, so it can only come from the
        // database file.
        EXPECT_TRUE(blockingWait(LiveScreenshotViewDependencies::hiddenAssets(reopened).isHidden(shot)));
    }

    blockingWait(hidden.setHidden(shot, false));
    EXPECT_FALSE(blockingWait(hidden.isHidden(shot)));
}

TEST_F(LiveScreenshotViewDependenciesTest, ADatabaseThatCannotBeOpenedFailsInsteadOfAnsweringNotHidden) {
    // A folder where the database should be: it cannot be opened (a damaged file would be begun anew).
    const QString unopenable = path(QStringLiteral("unopenable.sqlite"));
    ASSERT_TRUE(QDir().mkpath(unopenable));
    library::SQLiteCacheService store(unopenable);
    // Building the closures over a store that can't be opened does not fail yet; the error comes
    // when one of them is run.
    const auto hidden = LiveScreenshotViewDependencies::hiddenAssets(store);
    // The error must reach the caller: an answer of false would look the same as a screenshot
    // without a row.
    EXPECT_THROW(blockingWait(hidden.isHidden(QStringLiteral("photos://A"))), library::SQLiteError);
    EXPECT_THROW(blockingWait(hidden.setHidden(QStringLiteral("photos://A"), true)), library::SQLiteError);
}

TEST_F(LiveScreenshotViewDependenciesTest, ASessionNamesAtMostTwelveNeighboursInSessionOrderAndNeverTheScreenshot) {
    QStringList session;
    QList<library::AssetDateRecord> dates;
    for (int n = 0; n < 20; ++n) {
        // Twenty screenshots 30 s apart, S00 to S19, spanning 570 s.
        session << photosShot(QStringLiteral("S%1").arg(n, 2, 10, QLatin1Char('0'))).id();
        dates.append({session.last(), captureTime.addSecs(n * 30), library::AssetDateRecord::SourceKind::photos});
    }
    // An hour later: a session of its own.
    const QString later = photosShot(QStringLiteral("Later")).id();
    // 3,030 s after S19, a gap long enough to start another session.
    dates.append({later, captureTime.addSecs(3600), library::AssetDateRecord::SourceKind::photos});
    blockingWait(cache->upsertAssetDates(dates));

    const auto sittingAssetIDs = LiveScreenshotViewDependencies::sittingAssetIDs(*cache);
    for (const int member : {0, 5, 11, 12, 19}) {
        SCOPED_TRACE(member);
        QStringList expected = session;
        // The screenshot is taken out before the list is cut to the limit, so there are still
        // twelve names. For member 5 they are S00 to S12 without S05; for member 19 they are S00
        // to S11, the first of the session and not the nearest in time.
        expected.removeAt(member);
        expected = expected.mid(0, LiveScreenshotViewDependencies::sittingAssetLimit);
        const QStringList ids = blockingWait(sittingAssetIDs(session[member]));
        EXPECT_EQ(ids, expected);
        EXPECT_FALSE(ids.contains(session[member]));
    }
    EXPECT_TRUE(blockingWait(sittingAssetIDs(later)).isEmpty()) << "alone in its session";
    // This one has no date record at all, unlike `later`, and gives an empty list rather than an
    // error.
    EXPECT_TRUE(blockingWait(sittingAssetIDs(photosShot(QStringLiteral("Undated")).id())).isEmpty())
        << "in no session";
}

TEST_F(LiveScreenshotViewDependenciesTest, TheCachedDetailImageHitsOnlyTheKeyOfTheSizeRoundedUp) {
    ui::DetailImageCoordinator::Configuration configuration;
    configuration.observesSystemEvents = false;
    // Paints an image of the size it is asked for without opening the file, so the bytes written
    // by fileShot are never decoded.
    configuration.load = [](ScreenshotSource, QSizeF size, bool, std::shared_ptr<library::ResolvedAssetRegistry>,
                            CancellationToken) -> QCoro::Task<std::optional<QImage>> {
        QImage image(size.toSize(), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        co_return image;
    };
    // Nothing advances this clock, so no time limit passes during the test.
    configuration.clock = std::make_shared<VirtualClock>();
    auto coordinator = std::make_shared<ui::DetailImageCoordinator>(std::move(configuration));
    auto image = LiveScreenshotViewDependencies::detailImage(coordinator);
    auto cachedImage = LiveScreenshotViewDependencies::cachedDetailImage(coordinator);
    const ScreenshotSource shot = fileShot(QStringLiteral("detail.png"));

    // A miss, as nothing has been loaded for this size yet.
    EXPECT_FALSE(cachedImage(shot, {300.2, 200.0}));
    const auto loaded = blockingWait(image(shot, {300.2, 200.0}));
    ASSERT_TRUE(loaded);

    // Only the images of visible screenshots stay in the cache.
    coordinator->updateVisibleAssets({shot}, {300.2, 200.0});
    // The image may reach the cache only after the event loop has run, so the lookup is repeated
    // until it hits.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return cachedImage(shot, {300.2, 200.0}).has_value(); }));
    // 300.2 x 200.0 rounds up to 301 x 200, so asking for exactly that finds the same image. 300 x
    // 200 and 301 x 201 are other keys and miss, though each is only a pixel away on one side.
    EXPECT_TRUE(cachedImage(shot, {301, 200}));
    EXPECT_FALSE(cachedImage(shot, {300, 200}));
    EXPECT_FALSE(cachedImage(shot, {301, 201}));

    // The coordinator goes with the last closure; the time limits it cancels run out before the test ends.
    image = nullptr;
    cachedImage = nullptr;
    coordinator.reset();
    glimmerdeck::test::drainBackgroundWork();
}

} // namespace
} // namespace glimmerdeck::app
