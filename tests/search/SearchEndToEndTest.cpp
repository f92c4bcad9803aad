#include "FakeSearchProviders.h"
#include "LiveMetadataStoreTest.h"

#include "analysis/OCRService.h"
#include "analysis/SQLiteOCRTextCache.h"
#include "core/AsyncKit.h"
#include "library/CustomAsset.h"
#include "library/LibraryServiceHooks.h"
#include "library/QueryService.h"
#include "library/SQLiteCacheService.h"
#include "search/LiveSearchMetadataProvider.h"
#include "search/SearchEngine.h"
#include "search/SearchFilterSnapshot.h"
#include "sources/AppleScriptGlobalGuard.h"
#include "sources/ScreenshotContextService.h"
#include "support/TempRoot.h"
#include "support/TextImageFixtures.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace glimmerdeck::search::test {
namespace {

// One screenshot of the library: what it shows and when it was taken.
struct Shot {
    QString name;
    QStringList lines;
    QDateTime created;
};

QDateTime day(int year, int month, int dayOfMonth) {
    return QDateTime(QDate(year, month, dayOfMonth), QTime(14, 30), QTimeZone::utc());
}

// Screenshots with real text, recognised by the real text-recognition service into a real cache
// store, searched by an engine over the live metadata providers, and ranked by the filter pass the
// window runs. The slow stages stay off: their services are not part of this path.
class SearchEndToEndTest : public LiveMetadataStoreTest {
protected:
    void SetUp() override {
        LiveMetadataStoreTest::SetUp();
        openStore(std::make_shared<glimmerdeck::test::NoDescriptionSettings>());
        auto dependencies = fakes.dependencies();
        dependencies.metadata = makeMetadataProvider();
        // The text-recognition service posts its changes on the default centre.
        engine = std::make_unique<SearchEngine>(dependencies, NotificationCenter::defaultCenter());
    }
    void TearDown() override {
        engine.reset();
        LiveMetadataStoreTest::TearDown();
    }

    library::ScreenshotSource record(const Shot& shot) {
        const QString file = path(shot.name + QStringLiteral(".png"));
        const fixtures::TextImage image = fixtures::renderLines(shot.lines, {1200, 140 + 60 * int(shot.lines.size())});
        EXPECT_TRUE(image.image.save(file));
        const library::ScreenshotSource source =
            library::CustomAsset(file, QUrl::fromLocalFile(file), shot.created, QFileInfo(file).size(), shot.created);
        EXPECT_EQ(blockingWait(ocr->recognizeAndCacheIfNeeded(source, image.image)),
                  library::TextRecognitionOutcome::recognized);
        return source;
    }

    // What the grid shows for `query` once the engine's publications are applied.
    QStringList find(const QString& query, bool explicitTrigger) {
        std::optional<SearchExecutionSnapshot> latest;
        blockingWait(engine->executeSearch(query, assets, engine->corpusIndex().assetGeneration(), explicitTrigger,
                                           false, false, [&](SearchExecutionSnapshot s) { latest = std::move(s); }));
        SearchFilterSnapshot filter;
        filter.searchText = query;
        filter.dateCache = engine->corpusIndex().dateCache();
        const QSet<QString>& registry = engine->corpusIndex().currentRegistryIDs();
        filter.assetRegistryIDs = registry;
        if (latest) {
            filter.textSearchResults = latest->textSearchResults;
            filter.descriptionSearchResults = latest->descriptionSearchResults;
            for (const auto& asset : latest->semanticResults) filter.semanticResultIDs.append(asset.id());
            for (const auto& asset : latest->visualResults) filter.visualResultIDs.append(asset.id());
            filter.textSearchResultsQuery = latest->textSearchResultsQuery;
            filter.descriptionResultsQuery = latest->descriptionResultsQuery;
            filter.semanticResultsQuery = latest->semanticResultsQuery;
            filter.visualResultsQuery = latest->visualResultsQuery;
            filter.queryClassification = latest->queryClassification;
        }
        QList<SearchFilterAssetInput> inputs;
        for (const auto& asset : assets) inputs.append({asset.id(), std::nullopt});
        const auto outcome = filter.filterAndRank(inputs);
        EXPECT_FALSE(outcome.isAwaitingResults) << query.toStdString();
        return outcome.orderedAssetIDs;
    }

