/*
 * Runs the service's text search over an in-memory library and checks which screenshots come back,
 * in what order and with which fields. A test puts assets and their texts into the rig's library,
 * mostly through the fixture's add helper, then calls the blocking search helper and compares the
 * records or catches the error. Scores are compared as exact numbers, so a change in ranking
 * weights shows up here. The two tests at the end look at parallel evaluation through the
 * library's counters, and the very last one also decides by hand in which order evaluations
 * finish.
 */
#include "assistant/ScreenshotError.h"
#include "core/AsyncKit.h"
#include "support/EventLoopWait.h"
#include "support/TestGate.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace glimmerdeck::assistant {
namespace {

using test::fileShot;
using test::photoShot;
using test::utc;

// GoogleTest builds a new fixture object for each test, so assets, texts and call counters do not
// carry over from one test to the next.
class ScreenshotServiceTextSearchTest : public testing::Test {
protected:
    // TearDown runs before the fixture's members are destroyed, so work still in the background
    // can end while the rig it may use is alive.
    void TearDown() override { glimmerdeck::test::drainBackgroundWork(); }

    // A file screenshot with its texts, dated on its record unless told otherwise.
    library::ScreenshotSource add(const QString& name, std::optional<QString> ocr, std::optional<QString> description,
                                  bool dated = true) {
        // Without a date on the record, the service has to find one elsewhere or fail. The default
        // date is the one that appears in results as 2025-03-07T14:05:09Z.
        const auto shot = fileShot(QStringLiteral("/shots/") + name, dated ? std::optional(utc(2025, 3, 7, 14, 5, 9))
                                                                         : std::nullopt);
        rig.library->assets.append(shot);
        // The key has to be the id of the asset appended above, since that is what ties the texts
        // to it. Both texts are moved in and must not be read afterwards.
        rig.library->texts.insert(shot.id(), library::SearchResult{shot, std::move(ocr), std::move(description), {}, 1, 0});
        return shot;
    }
    // Waits for the search to end, so an exception from the search comes out of this call; the
    // test for undated results relies on that.
    QList<ScreenshotService::SearchResult> textSearch(const QString& query, int limit = 10,
                                                      const QString& mode = QStringLiteral("all_terms"),
                                                      bool includeOCR = false, ScreenshotSearchFilters filters = {}) {
        return blockingWait(rig.service->textSearch(query, limit, mode, includeOCR, std::move(filters)));
    }
    // Keeps the order of the results, so comparing the names checks the ranking as well as the
    // selection.
    static QStringList filenames(const QList<ScreenshotService::SearchResult>& results) {
        QStringList names;
        for (const auto& result : results) names.append(result.filename);
        return names;
    }

