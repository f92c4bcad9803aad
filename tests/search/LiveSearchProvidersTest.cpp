/*
 * Runs the live search providers against a real store: the tests write rows through the store's
 * own services and read them back through the providers. The fixture opens the store and makes the
 * metadata provider before each test, and its helpers block until a write is finished, so a read
 * that follows sees the data. Two tests also put a live provider into a SearchEngine whose other
 * dependencies are fakes, to show that stored data reaches the results and the corpus index.
 */
#include "FakeSearchProviders.h"
#include "LiveMetadataStoreTest.h"

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "library/CustomAsset.h"
#include "library/LibraryServiceHooks.h"
#include "library/PhotosAsset.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "search/LiveDuplicateSignaturesProvider.h"
#include "search/LiveHiddenAssetsRepository.h"
#include "search/LiveSearchMetadataProvider.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/ScreenshotContextService.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace glimmerdeck::search::test {
namespace {

const QString a = QStringLiteral("/shots/a.png");
const QString b = QStringLiteral("/shots/b.png");
const QString c = QStringLiteral("/shots/c.png");
// Shared by the settings below and the records that markProcessed writes, so stored descriptions
// carry the digest that the query service is told is current.
const QString kDigest = QStringLiteral("d1gest");

class FixedDescriptionSettings final : public library::VisualDescriptionRevisions {
public:
    QCoro::Task<> noteAssetRevision(QString) override { co_return; }
    QString settingsDigest() const override { return kDigest; }
};

// The path doubles as the asset's id, which is why results can be compared with the constants
// above. No file is created at that path.
library::ScreenshotSource file(const QString& path) {
    return library::CustomAsset(path, QUrl::fromLocalFile(path), std::nullopt, 1024, std::nullopt);
}

// The live providers over a real cache store in the test's temporary root, written through the
// store's own services.
class LiveSearchProvidersTest : public LiveMetadataStoreTest {
protected:
    // The order matters: the provider is built from the services that openStore creates, and
    // openStore needs the temporary root of the base fixture.
    void SetUp() override {
        LiveMetadataStoreTest::SetUp();
        openStore(std::make_shared<FixedDescriptionSettings>());
        metadata = makeMetadataProvider();
    }
    void TearDown() override {
        // Released before the base class destroys the services that the provider was made from.
        metadata.reset();
        LiveMetadataStoreTest::TearDown();
    }

    void storeText(const QString& assetId, const QString& text) { blockingWait(texts->writeText(text, assetId)); }
    // Writes the marker in either case and a description record only when there is one. Without a
    // description the asset counts as processed with nothing to say, which is not the same as an
    // asset that was never processed.
    void markProcessed(const QString& assetId, std::optional<QString> description) {
        blockingWait(cache->setString(library::QueryService::markerData, assetId, library::QueryService::markerTable));
        if (!description) return;
        library::LowOCRVisualDescriptionRecord record{std::move(description),
                                                      library::LowOCRVisualDescriptionRecord::currentModelID,
                                                      kDigest + QStringLiteral(":input")};
        blockingWait(cache->setCodableValue(record, assetId, library::QueryService::descriptionTable));
    }
    void storeContext(const QString& assetId, const QString& json) {
        blockingWait(cache->setString(json, assetId, sources::ScreenshotContextService::tableName));
    }