    // Runs queued main-thread work (warm-ups, notifications) until nothing is left.
    static void settle() {
        for (int round = 0; round < 200; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Records, recognises and hands every shot to the engine; the asset id of each by its name.
    QHash<QString, QString> index(const std::vector<Shot>& shots) {
        QHash<QString, QString> idOf;
        for (const Shot& shot : shots) {
            const library::ScreenshotSource source = record(shot);
            idOf.insert(shot.name, source.id());
            assets.append(source);
        }
        engine->syncAssets(assets);
        EXPECT_TRUE(glimmerdeck::test::waitUntil([this] { return !engine->assetSyncTask(); }));
        settle();
        return idOf;
    }

    FakeSearchProviders fakes;
    std::unique_ptr<SearchEngine> engine;
    library::ScreenshotSourceSet assets;
};

TEST_F(SearchEndToEndTest, RecognisedScreenshotsAreFoundByPhraseWordMisspellingDateAndNumber) {
    const std::vector<Shot> shots{
        {QStringLiteral("forecast"), {QStringLiteral("Quarterly revenue forecast"), QStringLiteral("Prepared for the board")}, day(2024, 1, 9)},
        {QStringLiteral("scattered"), {QStringLiteral("Revenue by region"), QStringLiteral("Quarterly targets and forecast notes")}, day(2024, 1, 10)},
        {QStringLiteral("bird"), {QStringLiteral("Flamingo sighting at the lake"), QStringLiteral("Weekend field notes")}, day(2024, 2, 2)},
        {QStringLiteral("order"), {QStringLiteral("Order number 20240305"), QStringLiteral("Shipped to the warehouse")}, day(2024, 2, 20)},
        {QStringLiteral("dated"), {QStringLiteral("Dentist appointment reminder"), QStringLiteral("Bring the insurance card")}, day(2024, 3, 5)},
        {QStringLiteral("menu"), {QStringLiteral("Lunch menu for Friday"), QStringLiteral("Soup salad and bread")}, day(2024, 3, 7)},
        {QStringLiteral("train"), {QStringLiteral("Train departures platform nine"), QStringLiteral("Delayed by ten minutes")}, day(2024, 3, 8)},
        {QStringLiteral("recipe"), {QStringLiteral("Pancake recipe with blueberries"), QStringLiteral("Whisk the eggs first")}, day(2024, 3, 9)},
        {QStringLiteral("chart"), {QStringLiteral("Website traffic chart"), QStringLiteral("Visitors per day")}, day(2024, 3, 11)},
        {QStringLiteral("garden"), {QStringLiteral("Garden planting schedule"), QStringLiteral("Tomatoes and basil")}, day(2024, 3, 12)},
        {QStringLiteral("flight"), {QStringLiteral("Boarding pass gate twelve"), QStringLiteral("Seat by the window")}, day(2024, 3, 14)},
        {QStringLiteral("budget"), {QStringLiteral("Household budget summary"), QStringLiteral("Groceries and utilities")}, day(2024, 3, 15)},
    };
    const QHash<QString, QString> idOf = index(shots);

    // A phrase: the screenshot holding it exactly comes before the one holding its words apart.
    const QStringList phrase = find(QStringLiteral("quarterly revenue forecast"), false);
    ASSERT_GE(phrase.size(), 2);
    EXPECT_EQ(phrase[0], idOf.value(QStringLiteral("forecast")));
    EXPECT_TRUE(phrase.contains(idOf.value(QStringLiteral("scattered"))));

    EXPECT_EQ(find(QStringLiteral("flamingo"), false), QStringList{idOf.value(QStringLiteral("bird"))});
    // A misspelt word has no indexed candidate: only the explicit search finds it, fuzzily.
    EXPECT_TRUE(find(QStringLiteral("flamingoe sightng"), false).isEmpty());
    EXPECT_EQ(find(QStringLiteral("flamingoe sightng"), true), QStringList{idOf.value(QStringLiteral("bird"))});

    EXPECT_EQ(find(QStringLiteral("march 5 2024"), false), QStringList{idOf.value(QStringLiteral("dated"))});
    // An eight-digit number is a day and an order number: the day's screenshot, then the text match.
    EXPECT_EQ(find(QStringLiteral("20240305"), false),
              (QStringList{idOf.value(QStringLiteral("dated")), idOf.value(QStringLiteral("order"))}));

    // The menu is recognised again with other text: its old words no longer find it, the new do.
    ASSERT_EQ(find(QStringLiteral("pancake"), false), QStringList{idOf.value(QStringLiteral("recipe"))});
    const library::ScreenshotSource menu = assets[5];
    ASSERT_EQ(menu.id(), idOf.value(QStringLiteral("menu")));
    ASSERT_EQ(find(QStringLiteral("soup salad"), false), QStringList{menu.id()});
    blockingWait(ocr->removeCachedText(menu.id()));
    const fixtures::TextImage renamed =
        fixtures::renderLines({QStringLiteral("Parking permit renewal"), QStringLiteral("Valid until December")},
                              {1200, 260});
    ASSERT_EQ(blockingWait(ocr->recognizeAndCacheIfNeeded(menu, renamed.image)),
              library::TextRecognitionOutcome::recognized);
    settle();
    EXPECT_TRUE(find(QStringLiteral("soup salad"), false).isEmpty());
    EXPECT_EQ(find(QStringLiteral("parking permit"), false), QStringList{menu.id()});
}

TEST_F(SearchEndToEndTest, AMisspeltWordFindsItsScreenshotOnlyWhenTheSearchIsSubmitted) {
    const std::vector<Shot> shots{
        {QStringLiteral("capture"), {QStringLiteral("Screenshot settings panel"), QStringLiteral("Save to the desktop")}, day(2024, 4, 1)},
        {QStringLiteral("bakery"), {QStringLiteral("Fresh bread every morning"), QStringLiteral("Open until noon")}, day(2024, 4, 2)},
        {QStringLiteral("train"), {QStringLiteral("Train departures platform nine"), QStringLiteral("Delayed by ten minutes")}, day(2024, 4, 3)},
        {QStringLiteral("garden"), {QStringLiteral("Garden planting schedule"), QStringLiteral("Tomatoes and basil")}, day(2024, 4, 4)},
    };
    const QHash<QString, QString> idOf = index(shots);
    ASSERT_EQ(find(QStringLiteral("screenshot"), false), QStringList{idOf.value(QStringLiteral("capture"))});
    ASSERT_EQ(find(QStringLiteral("bread"), false), QStringList{idOf.value(QStringLiteral("bakery"))});

    // Edits allowed: a third of the shorter word, one below three letters; a transposition costs two.
    struct Case {
        const char* query;
        const char* found; // by the submitted search; nullptr: not even then
    };
    const Case cases[] = {
        {"screesnhot", "capture"}, // two inner letters transposed
        {"screeshot", "capture"},  // one dropped
        {"screeoshot", "capture"}, // one replaced by its neighbour in the alphabet
        {"braed", nullptr},        // transposed in five letters: two edits where one is allowed
        {"bred", "bakery"},        // dropped from five letters: one edit
    };
    for (const Case& c : cases) {
        const QString query = QString::fromUtf8(c.query);
        EXPECT_TRUE(find(query, false).isEmpty()) << c.query;
        const QStringList expected = c.found ? QStringList{idOf.value(QString::fromUtf8(c.found))} : QStringList{};
        EXPECT_EQ(find(query, true), expected) << c.query;
    }
}

} // namespace
} // namespace glimmerdeck::search::test