    test::ServiceRig rig;
};

TEST_F(ScreenshotServiceTextSearchTest, RecordsCarryTheMatchAndTheVerifiedDate) {
    add(QStringLiteral("a.png"), QStringLiteral("say hello,\n  world! and more"), QStringLiteral("  a greeting \n"));
    const QList<ScreenshotService::SearchResult> results = textSearch(QStringLiteral("Hello,   World"));
    ASSERT_EQ(results.size(), 1);
    const ScreenshotService::SearchResult& result = results[0];
    EXPECT_EQ(result.filename, QStringLiteral("a.png"));
    EXPECT_EQ(result.assetId, QStringLiteral("/shots/a.png"));
    EXPECT_EQ(result.sourceKind, QStringLiteral("folder"));
    // Query and text differ in case, spacing and a line break, yet they count as the same phrase.
    // 365 is the score for a phrase found in the OCR text.
    EXPECT_DOUBLE_EQ(result.score, 365);
    EXPECT_EQ(result.createdAt, QStringLiteral("2025-03-07T14:05:09Z"));
    // The description comes back without its outer white space.
    EXPECT_EQ(result.description, QStringLiteral("a greeting"));
    EXPECT_EQ(result.appName, std::nullopt);
    EXPECT_EQ(result.instructions, QStringLiteral("Use the 'screenshot_open' tool to open a screenshot in the Glimmerdeck app."));
    // Without include-OCR the text is not returned, yet it matched and is quoted.
    EXPECT_EQ(result.ocrText, std::nullopt);
    EXPECT_EQ(result.matchSource, QStringLiteral("ocr"));
    // The snippet turns the line break and the two spaces after it into one space, so it reads as
    // a single line.
    EXPECT_EQ(result.matchSnippet, QStringLiteral("say hello, world! and more"));
    // Terms are reported in lower case and without punctuation: "Hello," gives "hello".
    EXPECT_EQ(result.matchedTerms, (QStringList{QStringLiteral("hello"), QStringLiteral("world")}));

    const auto withOCR = textSearch(QStringLiteral("hello, world"), 10, QStringLiteral("phrase"), true);
    ASSERT_EQ(withOCR.size(), 1);
    // Unlike the snippet, the returned OCR text is the stored text unchanged, line break and
    // double space included.
    EXPECT_EQ(withOCR[0].ocrText, QStringLiteral("say hello,\n  world! and more"));
}

TEST_F(ScreenshotServiceTextSearchTest, TheVerifiedDateComesFromTheTableWhenTheRecordHasNone) {
    const auto shot = add(QStringLiteral("b.png"), QStringLiteral("invoice"), std::nullopt, false);
    // The table is keyed by asset id. Its date differs from the helper's default, so the value
    // expected below can only come from here.
    rig.tableDates({{shot.id(), utc(2024, 5, 1, 9, 30)}});
    const auto results = textSearch(QStringLiteral("invoice"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].createdAt, QStringLiteral("2024-05-01T09:30:00Z"));
    // A description that was never stored stays absent and does not become an empty string.
    EXPECT_EQ(results[0].description, std::nullopt);
}

TEST_F(ScreenshotServiceTextSearchTest, AnUndatedResultFailsTheCallButAnUndatedMissDoesNot) {
    add(QStringLiteral("dated.png"), QStringLiteral("invoice"), std::nullopt);
    add(QStringLiteral("undated.png"), QStringLiteral("nothing here"), std::nullopt, false);
    // The undated screenshot does not match "invoice", so its missing date is not held against the
    // call.
    EXPECT_EQ(textSearch(QStringLiteral("invoice")).size(), 1);

    // Now an undated screenshot matches as well. The dated match is still there, but the call must
    // fail rather than return a shortened list.
    add(QStringLiteral("undated2.png"), QStringLiteral("invoice too"), std::nullopt, false);
    try {
        textSearch(QStringLiteral("invoice"));
        // FAIL ends the test here, so a search that returns normally cannot pass unnoticed.
        FAIL() << "an undated result was returned";
    } catch (const ScreenshotError& error) {
        EXPECT_EQ(error.code(), ScreenshotError::Code::captureDateUnavailable);
        EXPECT_EQ(error.description(), QStringLiteral("Screenshot capture date unavailable"));
    }
}

TEST_F(ScreenshotServiceTextSearchTest, NothingToSearchFor) {
    // The stored text equals the query, so an empty answer shows that the stop words were dropped
    // and not that the library had no match.
    add(QStringLiteral("a.png"), QStringLiteral("the and"), std::nullopt);
    EXPECT_TRUE(textSearch(QStringLiteral("the and"), 10, QStringLiteral("any_term")).isEmpty());
    EXPECT_TRUE(textSearch(QStringLiteral(" \n\t ")).isEmpty());
    // A limit of zero, like the blank query before it, is answered without reading the library, as
    // the counter below confirms.
    EXPECT_TRUE(textSearch(QStringLiteral("and"), 0).isEmpty());
    EXPECT_EQ(rig.library->allSourcesCalls, 1); // only the stop-word query read the library
}

TEST_F(ScreenshotServiceTextSearchTest, FiltersApplyAndFileNamesMatch) {
    add(QStringLiteral("Invoice March.png"), std::nullopt, std::nullopt);
    const auto other = add(QStringLiteral("invoice-march-2.png"), std::nullopt, std::nullopt);
    ScreenshotSearchFilters filters;
    // The exclusion goes by asset id, so only this screenshot drops out although its name holds
    // the same two words.
    filters.excludedAssetIDs = {other.id()};
    const auto results = textSearch(QStringLiteral("invoice march"), 10, QStringLiteral("any_term"), false, filters);
    EXPECT_EQ(filenames(results), QStringList{QStringLiteral("Invoice March.png")});
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].matchSource, QStringLiteral("filename"));
    // A phrase in the file name scores 335, below the 355 for a summary and the 365 for OCR text.
    EXPECT_DOUBLE_EQ(results[0].score, 335);
    // The exclusion is still set, so both conditions apply. The remaining match is a folder
    // screenshot and fails the source condition.
    filters.sourceKind = QStringLiteral("photos");
    EXPECT_TRUE(textSearch(QStringLiteral("invoice"), 10, QStringLiteral("any_term"), false, filters).isEmpty());
}

// A Photos item kept as a file is found by its file's name, and shown by it.
TEST_F(ScreenshotServiceTextSearchTest, APhotosItemKeptAsAFileIsFoundAndShownByItsFileName) {
    const auto photo = photoShot(QStringLiteral("5D1C"), utc(2025, 3, 7, 14, 5, 9), QStringLiteral("2025/Quarterly budget.png"));
    rig.library->assets.append(photo);
    // The OCR text shares no word with the query, so the match has to come from the file name.
    rig.library->texts.insert(photo.id(), library::SearchResult{photo, QStringLiteral("totals"), std::nullopt, {}, 1, 0});
    const auto results = textSearch(QStringLiteral("quarterly budget"));
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].filename, QStringLiteral("Quarterly budget.png"));
    EXPECT_EQ(results[0].matchSource, QStringLiteral("filename"));
    // The id keeps its Photos form even though the shown name is the last part of the file's path.
    EXPECT_EQ(results[0].assetId, QStringLiteral("photos://5D1C"));
    EXPECT_EQ(results[0].sourceKind, QStringLiteral("photos"));
}

