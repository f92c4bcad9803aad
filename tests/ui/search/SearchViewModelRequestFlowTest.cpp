/*
 * Follows search text from typing, submitting or an outside change through the pause before a
 * request, its fast and semantic stages, and the presented results. Most tests advance the clock
 * to end a pause and then settle, since the first starts a request and the second lets it finish.
 * A changed requestID() shows that a new request took over, and searchCompletions shows how many
 * times results or a clearing were reported. Where a request must be caught halfway, its semantic
 * stage is held at a gate that the test opens later. The remaining tests interrupt requests with
 * library changes, a pending corpus or a suspension.
 */
#include "ui/search/SearchViewModelRig.h"

#include "library/AppNotifications.h"

#include <QSignalSpy>

#include <algorithm>

namespace glimmerdeck::ui::test {
namespace {

using Execution = SearchRequestCoordinator::Execution;

// The three texts share no search word used in full here: invoice finds the first, and shipping or
// parcel the second. Removing the inbox one therefore changes the library without changing the
// result for invoice.
class SearchRequestFlowTest : public SearchViewModelTest {
protected:
    void SetUp() override {
        // The base fixture has to be ready before shot() is used to add screenshots.
        SearchViewModelTest::SetUp();
        invoice = shot(QStringLiteral("invoice"), QStringLiteral("Invoice total due 42 EUR\nPay by card"));
        shipping = shot(QStringLiteral("shipping"), QStringLiteral("Shipping address\nTrack your parcel"));
        inbox = shot(QStringLiteral("inbox"), QStringLiteral("Inbox zero\nNo new messages in your inbox"));
    }
    // Call this before the search is submitted, or the request may pass the stage first. The test
    // lets the request go on with semantic->gate->open().
    void holdSemanticStage() { semantic->gate = std::make_shared<glimmerdeck::test::TestGate>(); }
    // The request is in its semantic stage, its fast stages published.
    void waitForSemanticStage(int requests = 1) {
        // The count is a running total for the test and is compared for equality, so a second wait
        // in one test needs the next number.
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return semantic->requestCount == requests; }));
    }

    // These hold an empty asset until SetUp replaces them, which happens before a test body reads
    // them.
    library::ScreenshotSource invoice{library::CustomAsset()};
    library::ScreenshotSource shipping{library::CustomAsset()};
    library::ScreenshotSource inbox{library::CustomAsset()};
};

// What a step of typing leads to: how many requests ran so far and whether the current one is a full one.
struct TypingStep {
    // Counted from the step before, not from the typing: 119 ms followed by 1 ms checks the
    // moments 119 and 120.
    std::chrono::milliseconds advanceBy;
    // A running total of different request ids, so a step that starts nothing repeats the number
    // before it.
    int requests;
    // Checked only once a request has run; before that the value has no effect.
    bool full;
};
struct TypingCase {
    const char* name;
    const char* typed;
    std::vector<TypingStep> steps;
};

class SearchLiveTypingTest : public SearchRequestFlowTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(SearchLiveTypingTest, RunsTheFastAndTheFullRequestAfterTheirPauses) {
    attach();
    const QString typed = QString::fromUtf8(GetParam().typed);
    model->draftTextDidChange(typed);
    // Ids are collected because the current request alone cannot tell one request from a second
    // that replaced it.
    std::vector<QUuid> seen;
    std::chrono::milliseconds elapsed{0};
    for (const TypingStep& step : GetParam().steps) {
        advance(step.advanceBy);
        elapsed += step.advanceBy;
        // The pause ends first and the request then runs out, so the next step starts with nothing
        // in progress.
        settle();
        if (const auto id = requestID(); id && std::find(seen.begin(), seen.end(), *id) == seen.end())
            seen.push_back(*id);
        EXPECT_EQ(int(seen.size()), step.requests) << "at " << elapsed.count() << " ms";
        if (step.requests > 0) {
            EXPECT_EQ(runsSlowStages(), step.full) << "at " << elapsed.count() << " ms";
        }
        // The search text stays empty until the first request takes the draft over, and then holds
        // it as typed, outer spaces included. The draft has the text from the start.
        EXPECT_EQ(model->searchText(), step.requests > 0 ? typed : QString()) << "at " << elapsed.count() << " ms";
    }
    EXPECT_EQ(model->draftSearchText(), typed);
}

