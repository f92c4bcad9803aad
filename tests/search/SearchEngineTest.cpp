/*
 * Checks how SearchEngine turns an asset into a search result and how it reacts to notifications
 * from the rest of the application. Most tests fill the engine's caches by hand, post to the rig's
 * notification centre and look at the caches straight after, without running the event loop. That
 * works because the handlers tested this way do their work before post() returns. The last test
 * destroys the engine first and expects later posts to have no effect.
 */
#include "SearchEngineTestRig.h"

#include "core/AsyncKit.h"
#include "library/AppNotifications.h"

namespace glimmerdeck::search::test {
namespace {

using library::AppNotificationKey::assetIds;

const QString a = QStringLiteral("/shots/a.png");
const QString b = QStringLiteral("/shots/b.png");

class SearchEngineTest : public SearchEngineTestRig {};

TEST_F(SearchEngineTest, MakeSearchResultCarriesBothTextsAndTheFileURLOnlyForFiles) {
    providers.metadata->ocrTextByID = {{a, QStringLiteral("Invoice total")}};
    providers.metadata->descriptionByID = {{a, QStringLiteral("A bill")}};

    const auto fileResult = blockingWait(engine->makeSearchResult(file(a)));
    // Compared with a newly built source, so equality goes by value and not by identity.
    EXPECT_EQ(fileResult.asset, file(a));
    EXPECT_EQ(fileResult.ocrText, QStringLiteral("Invoice total"));
    EXPECT_EQ(fileResult.description, QStringLiteral("A bill"));
    EXPECT_EQ(fileResult.url, QUrl::fromLocalFile(a));
    // A result made directly from an asset has no ranking behind it, so file and photo alike get
    // the fixed score 1.0 and tier 0.
    EXPECT_EQ(fileResult.score, 1.0);
    EXPECT_EQ(fileResult.lexicalTier, 0);

    const auto photoResult = blockingWait(engine->makeSearchResult(photo(QStringLiteral("p1"))));
    // Nothing is scripted for p1, and the missing texts have to come through as no value rather
    // than as empty strings.
    EXPECT_FALSE(photoResult.ocrText.has_value());
    EXPECT_FALSE(photoResult.description.has_value());
    EXPECT_FALSE(photoResult.url.has_value());
    EXPECT_EQ(photoResult.score, 1.0);
    EXPECT_EQ(photoResult.lexicalTier, 0);
}

TEST_F(SearchEngineTest, TheModelUnloadNotificationLetsTheNextUpdateWarmTheModelsAgain) {
    // Set by hand as if a warmup had already been requested. The notification has to clear it, or
    // the next update would see the request as done.
    engine->retrievalCoordinator().hasRequestedSigLIP2Warmup = true;
    notifications.post(QStringLiteral("siglip2ModelsDidUnload"));
    EXPECT_FALSE(engine->retrievalCoordinator().hasRequestedSigLIP2Warmup);
}

TEST_F(SearchEngineTest, TheRecognisedTextNotificationReachesTheMetadataCache) {
    followLibrary(setOf({file(a), file(b)}));
    // Without a condition this uses all 200 rounds, giving work started by the sync its turn
    // before the caches are filled by hand.
    settle();
    auto& metadata = engine->metadataCache();
    metadata.ocrTextLowercased = {{a, QStringLiteral("old words")}, {b, QStringLiteral("kept words")}};
    engine->corpusIndex().textIndex().applyTextIndexUpdates(
        {{a, {QStringLiteral("old"), QStringLiteral("words")}}, {b, {QStringLiteral("kept"), QStringLiteral("words")}}});

    notifications.post(library::AppNotification::ocrTextDidChange, {{assetIds, QStringList{a}}});
    EXPECT_FALSE(metadata.ocrTextLowercased.contains(a));
    EXPECT_TRUE(metadata.ocrTextLowercased.contains(b));
    // The text index has to follow the cache: old came from a alone, so its postings are empty
    // once a's text is dropped.
    EXPECT_TRUE(engine->corpusIndex().textIndex().postings(QStringLiteral("old")).isEmpty());

    // Without ids every asset's text is dropped.
    notifications.post(library::AppNotification::ocrTextDidChange);
    EXPECT_TRUE(metadata.ocrTextLowercased.isEmpty());
}

TEST_F(SearchEngineTest, TheMetadataNotificationForgetsDescriptionsAndScanRecords) {
    auto& metadata = engine->metadataCache();
    metadata.descriptionsLowercased = {{a, QStringLiteral("chart")}, {b, QStringLiteral("table")}};
    metadata.lexicalScanRecords = {{a, {}}, {b, {}}};

    notifications.post(library::AppNotification::searchMetadataDidChange, {{assetIds, QStringList{a}}});
    EXPECT_EQ(metadata.descriptionsLowercased.keys(), QList<QString>{b});
    EXPECT_EQ(metadata.lexicalScanRecords.keys(), QList<QString>{b});
    // A description read that began one epoch before the current one is out of date for a, which
    // was named in the notification, but still valid for b. This keeps a slow read from writing
    // back what was just forgotten.
    EXPECT_TRUE(engine->isDescriptionWriteStale(a, metadata.metadataInvalidationEpoch - 1));
    EXPECT_FALSE(engine->isDescriptionWriteStale(b, metadata.metadataInvalidationEpoch - 1));

    // A list of another type counts as every asset.
    notifications.post(library::AppNotification::searchMetadataDidChange, {{assetIds, QStringLiteral("not a list")}});
    EXPECT_TRUE(metadata.descriptionsLowercased.isEmpty());
    EXPECT_TRUE(metadata.lexicalScanRecords.isEmpty());
    // b was spared by the first notification; now its earlier writes are stale as well.
    EXPECT_TRUE(engine->isDescriptionWriteStale(b, metadata.metadataInvalidationEpoch - 1));
}

TEST_F(SearchEngineTest, AReleasedEngineIgnoresLaterNotifications) {
    followLibrary(setOf({file(a)}));
    // The sync's own signature read has to be over before requests are counted, or it could be
    // mistaken for a reaction to the posts below.
    settle([&] { return !engine->corpusIndex().duplicateSignatureRefreshTask(); });
    const auto requests = providers.duplicateSignatures->requests.size();
    // The centre and the providers belong to the rig and outlive the engine, so posting and
    // reading requests stay valid. TearDown resets the pointer again, which does nothing on an
    // empty one.
    engine.reset();

    notifications.post(library::AppNotification::assetDuplicateSignatureDidChange);
    notifications.post(library::AppNotification::searchMetadataDidChange);
    notifications.post(library::AppNotification::ocrTextDidChange);
    // Gives work queued by the posts a chance to run, so a late read would show up in the count.
    settle();
    EXPECT_EQ(providers.duplicateSignatures->requests.size(), requests);
}

} // namespace
} // namespace glimmerdeck::search::test
