/*
 * Exercises the asset registry, the id set kept beside it, lookup by id and the full reset. The id
 * set is computed on demand by currentRegistryIDs(), while cachedAssetRegistryIDs() only reports
 * what is already held, so the order in which a test calls them matters. Single registrations and
 * removals keep a held set current, and a whole replacement brings its own ids from a
 * CorpusListing. The reset test also needs the Qt event loop, which runs its two tasks to their
 * end.
 */
#include "search/SearchCorpusIndex.h"

#include "search/CorpusListing.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
using library::ScreenshotSource;

namespace {

ScreenshotSource photo(const QString& identifier, qint64 width = 100) {
    return ScreenshotSource(library::PhotosAsset{identifier, std::nullopt, width, 50});
}

// Here the path itself is the id, without a prefix.
ScreenshotSource file(const QString& path) {
    return ScreenshotSource(library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 10, std::nullopt));
}

QSet<QString> ids(const library::ScreenshotSourceSet& assets) {
    QSet<QString> out;
    for (const auto& asset : assets) out.insert(asset.id());
    return out;
}

} // namespace

TEST(SearchCorpusIndexTest, CachedRegistryIdsFollowSingleChangesAndVanishOnRebuild) {
    SearchCorpusIndex index;
    index.registerAsset(photo(QStringLiteral("A")));
    // Reading the cached set must not compute it; the next line does that, and only from then on
    // are single changes followed in it.
    EXPECT_EQ(index.cachedAssetRegistryIDs(), std::nullopt); // nothing computed yet
    EXPECT_EQ(index.currentRegistryIDs(), QSet<QString>{QStringLiteral("photos://A")});
    ASSERT_TRUE(index.cachedAssetRegistryIDs().has_value());

    index.registerAsset(file(QStringLiteral("/shots/b.png")));
    // Same id with width 200 instead of 100: the registry must hold the newer state, while the id
    // set still has two entries.
    index.registerAsset(photo(QStringLiteral("A"), 200)); // replaces
    EXPECT_EQ(*index.cachedAssetRegistryIDs(), (QSet<QString>{QStringLiteral("photos://A"), QStringLiteral("/shots/b.png")}));
    EXPECT_EQ(index.assetRegistry().constFind(QStringLiteral("photos://A"))->photosAsset()->pixelWidth, 200);
    index.unregisterAsset(QStringLiteral("photos://A"));
    // An id that was never registered must leave both the held set and the registry as they are.
    index.unregisterAsset(QStringLiteral("/never.png"));
    EXPECT_EQ(*index.cachedAssetRegistryIDs(), QSet<QString>{QStringLiteral("/shots/b.png")});
    EXPECT_EQ(index.assetRegistry().size(), 1);

    library::ScreenshotSourceSet assets;
    assets.append(photo(QStringLiteral("C")));
    assets.append(photo(QStringLiteral("D")));
    const CorpusListing listing = CorpusListing::of(assets);
    // The ids handed in become the held set at once: C and D are read back below without another
    // currentRegistryIDs() call, and nothing of the earlier registry remains.
    index.replaceAssetRegistry(listing.registry, listing.ids);
    EXPECT_EQ(index.assetRegistry().size(), 2);
    EXPECT_EQ(index.cachedAssetRegistryIDs(), (QSet<QString>{QStringLiteral("photos://C"), QStringLiteral("photos://D")}));
}

TEST(SearchCorpusIndexTest, AssetsForIdsResolvesRegisteredIdsOnceInFirstOrder) {
    SearchCorpusIndex index;
    index.registerAsset(photo(QStringLiteral("A")));
    index.registerAsset(file(QStringLiteral("/shots/b.png")));
    // Four requests give two assets: the unregistered id is dropped and the repeated path counts
    // only at its first place, so the order follows the request and not the registration.
    const auto assets = index.assetsForIDs({QStringLiteral("/shots/b.png"), QStringLiteral("photos://missing"),
                                            QStringLiteral("photos://A"), QStringLiteral("/shots/b.png")});
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].id(), QStringLiteral("/shots/b.png"));
    EXPECT_EQ(assets[1].id(), QStringLiteral("photos://A"));
}