// Two characters get a fast request at 120 ms and a full one at 350 ms, and the steps stop 1 ms
// before and exactly on both: 119 + 1 = 120, then 120 + 229 + 1 = 350. One character runs nothing
// up to 1000 ms, where the last step ends.
INSTANTIATE_TEST_SUITE_P(
    Pauses, SearchLiveTypingTest,
    ::testing::Values(TypingCase{"OneCharacterRunsNothing",
                                 "i",
                                 {{120ms, 0, false}, {230ms, 0, false}, {650ms, 0, false}}},
                      TypingCase{"TwoCharactersRunFastThenFull",
                                 "in",
                                 {{119ms, 0, false}, {1ms, 1, false}, {229ms, 1, false}, {1ms, 2, true}}},
                      TypingCase{"TwoLettersWithinSpacesCount", " sh ", {{119ms, 0, false}, {1ms, 1, false}}}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

TEST_F(SearchRequestFlowTest, AnEditWithinThePauseStartsBothTimersAgain) {
    attach();
    model->draftTextDidChange(QStringLiteral("in"));
    advance(100ms);
    model->draftTextDidChange(QStringLiteral("inb"));
    // This is 219 ms after the first edit, whose own pause would have ended at 120 ms, so the
    // second edit must have replaced it.
    advance(119ms);
    EXPECT_FALSE(requestID());
    advance(1ms);
    settle();
    EXPECT_EQ(model->searchText(), QStringLiteral("inb"));
    // The request at 120 ms after the last edit is the fast one; the full one has its own, longer
    // pause.
    EXPECT_FALSE(runsSlowStages());
}

TEST_F(SearchRequestFlowTest, SubmitRunsTheFullRequestAtOnceAndPresentsItsResults) {
    attach();
    QSignalSpy presented(model.get(), &SearchViewModel::presentedQueryChanged);
    model->submitSearch(QStringLiteral("invoice"));
    // Read before anything settles: the request is already running when submitSearch() returns,
    // with no pause to wait for.
    EXPECT_TRUE(isRunning());
    EXPECT_TRUE(runsSlowStages());
    EXPECT_TRUE(model->isAwaitingResults());
    EXPECT_TRUE(model->hasActiveSubmittedSearch());
    settle();

    EXPECT_EQ(model->presentedQuery(), QStringLiteral("invoice"));
    EXPECT_EQ(model->requestCoordinator().lastExecutedQuery, QStringLiteral("invoice"));
    EXPECT_EQ(textMatchIDs(), QStringList{invoice.id()});
    EXPECT_EQ(model->search().textSearchResultsQuery(), QStringLiteral("invoice"));
    EXPECT_FALSE(model->isAwaitingResults());
    EXPECT_FALSE(model->hasActiveSubmittedSearch());
    EXPECT_GE(searchCompletions, 1);
    // The query is presented once for the request, although results arrive in more than one stage.
    EXPECT_EQ(presented.count(), 1);
    EXPECT_NE(std::find(launchTiming->phases.begin(), launchTiming->phases.end(), LaunchPhase::fastStagePublished),
              launchTiming->phases.end());
    EXPECT_NE(std::find(launchTiming->phases.begin(), launchTiming->phases.end(), LaunchPhase::semanticStagePublished),
              launchTiming->phases.end());

    // Deleting the whole text clears at once; deleting it again only resets the input.
    const int completions = searchCompletions;
    // No clock advance or settling follows, so the results, both queries and the completion count
    // must change within the call itself.
    model->draftTextDidChange(QString());
    EXPECT_TRUE(model->search().textSearchResults().isEmpty());
    EXPECT_TRUE(model->presentedQuery().isEmpty());
    EXPECT_TRUE(model->search().textSearchResultsQuery().isEmpty());
    EXPECT_EQ(searchCompletions, completions + 1);
    model->draftTextDidChange(QString());
    // With nothing left to clear, the second deletion reports no completion.
    EXPECT_EQ(searchCompletions, completions + 1);
}

TEST_F(SearchRequestFlowTest, SubmittingTheSameTextTwiceRunsTwoRequests) {
    attach();
    model->submitSearch(QStringLiteral("invoice"));
    // Read while the first request is current, to compare with the id after the second submit.
    // Unlike an outside change, a submit is not skipped because its text is already presented.
    const auto first = requestID();
    settle();
    model->submitSearch(QStringLiteral("invoice"));
    EXPECT_NE(requestID(), first);
    EXPECT_TRUE(isRunning());
    // Lets the second request finish before the fixture is taken down.
    settle();
}

TEST_F(SearchRequestFlowTest, AnOutsideChangeRunsAfter400MsButNeverForThePresentedText) {
    attach();
    model->submitSearch(QStringLiteral("invoice"));
    settle();
    const auto presented = requestID();
    const int completions = searchCompletions;

    model->setSearchText(QStringLiteral("shipping"));
    // The draft follows an outside change at once; only the request waits.
    EXPECT_EQ(model->draftSearchText(), QStringLiteral("shipping"));
    advance(399ms);
    // The change to shipping was 1 ms short of running. Advancing a further 400 ms passes its time
    // too, so an unchanged id shows both that it was dropped and that the presented text started
    // nothing.
    model->setSearchText(QStringLiteral("invoice")); // back to the presented text before the first ran
    advance(400ms);
    settle();
    EXPECT_EQ(requestID(), presented);
    EXPECT_EQ(searchCompletions, completions);

    model->setSearchText(QStringLiteral("shipping"));
    advance(399ms);
    EXPECT_EQ(requestID(), presented);
    advance(1ms);
    // The request starts at exactly 400 ms, and it is a full one.
    EXPECT_NE(requestID(), presented);
    EXPECT_TRUE(runsSlowStages());
    settle();
    EXPECT_EQ(model->presentedQuery(), QStringLiteral("shipping"));
    EXPECT_EQ(textMatchIDs(), QStringList{shipping.id()});
}

TEST_F(SearchRequestFlowTest, AnIndexImprovementRefreshesAfterASecondBehindTheRunningFullRequest) {
    attach();
    // Holding the stage keeps the full request running when the refresh falls due; otherwise there
    // would be nothing for it to wait behind.
    holdSemanticStage();
    model->submitSearch(QStringLiteral("invoice"));
    waitForSemanticStage();
    const auto full = requestID();

    notifications.post(library::AppNotification::searchIndexDidImprove);
    advance(999ms);
    EXPECT_FALSE(model->requestCoordinator().state.pendingAssetSyncRefreshQuery);
    advance(1ms);
    // At 1000 ms the refresh is due, but the full request is still running. The text is stored as
    // pending and the running request keeps its id, so its slow stages are not thrown away.
    EXPECT_EQ(model->requestCoordinator().state.pendingAssetSyncRefreshQuery, QStringLiteral("invoice"));
    EXPECT_EQ(requestID(), full);
    EXPECT_TRUE(isRunning());

    semantic->gate->open();
    // Finishing the full request starts the stored refresh. The id must also be present, since an
    // empty one would differ from full as well.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return requestID() && requestID() != full; }));
    EXPECT_FALSE(runsSlowStages()); // the refresh
    EXPECT_FALSE(model->requestCoordinator().state.pendingAssetSyncRefreshQuery);
    settle();
    EXPECT_EQ(model->presentedQuery(), QStringLiteral("invoice"));
    // The refresh does not run the slow stages, so the semantic stage was asked once, by the
    // submitted request.
    EXPECT_EQ(semantic->requestCount, 1);
}

TEST_F(SearchRequestFlowTest, TextRecognisedWhileASearchIsShownIsFoundBehindASecondsPause) {
    // Added before attach(), so it is in the library from the start, with a text that does not
    // match parcel.
    const library::ScreenshotSource receipt = shot(QStringLiteral("receipt"), QStringLiteral("Loading"));
    attach();
    model->submitSearch(QStringLiteral("parcel"));
    settle();
    EXPECT_EQ(textMatchIDs(), QStringList{shipping.id()});

    // Two texts arrive half a second apart: one refresh, a second after the last.
    blockingWait(texts->writeText(QStringLiteral("Your parcel is on its way"), receipt.id()));
    // Sent after the new text has been written, so the refresh it leads to can find it.
    notifications.post(library::AppNotification::ocrTextDidChange,
                       {{library::AppNotificationKey::assetIds, QStringList{receipt.id()}}});
    advance(500ms);
    // This restarts the pause. Counted from the first notice the refresh would come 500 ms from
    // here; the checks below expect it at 1000 ms, which is 1500 ms after the first.
    notifications.post(library::AppNotification::ocrTextDidChange,
                       {{library::AppNotificationKey::assetIds, QStringList{inbox.id()}}});
    const auto shown = requestID();
    advance(999ms);
    EXPECT_EQ(requestID(), shown);
    advance(1ms);
    EXPECT_NE(requestID(), shown);
    settle();
    // Both texts contain parcel now; before the refresh shipping was the single match.
    EXPECT_EQ(textMatchIDs(), (QStringList{receipt.id(), shipping.id()}));
}

TEST_F(SearchRequestFlowTest, AnIndexImprovementOrARecognisedTextWithoutSearchTextRunsNothing) {
    attach();
    notifications.post(library::AppNotification::searchIndexDidImprove);
    notifications.post(library::AppNotification::ocrTextDidChange);
    // Twice the one-second pause after which a refresh would run.
    advance(2s);
    EXPECT_FALSE(requestID());
}

struct SpinnerCase {
    const char* name;
    bool slow; // the semantic stage is held until the spinner time has passed
};
// One body serves both cases, so the checks after the branch hold whether or not the spinner
// appeared.
class SearchSpinnerTest : public SearchRequestFlowTest, public ::testing::WithParamInterface<SpinnerCase> {};

TEST_P(SearchSpinnerTest, ShowsOnlyForARequestStillRunningAfter150Ms) {
    attach();
    // Gives the semantic stage a result, which must arrive in the slow and the quick case alike.
    semantic->hits = {invoice};
    if (GetParam().slow) holdSemanticStage();
    QSignalSpy spinner(model.get(), &SearchViewModel::isSearchSpinnerVisibleChanged);
    QSignalSpy refining(model.get(), &SearchViewModel::isRefiningVisualResultsChanged);
    model->submitSearch(QStringLiteral("invoice"));
    if (GetParam().slow) {
        waitForSemanticStage();
        // 149 ms and then 1 ms place the checks on either side of the 150 ms limit while the
        // request is held.
        advance(149ms);
        EXPECT_FALSE(model->isSearchSpinnerVisible());
        advance(1ms);
        EXPECT_TRUE(model->isSearchSpinnerVisible());
        EXPECT_TRUE(model->isAwaitingResults());
        semantic->gate->open();
        settle();
        // Two changes: shown at 150 ms and hidden when the request ended.
        EXPECT_EQ(spinner.count(), 2);
    } else {
        settle();
        // The request is finished before the delay has passed, so reaching 150 ms must not bring
        // up a spinner for it.
        advance(150ms);
        EXPECT_EQ(spinner.count(), 0);
    }
    EXPECT_FALSE(model->isSearchSpinnerVisible());
    // The semantic stage turns the refining indication on, the visual stage's completion off again.
    EXPECT_EQ(refining.count(), 2);
    EXPECT_FALSE(model->isRefiningVisualResults());
    EXPECT_EQ(idsOf(model->search().semanticResults()), QStringList{invoice.id()});
}

INSTANTIATE_TEST_SUITE_P(Requests, SearchSpinnerTest,
                         ::testing::Values(SpinnerCase{"Slow", true}, SpinnerCase{"Quick", false}),
                         [](const ::testing::TestParamInfo<SpinnerCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SearchRequestFlowTest, ARequestOvertakenByANewAssetGenerationIsDropped) {
    attach();
    semantic->hits = {invoice};
    holdSemanticStage();
    QSignalSpy spinner(model.get(), &SearchViewModel::isSearchSpinnerVisibleChanged);
    model->submitSearch(QStringLiteral("invoice"));
    waitForSemanticStage();
    EXPECT_EQ(model->search().textSearchResultsQuery(), QStringLiteral("invoice")); // published while still current
    // The number marks the library state the request started under; the change below has to raise
    // it by exactly one.
    const std::uint64_t generation = engine->corpusIndex().assetGeneration();

    library::ScreenshotSourceSet fewer = assets;
    // The removed screenshot does not match invoice, so the request is dropped because the library
    // changed and not because its result did.
    fewer.remove(inbox);
    model->updateLibraryAssets(fewer);
    // The engine finds the change off the main thread.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return !engine->assetSyncTask(); }));
    ASSERT_EQ(engine->corpusIndex().assetGeneration(), generation + 1);
    // Past the 150 ms of the spinner with the request still held, yet none appears, because the
    // request is already out of date.
    advance(200ms);
    semantic->gate->open();
    settle();

    EXPECT_EQ(spinner.count(), 0);
    EXPECT_TRUE(model->presentedQuery().isEmpty());
    EXPECT_TRUE(model->requestCoordinator().lastExecutedQuery.isEmpty());
    EXPECT_TRUE(model->search().semanticResultsQuery().isEmpty());
    EXPECT_TRUE(model->search().semanticResults().isEmpty());
    EXPECT_EQ(searchCompletions, 0);
    // A dropped request is still marked complete. Left active, it would look like a search in
    // progress and a later refresh would have to wait behind it.
    EXPECT_EQ(model->requestCoordinator().state.execution.kind, Execution::Kind::complete);

    // The library change refreshes the text a second after it.
    const auto dropped = requestID();
    // With the 200 ms above this makes the full second after the library change, when the refresh
    // is due.
    advance(800ms);
    EXPECT_NE(requestID(), dropped);
    settle();
    EXPECT_EQ(model->presentedQuery(), QStringLiteral("invoice"));
    // The dropped request reported nothing, so this one completion belongs to the refresh.
    EXPECT_EQ(searchCompletions, 1);
}

TEST_F(SearchRequestFlowTest, NothingRunsWhileTheCorpusIsPending) {
    QSignalSpy pending(model.get(), &SearchViewModel::isCorpusPendingChanged);
    model->setIsCorpusPending(true);
    // Setting the same value again must not send the signal.
    model->setIsCorpusPending(true);
    EXPECT_EQ(pending.count(), 1);

    model->submitSearch(QStringLiteral("invoice"));
    // The text is taken over although no request can start, so it is there to run once the library
    // is attached.
    EXPECT_EQ(model->searchText(), QStringLiteral("invoice"));
    EXPECT_FALSE(requestID());
    EXPECT_TRUE(model->hasActiveSubmittedSearch());
    model->draftTextDidChange(QStringLiteral("shipping"));
    // Longer than both typing pauses of 120 and 350 ms: the draft becomes the search text, but
    // still without a request.
    advance(1s);
    EXPECT_EQ(model->searchText(), QStringLiteral("shipping"));
    EXPECT_FALSE(requestID());
    // The submitted search still counts as active although its text has since been edited.
    EXPECT_TRUE(model->hasActiveSubmittedSearch());

    model->setIsCorpusPending(false);
    EXPECT_EQ(pending.count(), 2);
    // Attaching is what starts the waiting search; clearing the pending value alone does not give
    // the request checked for below.
    model->attachLibraryAssets(assets);
    EXPECT_FALSE(requestID()); // on the next turn
    turns();
    EXPECT_TRUE(requestID());
    EXPECT_TRUE(runsSlowStages());
    settle();
    EXPECT_EQ(model->presentedQuery(), QStringLiteral("shipping"));
    EXPECT_EQ(textMatchIDs(), QStringList{shipping.id()});
    // One completion, for the latest text: invoice was replaced before it could run.
    EXPECT_EQ(searchCompletions, 1);
}

TEST_F(SearchRequestFlowTest, AnEmptyLibraryClearsWithoutAskingTheEngine) {
    model->attachLibraryAssets(library::ScreenshotSourceSet());
    model->submitSearch(QStringLiteral("invoice"));
    // Nothing is settled in this test, so the clearing and its completion must happen within
    // submitSearch().
    EXPECT_FALSE(isRunning());
    EXPECT_EQ(searchCompletions, 1);
    EXPECT_TRUE(model->search().textSearchResultsQuery().isEmpty());
    // The execution is idle and not complete, since no request was prepared.
    EXPECT_EQ(model->requestCoordinator().state.execution, Execution{});
}

TEST_F(SearchRequestFlowTest, ADraftSurvivesSuspendingAndBindingAgain) {
    attach();
    model->draftTextDidChange(QStringLiteral("invo"));
    // Within the 120 ms pause, so the text exists only as a draft when the search is suspended.
    advance(50ms);
    model->suspendSearch();
    EXPECT_EQ(model->requestCoordinator().state.sceneResumeQuery, QStringLiteral("invo"));
    // Long enough for both typing pauses, which shows that suspending stopped them and that the
    // draft did not run later.
    advance(1s);
    EXPECT_FALSE(requestID());
    EXPECT_TRUE(model->searchText().isEmpty());

    // Taking the query also removes it, so the same text cannot be resumed twice.
    const std::optional<QString> resume = model->takeSceneResumeQuery();
    EXPECT_EQ(resume, QStringLiteral("invo"));
    EXPECT_FALSE(model->requestCoordinator().state.sceneResumeQuery);
    model->submitSearch(*resume);
    settle();
    EXPECT_EQ(model->presentedQuery(), QStringLiteral("invo"));
    // The unfinished word is enough: invo finds the text that starts with Invoice.
    EXPECT_EQ(textMatchIDs(), QStringList{invoice.id()});

    // Nothing pending: nothing to resume, and the results stay.
    model->suspendSearch();
    // The search had completed, so there is no unfinished text to store.
    EXPECT_FALSE(model->requestCoordinator().state.sceneResumeQuery);
    EXPECT_EQ(textMatchIDs(), QStringList{invoice.id()});
}

TEST_F(SearchRequestFlowTest, SuspendingARunningRequestResumesItsText) {
    attach();
    holdSemanticStage();
    model->submitSearch(QStringLiteral("invoice"));
    waitForSemanticStage();
    // Brings the spinner up first, so that the check after suspending can show it being taken
    // down.
    advance(150ms);
    EXPECT_TRUE(model->isSearchSpinnerVisible());
    model->suspendSearch();
    EXPECT_EQ(model->requestCoordinator().state.sceneResumeQuery, QStringLiteral("invoice"));
    EXPECT_FALSE(model->isSearchSpinnerVisible());
    EXPECT_EQ(model->requestCoordinator().state.execution, Execution{});
    const int completions = searchCompletions;
    // The held work is released after the suspension, so its late results reach a model that no
    // longer waits for them.
    semantic->gate->open();
    settle();
    // The suspended request never completes as presented.
    EXPECT_TRUE(model->requestCoordinator().lastExecutedQuery.isEmpty());
    EXPECT_EQ(searchCompletions, completions);
    // A resume query already stored wins over a later choice.
    model->draftTextDidChange(QStringLiteral("shipping"));
    // The stored invoice has not been taken with takeSceneResumeQuery(), so this suspension leaves
    // it in place and shipping is not stored.
    model->suspendSearch();
    EXPECT_EQ(model->requestCoordinator().state.sceneResumeQuery, QStringLiteral("invoice"));
}

} // namespace
} // namespace glimmerdeck::ui::test
