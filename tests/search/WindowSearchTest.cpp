// One window's search over the real engine: a request's stages land in it only while they are wanted
// and current, and a query with the window's choices gives the ranked ids with their status.
#include "core/AsyncKit.h"
#include "search/SearchEngineTestRig.h"
#include "search/WindowSearch.h"
#include "support/TestGate.h"

#include <memory>
#include <vector>

using namespace glimmerdeck;
using namespace glimmerdeck::search;
using namespace glimmerdeck::search::test;
using Stage = SearchExecutionSnapshot::PublicationStage;

namespace {

class WindowSearchTest : public SearchEngineTestRig {
protected:
    void SetUp() override {
        SearchEngineTestRig::SetUp();
        for (const auto& [name, text] : {std::pair{"invoice", "Invoice total due 42 EUR"},
                                         std::pair{"copy", "Invoice total due 42 EUR"},
                                         std::pair{"receipt", "Receipt for your order"},
                                         std::pair{"label", "Shipping label"}}) {
            const library::ScreenshotSource shot = file(QStringLiteral("/shots/%1.png").arg(QLatin1String(name)));
            providers.metadata->ocrTextByID.insert(shot.id(), QString::fromUtf8(text));
            assets.append(shot);
            ids.append(shot.id());
        }
        // The copy's pixels are the invoice's.
        providers.duplicateSignatures->signatureByID = {{ids[0], QStringLiteral("same pixels")},
                                                       {ids[1], QStringLiteral("same pixels")}};
        window = std::make_unique<WindowSearch>(*engine);
        window->attachLibrary(assets);
        ASSERT_TRUE(glimmerdeck::test::waitUntil(
            [this] { return engine->corpusIndex().duplicateSignatureByAssetID().size() == 2; }));
    }
    void TearDown() override {
        window.reset();
        SearchEngineTestRig::TearDown();
    }