TEST(SearchCorpusIndexTest, ResetReturnsEveryFieldToItsInitialStateAndCancelsTasks) {
    SearchCorpusIndex index;
    library::ScreenshotSourceSet assets;
    assets.append(photo(QStringLiteral("A")));
    const CorpusListing listing = CorpusListing::of(assets);
    index.replaceAssetRegistry(listing.registry, listing.ids);
    index.setCurrentAssets(assets);
    // The setters give the fields values that differ from their initial ones, since a field left
    // untouched would pass the checks after the reset even if reset() skipped it.
    index.setDateCache({{QStringLiteral("photos://A"), {QStringLiteral("2024-03-05")}}});
    index.setDateCacheBuiltForAssetGeneration(3);
    index.setDateCacheBuiltForAssetCount(1);
    index.textIndex().applyTextIndexUpdates({TextIndexUpdate{QStringLiteral("photos://A"), {QStringLiteral("invoice")}}});
    index.setDuplicateSignatureByAssetID({{QStringLiteral("photos://A"), QStringLiteral("sig")}});
    index.setPendingDuplicateSignatureAssetIDs({QStringLiteral("photos://A")});
    index.advanceAssetGeneration();
    index.advanceAssetGeneration();
    ASSERT_EQ(index.assetGeneration(), 2u);

    bool dateTaskSawCancellation = false;
    bool refreshTaskSawCancellation = false;
    // The body reads its token once and ends, so the flag turns true only if the body first runs
    // after reset() has cancelled it. No events may therefore be processed between this start and
    // the reset. The flags are captured by reference and must outlive both tasks.
    auto dateTask = TaskHandle::start([&](CancellationToken token) -> QCoro::Task<> {
        dateTaskSawCancellation = token.isCancelled();
        co_return;
    });
    auto refreshTask = TaskHandle::start([&](CancellationToken token) -> QCoro::Task<> {
        refreshTaskSawCancellation = token.isCancelled();
        co_return;
    });
    index.setDateCacheTask(dateTask);
    index.setDuplicateSignatureRefreshTask(refreshTask);

    index.reset();
    // The local handles keep the tasks observable after the index has dropped its own. The limit
    // of 1000 turns makes a task that never ends fail the assertion below and not hang the test.
    for (int turn = 0; turn < 1000 && !(dateTask->isFinished() && refreshTask->isFinished()); ++turn)
        QCoreApplication::processEvents();
    ASSERT_TRUE(dateTask->isFinished() && refreshTask->isFinished());
    EXPECT_TRUE(dateTaskSawCancellation);
    EXPECT_TRUE(refreshTaskSawCancellation);
    EXPECT_EQ(index.dateCacheTask(), nullptr);
    EXPECT_EQ(index.duplicateSignatureRefreshTask(), nullptr);
    EXPECT_TRUE(index.assetRegistry().isEmpty());
    EXPECT_EQ(index.cachedAssetRegistryIDs(), std::nullopt);
    EXPECT_TRUE(ids(index.currentAssets()).isEmpty());
    EXPECT_TRUE(index.dateCache().isEmpty());
    EXPECT_EQ(index.dateCacheBuiltForAssetGeneration(), std::nullopt);
    EXPECT_EQ(index.dateCacheBuiltForAssetCount(), 0);
    EXPECT_EQ(index.textIndex().tokenCount(), 0);
    EXPECT_EQ(index.textIndex().indexedAssetCount(), 0);
    EXPECT_TRUE(index.duplicateSignatureByAssetID().isEmpty());
    EXPECT_TRUE(index.pendingDuplicateSignatureAssetIDs().isEmpty());
    EXPECT_EQ(index.assetGeneration(), 0u);
}