// A large library goes out in runs of screenshots; library order still breaks every tie.
TEST_F(ScreenshotServiceTextSearchTest, RunsOfALargeLibraryKeepLibraryOrderForTies) {
    for (int i = 0; i < 300; ++i) {
        // Two screenshots hold the words side by side in query order; the others hold both words
        // apart. With a limit of 5 that gives 123 and 250 first, then 0, 1 and 2 from the large
        // tie.
        const bool better = i == 123 || i == 250;
        add(QStringLiteral("shot-%1.png").arg(i, 3, 10, QLatin1Char('0')),
            better ? QStringLiteral("invoice march") : QStringLiteral("march and invoice"), std::nullopt);
    }
    EXPECT_EQ(filenames(textSearch(QStringLiteral("invoice march"), 5)),
              (QStringList{QStringLiteral("shot-123.png"), QStringLiteral("shot-250.png"), QStringLiteral("shot-000.png"),
                           QStringLiteral("shot-001.png"), QStringLiteral("shot-002.png")}));
    // Each screenshot is evaluated once, although only five are returned: the better one at 250
    // would be missed by stopping early.
    EXPECT_EQ(rig.library->makeSearchResultCalls, 300);
    EXPECT_LE(rig.library->maxSearchResultsInFlight, 8);
}

// Twenty matching screenshots whose evaluations finish in a shuffled order: the five best by tier,
// score and library order come back, and never more than eight evaluations are in flight.
TEST_F(ScreenshotServiceTextSearchTest, TopFiveOfTwentyWhateverOrderEvaluationsFinishIn) {
    std::map<QString, int> indexById;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("shot-%1.png").arg(i, 2, 10, QLatin1Char('0'));
        std::optional<QString> ocr = QStringLiteral("march then the invoice"); // every term: 265
        std::optional<QString> description;
        if (i == 7 || i == 13) ocr = QStringLiteral("the invoice march"); // phrase in the OCR text: 365
        // These keep the weaker OCR text as well, so their rank must come from the better of the
        // two matches.
        if (i == 2 || i == 9 || i == 18) description = QStringLiteral("invoice march"); // phrase in the summary: 355
        indexById[add(name, ocr, description).id()] = i;
    }
    std::map<int, std::shared_ptr<glimmerdeck::test::TestGate>> gates;
    for (int i = 0; i < 20; ++i) gates[i] = std::make_shared<glimmerdeck::test::TestGate>();
    // The hook holds the two maps by reference, so they must outlive the search. An unknown id
    // makes at() throw instead of adding an empty gate.
    rig.library->beforeSearchResult = [&](QString assetId) { return gates.at(indexById.at(assetId))->pass(); };

    // The task is kept and not waited for yet: no gate is open, so blocking here would never end.
    auto running = rig.service->textSearch(QStringLiteral("invoice march"), 5, QStringLiteral("all_terms"), false, {});
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 shuffle(7);
    std::set<int> opened;
    while (opened.size() < gates.size()) {
        std::vector<int> waiting;
        // Waits until the free place has been refilled before another gate opens. With 12 of 20
        // opened, 8 must be waiting; with 13 opened only 7 are left, so 7 are expected. The list
        // is cleared first because the condition is tried repeatedly.
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] {
            waiting.clear();
            for (const auto& [index, gate] : gates) {
                if (!opened.count(index) && gate->waiterCount() > 0) waiting.push_back(index);
            }
            const std::size_t left = gates.size() - opened.size();
            return waiting.size() == std::min<std::size_t>(8, left);
        })) << "opened " << opened.size();
        // The list cannot be empty here: the loop runs only while gates are left, and the wait
        // demanded at least one waiter.
        const int next = waiting[shuffle() % waiting.size()];
        opened.insert(next);
        gates.at(next)->open();
    }
    const QList<ScreenshotService::SearchResult> results = blockingWait(std::move(running));
    EXPECT_EQ(filenames(results), (QStringList{QStringLiteral("shot-07.png"), QStringLiteral("shot-13.png"),
                                               QStringLiteral("shot-02.png"), QStringLiteral("shot-09.png"),
                                               QStringLiteral("shot-18.png")}));
    ASSERT_EQ(results.size(), 5);
    EXPECT_DOUBLE_EQ(results[0].score, 365);
    EXPECT_DOUBLE_EQ(results[2].score, 355);
    EXPECT_EQ(results[2].matchSource, QStringLiteral("summary"));
    EXPECT_LE(rig.library->maxSearchResultsInFlight, 8);
}

} // namespace
} // namespace glimmerdeck::assistant