    WindowSearch::Request request(const QString& query) const {
        return {query, window->currentAssets(), window->assetGeneration(), true, true, false};
    }
    // Starts a full request for `query`; the stages it applies are recorded in `applied`.
    QCoro::Task<> start(const QString& query, WindowSearch::Accepts accepts = [] { return true; }) {
        return window->execute(request(query), std::move(accepts),
                               [this](const SearchExecutionSnapshot& snapshot) {
                                   applied.push_back(snapshot.publicationStage);
                               });
    }
    library::ScreenshotSourceSet assets;
    QStringList ids; // invoice, copy, receipt, label
    std::unique_ptr<WindowSearch> window;
    std::vector<Stage> applied;
};

struct RankingCase {
    const char* name;
    const char* text;
    QList<int> hidden; // positions in `ids`
    bool showHidden;
    bool showDuplicates;
    QList<int> expected;
    qsizetype hiddenMatches;
    qsizetype collapsedDuplicates;
    bool awaiting;
};

class WindowSearchRankingTest : public WindowSearchTest, public ::testing::WithParamInterface<RankingCase> {};

TEST_P(WindowSearchRankingTest, AQueryWithTheWindowsChoicesGivesTheRankedIDsAndTheirStatus) {
    blockingWait(start(QStringLiteral("invoice")));
    ASSERT_EQ(applied, (std::vector<Stage>{Stage::fast, Stage::fast, Stage::semantic, Stage::complete}));
    ASSERT_EQ(window->textSearchResultsQuery(), QStringLiteral("invoice"));

    const RankingCase& c = GetParam();
    WindowSearchQuery query{QString::fromUtf8(c.text), {}, c.showHidden, c.showDuplicates, {}};
    for (const int position : c.hidden) query.hiddenAssetIds.insert(ids[position]);
    const SearchFilterSnapshot::FilterOutcome outcome = window->ranking(query).rank(ids);

    QStringList expected;
    for (const int position : c.expected) expected.append(ids[position]);
    EXPECT_EQ(outcome.orderedAssetIDs, expected);
    EXPECT_EQ(outcome.hiddenMatchCount, c.hiddenMatches);
    EXPECT_EQ(outcome.collapsedDuplicateCount, c.collapsedDuplicates);
    EXPECT_EQ(outcome.isAwaitingResults, c.awaiting);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, WindowSearchRankingTest,
    ::testing::Values(RankingCase{"DuplicatesFolded", "invoice", {}, false, false, {0}, 0, 1, false},
                      RankingCase{"DuplicatesShown", "invoice", {}, false, true, {0, 1}, 0, 1, false},
                      RankingCase{"MatchHidden", "invoice", {0}, false, false, {1}, 1, 0, false},
                      RankingCase{"HiddenShown", "invoice", {0}, true, false, {0}, 1, 1, false},
                      RankingCase{"HiddenWithoutMatch", "invoice", {3}, false, false, {0}, 0, 1, false},
                      RankingCase{"AnotherTextAwaitsItsResults", "receipt", {3}, false, false, {0, 1, 2}, 0, 0, true},
                      RankingCase{"BlankText", "", {2}, false, false, {0, 1, 3}, 1, 0, false}),
    [](const ::testing::TestParamInfo<RankingCase>& info) { return std::string(info.param.name); });

// The window's scope is ranked as a whole: shown as it is without a filter, ranked with one, and a
// ranking shown is recognised when the same input meets the same scope again.
TEST_F(WindowSearchTest, AScopeIsBrowsedRankedOrFoundUnchangedFromTheRankingShown) {
    blockingWait(start(QStringLiteral("invoice")));
    using Status = WindowSearchResult::Status;
    const auto query = [&](const QString& text, library::ViewMode mode = library::ViewMode::allScreenshots()) {
        return WindowSearchQuery{text, {}, false, false, {assets, std::move(mode), std::nullopt, QDateTime::currentDateTime()}};
    };
    const auto scopeIDsOf = [](const WindowSearchResult& result) {
        QStringList out;
        for (const auto& asset : result.scopeAssets) out.append(asset.id());
        return out;
    };

    const WindowSearchResult browsing = blockingWait(window->rank(query(QString())));
    EXPECT_EQ(browsing.status, Status::browsing);
    EXPECT_EQ(scopeIDsOf(browsing), ids);
    EXPECT_EQ(browsing.wave, nullptr);
    EXPECT_EQ(scopeIDsOf(blockingWait(window->rank(query(QString(), library::ViewMode::photosLibrary())))),
              QStringList()) << "no photo-library screenshot in the scope";

    const WindowSearchResult ranked = blockingWait(window->rank(query(QStringLiteral("invoice"))));
    EXPECT_EQ(ranked.status, Status::ranked);
    EXPECT_EQ(ranked.rankedIDs, QStringList{ids[0]});
    EXPECT_EQ(ranked.collapsedDuplicateCount, 1);
    ASSERT_NE(ranked.wave, nullptr);
    EXPECT_EQ(ranked.wave->scopeIDs, ids);
    EXPECT_EQ(blockingWait(window->rank(query(QStringLiteral("invoice")))).status, Status::ranked)
        << "nothing was shown yet";

    window->rememberShown(ranked);
    EXPECT_EQ(blockingWait(window->rank(query(QStringLiteral("invoice")))).status, Status::unchanged);
    WindowSearchQuery hiding = query(QStringLiteral("invoice"));
    hiding.hiddenAssetIds = {ids[3]};
    EXPECT_EQ(blockingWait(window->rank(hiding)).status, Status::ranked) << "another input";
    EXPECT_EQ(blockingWait(window->rank(query(QStringLiteral("receipt")))).status, Status::provisional)
        << "the receipt's stages have not run";

    window->forgetShown();
    EXPECT_EQ(window->shownWave(), nullptr);
    EXPECT_EQ(blockingWait(window->rank(query(QStringLiteral("invoice")))).status, Status::ranked);
}

// The ranking the window holds is compared with on the pool: an equal one comes back as that list.
TEST_F(WindowSearchTest, ARankingEqualToTheOneHeldComesBackAsThatList) {
    blockingWait(start(QStringLiteral("invoice")));
    const WindowSearchQuery invoice{QStringLiteral("invoice"), {}, false, false,
                                    {assets, library::ViewMode::allScreenshots(), std::nullopt, QDateTime::currentDateTime()}};
    const QStringList held{ids[0]};
    const WindowSearchResult same = blockingWait(window->rank(invoice, {}, held));
    EXPECT_TRUE(same.rankedIDs.isSharedWith(held));
    EXPECT_TRUE(same.heldIDs.isSharedWith(held));

    const QStringList other{ids[1]};
    const WindowSearchResult differing = blockingWait(window->rank(invoice, {}, other));
    EXPECT_EQ(differing.rankedIDs, QStringList{ids[0]});
    EXPECT_FALSE(differing.rankedIDs.isSharedWith(other));
    EXPECT_TRUE(differing.heldIDs.isSharedWith(other));
}

TEST_F(WindowSearchTest, StagesOfAnOlderAssetGenerationAreDropped) {
    providers.semantic->gate = std::make_shared<TestGate>();
    auto running = start(QStringLiteral("invoice"));
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return providers.semantic->gate->waiterCount() == 1; }));
    ASSERT_EQ(applied, (std::vector<Stage>{Stage::fast, Stage::fast})); // the texts, then the descriptions

    library::ScreenshotSourceSet fewer = assets;
    fewer.remove(assets[3]);
    followLibrary(fewer); // a new generation while the slow stages run
    providers.semantic->gate->open();
    blockingWait(std::move(running));

    EXPECT_EQ(applied, (std::vector<Stage>{Stage::fast, Stage::fast}));
    EXPECT_EQ(window->textSearchResultsQuery(), QStringLiteral("invoice"));
    EXPECT_TRUE(window->semanticResultsQuery().isEmpty());
    EXPECT_TRUE(window->visualResultsQuery().isEmpty());
}

TEST_F(WindowSearchTest, UnwantedPublicationsLeaveTheResultsAsTheyWere) {
    blockingWait(start(QStringLiteral("invoice")));
    const TextMatchMap before = window->textSearchResults();
    ASSERT_TRUE(before.contains(ids[0]));
    applied.clear();

    blockingWait(start(QStringLiteral("receipt"), [] { return false; }));

    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(window->textSearchResults(), before);
    EXPECT_EQ(window->textSearchResultsQuery(), QStringLiteral("invoice"));
    EXPECT_EQ(window->semanticResultsQuery(), QStringLiteral("invoice"));
}

} // namespace
