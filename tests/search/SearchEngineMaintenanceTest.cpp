/*
 * Drives a SearchEngine over scripted providers and checks its upkeep: following the library list,
 * refreshing duplicate signatures, building the date cache and dropping the entries of removed
 * assets. The tests act through direct calls or through the rig's notification centre, let the
 * queued work run, and then read corpusIndex(), metadataCache() and the requests the fakes
 * recorded. A fresh engine is made for each test, so generations and counts start from zero. Where
 * caches are written by hand after a sync, the refresh has settled first, so the later change acts
 * on known entries.
 */
#include "SearchEngineTestRig.h"

#include "core/AsyncKit.h"
#include "library/AppNotifications.h"

namespace glimmerdeck::search::test {
namespace {

using library::AppNotification::assetDuplicateSignatureDidChange;
using library::AppNotification::searchDuplicateSignatureCacheDidChange;
using library::AppNotificationKey::assetIds;

// Shared creation date of the files built by assets(). The date cache tests depend on it: undated
// assets yield no date entry, and an empty map is not stored.
const QDateTime kMarch5 = QDateTime(QDate(2024, 3, 5), QTime(12, 0), QTimeZone::utc());

// The paths double as asset ids, so the same strings serve as keys in the registry, the caches and
// the scripted signatures.
const QString a = QStringLiteral("/shots/a.png");
const QString b = QStringLiteral("/shots/b.png");
const QString c = QStringLiteral("/shots/c.png");

class SearchEngineMaintenanceTest : public SearchEngineTestRig {
protected:
    // The base class has to run first, since it creates the engine. Signatures are scripted for
    // all three paths, including those a test never registers, so a missing signature points to
    // the engine's choice and not to a gap in the script.
    void SetUp() override {
        SearchEngineTestRig::SetUp();
        providers.duplicateSignatures->signatureByID = {{a, QStringLiteral("sig-a")},
                                                        {b, QStringLiteral("sig-b")},
                                                        {c, QStringLiteral("sig-c")}};
        signatureCacheObservation = notifications.addObserver(searchDuplicateSignatureCacheDidChange, nullptr, &receiver,
                                                              [this](const Notification&) { ++signatureCacheChanges; });
    }

    library::ScreenshotSourceSet assets(const QStringList& paths) {
        QList<library::ScreenshotSource> list;
        for (const QString& path : paths) list.append(file(path, kMarch5));
        return setOf(list);
    }
    // Copies the registry's keys into a set, so comparisons don't depend on hash order.
    QSet<QString> registeredIDs() {
        const auto& registry = engine->corpusIndex().assetRegistry();
        return QSet<QString>(registry.keyBegin(), registry.keyEnd());
    }
    // Waits for the signature refresh loop to end.
    void settleRefresh() {
        // Returns at once when no refresh task is set, and gives up silently after the 200 rounds
        // of settle(). The expectations that follow have to catch a loop that never ended.
        settle([this] { return !engine->corpusIndex().duplicateSignatureRefreshTask(); });
    }

