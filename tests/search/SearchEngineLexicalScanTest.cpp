/*
 * Checks the lexical scan from both ends: through the engine's lexicalSearchResults and
 * ensureLexicalScanRecords, and directly on the functions that build and scan records. A search
 * turns each asset's texts into a scan record, caches it in the metadata cache, ranks the records
 * for each term and then fetches the texts of the results. The tests script the fake metadata
 * first, and read its request lists afterwards to tell a cache hit from a new load. The engine,
 * the providers and helpers such as file, photo and settle come from the rig.
 */
#include "SearchEngineTestRig.h"

#include "core/AsyncKit.h"
#include "search/SearchLexicalScan.h"

namespace glimmerdeck::search::test {
namespace {

QString path(const char* name) { return QStringLiteral("/shots/") + QLatin1String(name) + QStringLiteral(".png"); }

class SearchEngineLexicalScanTest : public SearchEngineTestRig {
protected:
    // A file screenshot with its recognised text and description in the scripted metadata.
    library::ScreenshotSource shot(const char* name, std::optional<QString> ocr,
                                   std::optional<QString> description = std::nullopt) {
        const auto asset = file(path(name));
        // With nullopt no entry is written at all, which stands for a screenshot without
        // recognised text and is not the same as an empty string.
        if (ocr) providers.metadata->ocrTextByID.insert(asset.id(), *ocr);
        if (description) providers.metadata->descriptionByID.insert(asset.id(), description);
        return asset;
    }
    QList<library::SearchResult> search(const QStringList& terms, const QList<library::ScreenshotSource>& assets,
                                        int limit) {
        return blockingWait(engine->lexicalSearchResults(terms, assets, limit));
    }
    // Keeps the order of the results, so comparing the lists also checks the ranking.
    static QStringList idsOf(const QList<library::SearchResult>& results) {
        QStringList ids;
        for (const auto& result : results) ids.append(result.asset.id());
        return ids;
    }
};

TEST_F(SearchEngineLexicalScanTest, EmptyTermsNoAssetsOrNoLimitGiveNothingAndReadNothing) {
    const auto asset = shot("a", QStringLiteral("invoice"));
    struct Case {
        const char* what;
        QStringList terms;
        QList<library::ScreenshotSource> assets;
        int limit;
    };
    // An empty term would otherwise be contained in any text, and a negative limit must behave
    // like 0 instead of meaning no limit.
    const QList<Case> cases = {
        {"only empty terms", {QString(), QString()}, {asset}, 5},
        {"no assets", {QStringLiteral("invoice")}, {}, 5},
        {"limit 0", {QStringLiteral("invoice")}, {asset}, 0},
        {"negative limit", {QStringLiteral("invoice")}, {asset}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(search(c.terms, c.assets, c.limit).isEmpty());
    }
    // Has to come before the next check, which runs a real search and does read texts.
    EXPECT_TRUE(providers.metadata->ocrTextRequests.isEmpty());
    EXPECT_TRUE(search({QString(), QStringLiteral("invoice")}, {asset}, 5).size() == 1) << "empty terms are dropped";
}

TEST_F(SearchEngineLexicalScanTest, ResultsRankByTierThenScoreAndCarryTheirTexts) {
    const auto descriptionOnly = shot("descriptionOnly", QStringLiteral("nothing here"), QStringLiteral("Invoice scan"));
    const auto plural = shot("plural", QStringLiteral("Invoices overdue"));
    const auto photoExact = photo(QStringLiteral("p1"));
    providers.metadata->ocrTextByID.insert(photoExact.id(), QStringLiteral("Quarterly INVOICE total"));
    const auto both = shot("both", QStringLiteral("invoice"), QStringLiteral("an invoice"));
    const auto neither = shot("neither", std::nullopt);

    // The assets are passed in an order far from the expected one, so the ranking cannot come from
    // their position. The last asset has no text at all and must not appear.
    const auto results = search({QStringLiteral("invoice")}, {descriptionOnly, plural, photoExact, both, neither}, 10);

    ASSERT_EQ(idsOf(results), (QStringList{both.id(), photoExact.id(), plural.id(), descriptionOnly.id()}));
    // An exact word in the recognised text gives tier 6 and 1.5, and a description match adds 0.5,
    // hence 2.0 for the asset with both. The plural contains the term only as part of a word and
    // gets tier 5 and 1.1. A match in the description alone gets tier 2 and 0.5.
    const struct {
        int tier;
        double score;
    } expected[] = {{6, 2.0}, {6, 1.5}, {5, 1.1}, {2, 0.5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i].lexicalTier, expected[i].tier) << i;
        EXPECT_DOUBLE_EQ(results[i].score, expected[i].score) << i;
    }
    EXPECT_EQ(results[0].url, QUrl::fromLocalFile(both.id()));
    EXPECT_EQ(results[0].description, QStringLiteral("an invoice"));
    EXPECT_EQ(results[1].ocrText, QStringLiteral("Quarterly INVOICE total")) << "the text as stored, not lower-cased";
    // A Photos asset has no file behind it, so its result carries no URL, whereas the file asset
    // above does.
    EXPECT_FALSE(results[1].url.has_value());
    EXPECT_FALSE(results[1].description.has_value());
    // The result carries its recognised text even though the hit was in the description.
    EXPECT_EQ(results[3].ocrText, QStringLiteral("nothing here"));
    EXPECT_EQ(results[3].description, QStringLiteral("Invoice scan"));
}

TEST_F(SearchEngineLexicalScanTest, TheFirstTermFillsTheListAndAnAssetIsListedOnceWithItsFirstHit) {
    const auto receipt = shot("receipt", QStringLiteral("receipt"));
    const auto both = shot("both", QStringLiteral("receipts invoice"));
    const auto invoice = shot("invoice", QStringLiteral("invoice"));
    const auto invoices = shot("invoices", QStringLiteral("invoices"));

    // The first term takes two of the three places: "receipt" exactly, then "receipts" partially.
    // The second term matches the asset "both" as well, but that one is already listed, so
    // "invoice" takes the last place and the partial match "invoices" no longer fits.
    const auto results =
        search({QStringLiteral("receipt"), QStringLiteral("invoice")}, {invoices, invoice, both, receipt}, 3);

    ASSERT_EQ(idsOf(results), (QStringList{receipt.id(), both.id(), invoice.id()}));
    EXPECT_EQ(results[1].lexicalTier, 5) << "the first term's partial hit, not the second's exact one";
    EXPECT_DOUBLE_EQ(results[1].score, 1.1);
}

TEST_F(SearchEngineLexicalScanTest, TheCaptureContextMakesTheAppNameFindable) {
    const auto asset = shot("a", QStringLiteral("budget"));
    providers.metadata->contextByID.insert(
        asset.id(), sources::ScreenshotContext{QDateTime::currentDateTimeUtc(), QStringLiteral("Spreadsheet Pro"),
                                               std::nullopt, std::nullopt, std::nullopt,
                                               sources::ScreenshotContextCaptureSource::matchedFolderEvent});
    // The word occurs neither in the recognised text nor in a description, only in the app name of
    // the context.
    const auto results = search({QStringLiteral("spreadsheet")}, {asset}, 5);
    ASSERT_EQ(results.size(), 1);
    // Tier 2 is the tier of a description hit: the app name is searched together with the
    // description and ranks below any match in the recognised text.
    EXPECT_EQ(results[0].lexicalTier, 2);
}

TEST_F(SearchEngineLexicalScanTest, RecordsAreBuiltOnceAndServedFromTheCacheAfterwards) {
    const auto first = shot("first", QStringLiteral("invoice"));
    const auto second = shot("second", QStringLiteral("receipt"), QStringLiteral("invoice copy"));

    EXPECT_EQ(search({QStringLiteral("invoice")}, {first, second}, 5).size(), 2);
    EXPECT_EQ(engine->metadataCache().lexicalScanRecords.size(), 2);
    EXPECT_EQ(providers.metadata->screenshotInfoRequests.size(), 1);
    // Remembered because each search also reads the texts of its results, so the total alone would
    // not show whether records were rebuilt.
    const auto ocrReads = providers.metadata->ocrTextRequests.size();

    // Changed data behind the cache is not read again: the cached records answer.
    providers.metadata->ocrTextByID.insert(first.id(), QStringLiteral("changed"));
    const auto again = search({QStringLiteral("invoice")}, {first, second}, 5);
    EXPECT_EQ(again.size(), 2);
    EXPECT_EQ(providers.metadata->screenshotInfoRequests.size(), 1);
    EXPECT_EQ(providers.metadata->ocrTextRequests.size(), ocrReads + 1) << "only the results' texts";
    EXPECT_EQ(providers.metadata->ocrTextRequests.last(), (QStringList{first.id(), second.id()}));
}

TEST_F(SearchEngineLexicalScanTest, RecordsLoadedBeforeAnInvalidationAreReturnedButNotStored) {
    const auto first = shot("first", QStringLiteral("invoice"));
    const auto second = shot("second", QStringLiteral("invoice"));
    struct Case {
        const char* what;
        std::function<void(SearchMetadataCache&)> invalidate;
        QStringList stored;
    };
    // Each invalidation raises the shared epoch counter and notes the new value, either for the
    // whole cache or for one asset. A load that began at a lower epoch may not store what it read
    // for the assets concerned. In the second case the other asset is unaffected and is still
    // stored.
    const QList<Case> cases = {
        {"every asset",
         [](SearchMetadataCache& cache) { cache.fullMetadataInvalidationEpoch = ++cache.metadataInvalidationEpoch; },
         {}},
        {"one asset",
         [&](SearchMetadataCache& cache) {
             cache.metadataInvalidationEpochsByAssetID.insert(first.id(), ++cache.metadataInvalidationEpoch);
         },
         {second.id()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& cache = engine->metadataCache();
        // Empties what the previous case may have stored, so that this search really has to load
        // and reaches the gate.
        cache.lexicalScanRecords.clear();
        providers.metadata->screenshotInfosGate = std::make_shared<TestGate>();
        auto searching = engine->lexicalSearchResults({QStringLiteral("invoice")}, {first, second}, 5);
        // The invalidation has to fall between the start of the load and its end, so the test
        // waits until the load is held at the gate.
        settle([&] { return providers.metadata->screenshotInfosGate->waiterCount() == 1; });

        c.invalidate(cache);
        providers.metadata->screenshotInfosGate->open();
        const auto results = blockingWait(std::move(searching));

        // The running search still uses the records it has just built. Only storing them is
        // refused, so that later searches load fresh data.
        EXPECT_EQ(results.size(), 2);
        EXPECT_EQ(cache.lexicalScanRecords.keys(), c.stored);
    }
}

TEST_F(SearchEngineLexicalScanTest, EnsureBuildsOnlyTheMissingRecordsAndKeepsACachedOneThatArrivedMeanwhile) {
    const auto first = shot("first", QStringLiteral("invoice"));
    const auto second = shot("second", QStringLiteral("receipt"));
    const SearchLexicalScanRecord held{QStringLiteral("held"), {}};

    // The first id is passed twice but built once. The second is skipped because the caller
    // already holds its record, and the returned map contains just the newly built ones.
    const auto built = blockingWait(engine->ensureLexicalScanRecords({first.id(), second.id(), first.id()},
                                                                     {{second.id(), held}}));
    EXPECT_EQ(built.keys(), QList<QString>{first.id()});
    EXPECT_EQ(providers.metadata->ocrTextRequests.last(), QStringList{first.id()});

    engine->metadataCache().lexicalScanRecords.insert(second.id(), held);
    // The caller passes no held records, so a record is built and returned although the cache has
    // one: what to build is decided by the passed map, not by the cache.
    const auto rebuilt = blockingWait(engine->ensureLexicalScanRecords({second.id()}, {}));
    EXPECT_EQ(rebuilt.size(), 1);
    // The second asset has no description, so a stored rebuild would have lost the text "held". A
    // record that reached the cache in the meantime wins over the new one.
    EXPECT_EQ(engine->metadataCache().lexicalScanRecords.value(second.id()).description, QStringLiteral("held"));
    EXPECT_TRUE(blockingWait(engine->ensureLexicalScanRecords({second.id()}, {{second.id(), held}})).isEmpty());
}

TEST(SearchLexicalScanRecordTest, CachedRecognisedTextIsUsedOnlyWholeAndOnlyWithText) {
    struct Case {
        const char* what;
        std::optional<QString> ocrText;
        std::optional<QString> cachedText;
        std::optional<QSet<QString>> cachedTokens;
        std::optional<QString> expectedText;
        QSet<QString> expectedTokens;
    };
    const QSet<QString> cachedTokens{QStringLiteral("cached")};
    // The cached text and its tokens must describe the same string, so they are taken as a pair or
    // not at all; with one half missing, both are derived anew from the recognised text. Without
    // recognised text even a complete pair is ignored.
    const QList<Case> cases = {
        {"both halves cached", QStringLiteral("Fresh Text"), QStringLiteral("cached"), cachedTokens,
         QStringLiteral("cached"), cachedTokens},
        {"only the text cached", QStringLiteral("Fresh Text"), QStringLiteral("cached"), std::nullopt,
         QStringLiteral("fresh text"), {QStringLiteral("fresh"), QStringLiteral("text")}},
        {"only the tokens cached", QStringLiteral("Fresh Text"), std::nullopt, cachedTokens,
         QStringLiteral("fresh text"), {QStringLiteral("fresh"), QStringLiteral("text")}},
        {"no recognised text", std::nullopt, QStringLiteral("cached"), cachedTokens, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last two values are the description to show and the longer text to search. The first
        // is kept as it is, while the second is lower-cased and its double space reduced to one.
        const SearchLexicalScanRecord record = buildLexicalScanRecord(
            {QStringLiteral("id"), c.ocrText, c.cachedText, c.cachedTokens, QStringLiteral("Info"), QStringLiteral("Info  App")});
        EXPECT_EQ(record.haystack.normalizedOCRText, c.expectedText);
        EXPECT_EQ(record.haystack.ocrTokens, c.expectedTokens);
        EXPECT_EQ(record.description, QStringLiteral("Info"));
        EXPECT_EQ(record.haystack.normalizedDescription, QStringLiteral("info app"));
    }
}

TEST(SearchLexicalScanRecordTest, ScanningAcrossChunksRanksByTierScoreAndPositionPerTerm) {
    // The records left at their defaults match nothing. The filled ones are spread from 5 to 599,
    // so the hits of separate chunks have to be merged into one ranking.
    QList<SearchLexicalScanRecord> records(600);
    for (int index : {10, 300, 599}) records[index].haystack = makeLexicalHaystack(QStringLiteral("invoice"), std::nullopt);
    records[5].haystack = makeLexicalHaystack(QStringLiteral("invoices"), std::nullopt);
    records[400].haystack = makeLexicalHaystack(QStringLiteral("receipt"), QStringLiteral("invoice"));

    const auto indexes = [](const QList<SearchLexicalScanHit>& hits) {
        QList<int> found;
        for (const auto& hit : hits) found.append(hit.index);
        return found;
    };
    // The empty term in the middle checks that each term keeps its own list: dropping it would
    // move the hits for "receipt" to the wrong index.
    const QStringList terms{QStringLiteral("invoice"), QString(), QStringLiteral("receipt")};
    const auto all = blockingWait(scanLexicalRecords(terms, records, 10));
    ASSERT_EQ(all.size(), 3);
    // The three exact hits tie and are ordered by position. Index 5 comes before them in the list
    // but matches only partially, so it follows, and index 400 has the word in its description
    // only and comes last.
    EXPECT_EQ(indexes(all[0]), (QList<int>{10, 300, 599, 5, 400}));
    EXPECT_TRUE(all[1].isEmpty());
    EXPECT_EQ(indexes(all[2]), QList<int>{400});

    // With a limit of 3 the list must hold the best three of all the records, not the first three
    // found, or index 5 would have pushed out 599.
    EXPECT_EQ(indexes(blockingWait(scanLexicalRecords(terms, records, 3))[0]), (QList<int>{10, 300, 599}));
    // A limit of 0 still returns a list for the first term, which is merely empty, so a caller can
    // index the result by term.
    EXPECT_TRUE(blockingWait(scanLexicalRecords(terms, records, 0))[0].isEmpty());
}

} // namespace
} // namespace glimmerdeck::search::test