    std::shared_ptr<LiveSearchMetadataProvider> metadata;
};

TEST_F(LiveSearchProvidersTest, TheMetadataProviderReadsTextsDescriptionsAndCountedContextsFromTheStore) {
    storeText(a, QStringLiteral("Invoice total 42"));
    storeText(b, QStringLiteral("Meeting notes"));
    markProcessed(a, QStringLiteral("A bill from the hosting company"));
    markProcessed(b, std::nullopt);
    storeContext(a, QStringLiteral(R"({"timestamp":700000000,"appName":"Spreadsheet Pro","captureSource":"matchedFolderEvent"})"));
    // Lacks the captureSource that the other record has, so it is stored but must be missing from
    // the contexts read below.
    storeContext(b, QStringLiteral(R"({"timestamp":700000000,"appName":"Uncounted"})"));

    EXPECT_EQ(blockingWait(metadata->ocrTexts({a, b, c})),
              (QHash<QString, QString>{{a, "Invoice total 42"}, {b, "Meeting notes"}}));
    // The id b is present with an empty value because it was processed, while c, which has no
    // marker, does not appear at all.
    EXPECT_EQ(blockingWait(metadata->screenshotInfos({a, b, c})),
              (QHash<QString, std::optional<QString>>{{a, QStringLiteral("A bill from the hosting company")},
                                                      {b, std::nullopt}}));
    const auto found = blockingWait(metadata->contexts({a, b, c}));
    EXPECT_EQ(found.keys(), QList<QString>{a});
    EXPECT_EQ(found.value(a).appName, QStringLiteral("Spreadsheet Pro"));

    EXPECT_EQ(blockingWait(metadata->ocrText(file(a))), QStringLiteral("Invoice total 42"));
    // Asking for a single asset without stored text gives an empty optional and not an empty
    // string.
    EXPECT_FALSE(blockingWait(metadata->ocrText(file(c))).has_value());
    EXPECT_EQ(blockingWait(metadata->visualDescription(file(a))), QStringLiteral("A bill from the hosting company"));
    EXPECT_FALSE(blockingWait(metadata->visualDescription(file(b))).has_value());
}

TEST_F(LiveSearchProvidersTest, TheEngineFindsAndBuildsResultsFromTheStoreThroughTheLiveProviders) {
    storeText(a, QStringLiteral("Quarterly invoice for hosting"));
    storeText(b, QStringLiteral("Team lunch menu"));
    markProcessed(b, QStringLiteral("An invoice scan"));
    FakeSearchProviders fakes;
    auto dependencies = fakes.dependencies();
    // Replaces the fake before the engine is built from these dependencies; the rest stay fake.
    dependencies.metadata = metadata;
    NotificationCenter notifications;
    SearchEngine engine(dependencies, notifications);

    // The weaker asset is passed first, so finding a at the front shows that the results are
    // ranked and not returned in input order.
    const auto results = blockingWait(engine.lexicalSearchResults({QStringLiteral("invoice")}, {file(b), file(a)}, 5));
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].asset.id(), a);
    EXPECT_EQ(results[0].ocrText, QStringLiteral("Quarterly invoice for hosting"));
    EXPECT_EQ(results[1].asset.id(), b);
    EXPECT_EQ(results[1].description, QStringLiteral("An invoice scan"));
    // The recognised text "Team lunch menu" does not contain the word, so only the description
    // matches, and that alone gives tier 2.
    EXPECT_EQ(results[1].lexicalTier, 2);

    const auto single = blockingWait(engine.makeSearchResult(file(b)));
    EXPECT_EQ(single.ocrText, QStringLiteral("Team lunch menu"));
    EXPECT_EQ(single.description, QStringLiteral("An invoice scan"));
}

TEST_F(LiveSearchProvidersTest, DuplicateSignaturesAreReadFromTheStoreForTheAskedIdsOnly) {
    blockingWait(cache->recordFingerprint(QStringLiteral("1170x2532_0123456789abcdef"), a));
    blockingWait(cache->recordFingerprint(QStringLiteral("1170x2532_fedcba9876543210"), b));
    LiveDuplicateSignaturesProvider provider(*cache);

    // b has a fingerprint but is not asked for, and c is asked for but has none; neither may
    // appear in the answer.
    EXPECT_EQ(blockingWait(provider.duplicateSignatures({a, c})),
              (QHash<QString, QString>{{a, QStringLiteral("1170x2532_0123456789abcdef")}}));

    // Feeding the engine: a full update stores the signatures of the registered assets.
    FakeSearchProviders fakes;
    auto dependencies = fakes.dependencies();
    dependencies.duplicateSignatures = std::make_shared<LiveDuplicateSignaturesProvider>(*cache);
    NotificationCenter notifications;
    SearchEngine engine(dependencies, notifications);
    library::ScreenshotSourceSet assets;
    assets.append(file(a));
    assets.append(file(b));
    engine.syncAssets(assets);
    // The read runs on the store's thread: waited for with a deadline, not a number of turns.
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] {
        // The absence of a refresh task does not show that anything was stored, so the wait also
        // requires a signature to have arrived.
        return !engine.corpusIndex().duplicateSignatureRefreshTask() &&
               !engine.corpusIndex().duplicateSignatureByAssetID().isEmpty();
    }));
    EXPECT_EQ(engine.corpusIndex().duplicateSignatureByAssetID().size(), 2);
}

TEST_F(LiveSearchProvidersTest, AStoreThatCannotOpenMakesTheSignatureReadFail) {
    library::SQLiteCacheService unusable(root()); // a folder, not a database file
    LiveDuplicateSignaturesProvider provider(unusable);
    // The failure has to reach the caller as an exception; an empty result would look like a store
    // without duplicates.
    EXPECT_ANY_THROW(blockingWait(provider.duplicateSignatures({a})));
}

TEST_F(LiveSearchProvidersTest, SavingHiddenIdsMakesTheStoredSetEqualToThem) {
    LiveHiddenAssetsRepository repository(*cache);
    // A new store with nothing saved loads as an empty set, not as an error.
    EXPECT_TRUE(blockingWait(repository.loadHiddenAssetIds()).isEmpty());
    blockingWait(repository.saveHiddenAssetIds({a, b}));
    EXPECT_EQ(blockingWait(repository.loadHiddenAssetIds()), (QSet<QString>{a, b}));
    // Saving replaces the stored set and does not add to it: a disappears, b stays and c is new.
    blockingWait(repository.saveHiddenAssetIds({b, c}));
    // Loads through a second repository, so the answer must come from the store and not from
    // anything the first one remembers.
    EXPECT_EQ(blockingWait(LiveHiddenAssetsRepository(*cache).loadHiddenAssetIds()), (QSet<QString>{b, c}));
}

} // namespace
} // namespace glimmerdeck::search::test