    // Declared before the observation, so it is destroyed after it and the context object outlives
    // the observation made with it.
    QObject receiver;
    NotificationObservation signatureCacheObservation;
    int signatureCacheChanges = 0;
};

// The steps share one engine and build on each other: the last one is a removal only because the
// third registered c. The generation therefore goes 0, 0, 0, 1, moving for the dropped asset but
// not for the added one.
TEST_F(SearchEngineMaintenanceTest, SyncAssetsTellsNoneAddedAndFullApartAndBumpsTheGenerationOnlyWhenAssetsLeave) {
    struct Step {
        const char* what;
        QStringList paths;
        std::uint64_t generation;
        std::optional<QSet<QString>> signatureRequest; // none: nothing fetched
    };
    const QList<Step> steps = {
        {"first list: every asset added", {a, b}, 0, QSet<QString>{a, b}},
        {"the same assets: no change", {a, b}, 0, std::nullopt},
        {"one more asset: only it is added", {a, b, c}, 0, QSet<QString>{c}},
        // The others keep the signatures stored for them: nothing is read again.
        {"an asset dropped: a full change, applied from its ids", {a, c}, 1, std::nullopt},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Both request lists grow across the steps, so each step is judged by the difference from
        // these counts.
        const auto requestsBefore = providers.duplicateSignatures->requests.size();
        const auto backfillsBefore = providers.lowOCRBackfill->requests.size();
        followLibrary(assets(step.paths));
        settleRefresh();
        // The backfill's list is made on the pool: waited for with a deadline, not a number of turns.
        ASSERT_TRUE(glimmerdeck::test::waitUntil(
            [&] { return providers.lowOCRBackfill->requests.size() > backfillsBefore; }));

        EXPECT_EQ(engine->corpusIndex().assetGeneration(), step.generation);
        EXPECT_EQ(engine->corpusIndex().currentAssets().size(), static_cast<std::size_t>(step.paths.size()));
        EXPECT_EQ(registeredIDs(), QSet<QString>(step.paths.begin(), step.paths.end()));
        // The wait above is satisfied by one or more new requests; this demands exactly one. It
        // comes even when the list did not change, and its size covers the whole list, not just
        // the added assets.
        ASSERT_EQ(providers.lowOCRBackfill->requests.size(), backfillsBefore + 1);
        EXPECT_EQ(providers.lowOCRBackfill->requests.last().size(), step.paths.size());
        // Comparing request counts tells "nothing fetched" apart from a fetch with an empty set,
        // which would still add a request.
        if (step.signatureRequest) {
            ASSERT_EQ(providers.duplicateSignatures->requests.size(), requestsBefore + 1);
            EXPECT_EQ(providers.duplicateSignatures->requests.last(), *step.signatureRequest);
        } else {
            EXPECT_EQ(providers.duplicateSignatures->requests.size(), requestsBefore);
        }
    }
}

TEST_F(SearchEngineMaintenanceTest, AFullUpdatePrunesTheDroppedAssetsCachedEntries) {
    followLibrary(assets({a, b}));
    settleRefresh();
    // Makes sure b's signature was stored in the first place; otherwise its absence at the end
    // would prove nothing.
    ASSERT_EQ(engine->corpusIndex().duplicateSignatureByAssetID().size(), 2);
    engine->corpusIndex().setDateCache({{a, {QStringLiteral("march")}}, {b, {QStringLiteral("march")}}});
    auto& metadata = engine->metadataCache();
    metadata.descriptionsLowercased = {{a, QStringLiteral("chart")}, {b, QStringLiteral("table")}};
    metadata.metadataInvalidationEpochsByAssetID = {{a, 1}, {b, 1}};

    // Leaving b out of the list makes this a full change, which moves the generation to 1 and has
    // to prune b from the corpus index and the metadata cache alike.
    followLibrary(assets({a}));
    settleRefresh();

    EXPECT_EQ(engine->corpusIndex().assetGeneration(), 1u);
    EXPECT_EQ(engine->corpusIndex().dateCache().keys(), QList<QString>{a});
    EXPECT_EQ(metadata.descriptionsLowercased.keys(), QList<QString>{a});
    EXPECT_EQ(metadata.metadataInvalidationEpochsByAssetID.keys(), QList<QString>{a});
    EXPECT_EQ(engine->corpusIndex().duplicateSignatureByAssetID(), (QHash<QString, QString>{{a, "sig-a"}}));
    // The cached id set may be absent or already rebuilt after the update. Just one state fails: a
    // cached set that still holds b.
    EXPECT_FALSE(engine->corpusIndex().cachedAssetRegistryIDs().has_value() &&
                 engine->corpusIndex().cachedAssetRegistryIDs()->contains(b));
}

TEST_F(SearchEngineMaintenanceTest, SignatureRefreshIsSingleFlightAndReadsLaterIdsInTheNextBatch) {
    // The gate has to be in place before the sync, or the first read could finish before the
    // notifications are posted. One waiter shows that the read has started and is held.
    providers.duplicateSignatures->gate = std::make_shared<TestGate>();
    followLibrary(assets({a, b, c}));
    settle([&] { return providers.duplicateSignatures->gate->waiterCount() == 1; });
    // Kept to compare with the task after the posts: the same handle means that no second loop
    // replaced the first.
    const auto running = engine->corpusIndex().duplicateSignatureRefreshTask();
    ASSERT_TRUE(running);

    // Two notifications while the first read waits: no second loop, both ids join one next batch.
    notifications.post(assetDuplicateSignatureDidChange, {{assetIds, QStringList{a}}});
    notifications.post(assetDuplicateSignatureDidChange, {{assetIds, QStringList{b}}});
    EXPECT_EQ(engine->corpusIndex().duplicateSignatureRefreshTask(), running);
    EXPECT_EQ(providers.duplicateSignatures->requests.size(), 1);
    // The ids queue up even though the running read already includes them, because that read may
    // return values from before the change.
    EXPECT_EQ(engine->corpusIndex().pendingDuplicateSignatureAssetIDs(), (QSet<QString>{a, b}));

    // Opened after both posts; opening it between them could split a and b into separate batches.
    providers.duplicateSignatures->gate->open();
    settleRefresh();
    ASSERT_EQ(providers.duplicateSignatures->requests.size(), 2);
    EXPECT_EQ(providers.duplicateSignatures->requests[0], (QSet<QString>{a, b, c}));
    EXPECT_EQ(providers.duplicateSignatures->requests[1], (QSet<QString>{a, b}));
    EXPECT_EQ(engine->corpusIndex().duplicateSignatureByAssetID().size(), 3);
    // Listeners are told once per batch and not once per id: two reads covering 3 + 2 ids give two
    // changes.
    EXPECT_EQ(signatureCacheChanges, 2);
    EXPECT_FALSE(engine->corpusIndex().duplicateSignatureRefreshTask());
}

TEST_F(SearchEngineMaintenanceTest, ASignatureArrivingForAnAssetRemovedMeanwhileIsNotStored) {
    providers.duplicateSignatures->gate = std::make_shared<TestGate>();
    followLibrary(assets({a, b}));
    settle([&] { return providers.duplicateSignatures->gate->waiterCount() == 1; });

    // Runs while the read for a and b is held at the gate, so the request still names b when the
    // answer arrives. The registry has to be consulted again when signatures are stored, not just
    // when they are requested.
    engine->removeAssetFromIndex(b);
    providers.duplicateSignatures->gate->open();
    settleRefresh();

    EXPECT_EQ(providers.duplicateSignatures->requests.first(), (QSet<QString>{a, b}));
    EXPECT_EQ(engine->corpusIndex().duplicateSignatureByAssetID(), (QHash<QString, QString>{{a, "sig-a"}}));
}

TEST_F(SearchEngineMaintenanceTest, ASignatureNotificationReadsOnlyRegisteredIdsAndAllOfThemWithoutIds) {
    followLibrary(assets({a, b}));
    settleRefresh();
    const auto before = providers.duplicateSignatures->requests.size();

    // An id outside the registry is filtered out before the read, so no request is recorded, not
    // even an empty one.
    notifications.post(assetDuplicateSignatureDidChange, {{assetIds, QStringList{QStringLiteral("/shots/unknown.png")}}});
    settleRefresh();
    EXPECT_EQ(providers.duplicateSignatures->requests.size(), before);

    notifications.post(assetDuplicateSignatureDidChange);
    settleRefresh();
    ASSERT_EQ(providers.duplicateSignatures->requests.size(), before + 1);
    // c has a scripted signature but was never registered, so a notification without ids asks for
    // a and b alone.
    EXPECT_EQ(providers.duplicateSignatures->requests.last(), (QSet<QString>{a, b}));
}

TEST_F(SearchEngineMaintenanceTest, AFailedSignatureReadKeepsTheStoredSignaturesAndEndsTheLoop) {
    followLibrary(assets({a, b}));
    settleRefresh();
    providers.duplicateSignatures->fails = true;
    // With the script emptied as well, treating the failure as an ordinary answer would lose
    // sig-a.
    providers.duplicateSignatures->signatureByID.clear();

    notifications.post(assetDuplicateSignatureDidChange, {{assetIds, QStringList{a}}});
    settleRefresh();

    EXPECT_EQ(providers.duplicateSignatures->requests.last(), QSet<QString>{a});
    EXPECT_EQ(engine->corpusIndex().duplicateSignatureByAssetID().value(a), QStringLiteral("sig-a"));
    // The failed ids are not queued again, so the loop can end instead of retrying. A later
    // notification has to ask for them anew.
    EXPECT_TRUE(engine->corpusIndex().pendingDuplicateSignatureAssetIDs().isEmpty());
}

TEST_F(SearchEngineMaintenanceTest, TheDateCacheIsBuiltOnceRebuiltWhenTheCountChangesAndNeverStoredEmpty) {
    auto& index = engine->corpusIndex();
    // No library was followed here, so the corpus is at generation 0 and the assets come from the
    // argument. The cache is current for a pair of generation and count: (0, 2) is built, a second
    // (0, 2) reuses the task, and (0, 3) starts a new one.
    blockingWait(engine->ensureDateCache(assets({a, b}), 0));
    ASSERT_EQ(index.dateCache().size(), 2);
    EXPECT_EQ(index.dateCacheBuiltForAssetGeneration(), std::optional<std::uint64_t>(0));
    EXPECT_EQ(index.dateCacheBuiltForAssetCount(), 2);
    const auto firstBuild = index.dateCacheTask();
    ASSERT_TRUE(firstBuild);

    blockingWait(engine->ensureDateCache(assets({a, b}), 0));
    EXPECT_EQ(index.dateCacheTask(), firstBuild) << "current for this generation and count";

    blockingWait(engine->ensureDateCache(assets({a, b, c}), 0));
    EXPECT_NE(index.dateCacheTask(), firstBuild);
    EXPECT_EQ(index.dateCache().size(), 3);
    EXPECT_EQ(index.dateCacheBuiltForAssetCount(), 3);

    // Built for a generation the corpus has left: dropped.
    blockingWait(engine->ensureDateCache(assets({a}), 7));
    // Storing the late result would have left one entry marked with generation 7.
    EXPECT_EQ(index.dateCache().size(), 3);
    EXPECT_EQ(index.dateCacheBuiltForAssetGeneration(), std::optional<std::uint64_t>(0));
}

TEST_F(SearchEngineMaintenanceTest, AnEmptyDateMapIsNotStoredSoTheNextQueryBuildsAgain) {
    auto& index = engine->corpusIndex();
    // Neither asset has a creation date, so the build finishes with nothing to store.
    const auto undated = setOf({photo(QStringLiteral("p1")), file(a)});
    blockingWait(engine->ensureDateCache(undated, 0));
    const auto firstBuild = index.dateCacheTask();
    EXPECT_TRUE(index.dateCache().isEmpty());
    // The generation mark stays unset too. Were it set, the next call would take the empty map as
    // current and skip the build.
    EXPECT_FALSE(index.dateCacheBuiltForAssetGeneration().has_value());

    blockingWait(engine->ensureDateCache(undated, 0));
    EXPECT_NE(index.dateCacheTask(), firstBuild);
}

TEST_F(SearchEngineMaintenanceTest, ACancelledWaitStoresNothing) {
    CancellationSource cancellation;
    // Cancelled before the call, so the wait has to return without a result being stored, although
    // a is dated and would give an entry.
    cancellation.cancel();
    blockingWait(engine->ensureDateCache(assets({a}), 0, cancellation.token()));
    EXPECT_TRUE(engine->corpusIndex().dateCache().isEmpty());
}

TEST_F(SearchEngineMaintenanceTest, RemovingAnAssetDropsItsEntriesAndTheTokensOnlyItHeld) {
    followLibrary(assets({a, b}));
    settleRefresh();
    auto& index = engine->corpusIndex();
    // Two distinct tokens: invoice is held by a alone, total by both assets.
    index.textIndex().applyTextIndexUpdates({{a, {QStringLiteral("invoice"), QStringLiteral("total")}},
                                             {b, {QStringLiteral("total")}}});
    index.setDateCache({{a, {QStringLiteral("march")}}, {b, {QStringLiteral("march")}}});
    auto& metadata = engine->metadataCache();
    metadata.ocrTextLowercased = {{a, QStringLiteral("invoice total")}, {b, QStringLiteral("total")}};
    metadata.descriptionsLowercased = {{a, QStringLiteral("chart")}};
    metadata.metadataInvalidationEpochsByAssetID = {{a, 3}};

    // Removing an unknown id has to be harmless. It is tried first, while the counts are still
    // complete: two tokens and two assets.
    engine->removeAssetFromIndex(QStringLiteral("/shots/unknown.png"));
    EXPECT_EQ(index.textIndex().tokenCount(), 2);
    EXPECT_EQ(index.assetRegistry().size(), 2);

    engine->removeAssetFromIndex(a);
    EXPECT_FALSE(index.assetRegistry().contains(a));
    EXPECT_FALSE(index.currentRegistryIDs().contains(a));
    EXPECT_EQ(index.dateCache().keys(), QList<QString>{b});
    EXPECT_EQ(metadata.ocrTextLowercased.keys(), QList<QString>{b});
    EXPECT_TRUE(metadata.descriptionsLowercased.isEmpty());
    EXPECT_TRUE(metadata.metadataInvalidationEpochsByAssetID.isEmpty());
    EXPECT_FALSE(index.duplicateSignatureByAssetID().contains(a));
    EXPECT_FALSE(index.textIndex().isIndexed(a));
    EXPECT_TRUE(index.textIndex().postings(QStringLiteral("invoice")).isEmpty());
    // invoice lost its last holder and is gone, while total stays with b, so the count falls from
    // 2 to 1.
    EXPECT_EQ(index.textIndex().tokenCount(), 1);
    EXPECT_EQ(index.textIndex().postings(QStringLiteral("total")), QSet<QString>{b});
}

TEST_F(SearchEngineMaintenanceTest, RegisteringAddsToTheCachedIdSetWhenThereIsOne) {
    engine->registerAssets(assets({a}));
    // Registering does not create the cached set. The currentRegistryIDs() call below does, as a
    // side effect, which is why the second registration finds a set to extend to a and b.
    EXPECT_FALSE(engine->corpusIndex().cachedAssetRegistryIDs().has_value());
    EXPECT_EQ(engine->corpusIndex().currentRegistryIDs(), QSet<QString>{a});
    engine->registerAssets(assets({b}));
    EXPECT_EQ(engine->corpusIndex().cachedAssetRegistryIDs(), std::optional<QSet<QString>>(QSet<QString>{a, b}));
}

} // namespace
} // namespace glimmerdeck::search::test
