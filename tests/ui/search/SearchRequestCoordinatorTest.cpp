/*
 * Puts a coordinator into a given execution, runs one operation and compares the execution it ends
 * in, along with the id and slow-stage flag reported from it. Further tests look at a new
 * coordinator and at a reset, which drops the work in hand but leaves the presentation and the
 * corpus state alone. The last test fixes the number and the two properties of the request kinds.
 * State is written directly instead of being reached through earlier calls, so a failure points at
 * one operation.
 */
#include "ui/search/SearchRequestCoordinator.h"

#include "core/CancellationToken.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

namespace glimmerdeck::ui::test {
namespace {

using Execution = SearchRequestCoordinator::Execution;
using Kind = Execution::Kind;
using Request = SearchRequestCoordinator::Request;

// The two requests differ in id and in the slow-stage flag, so keeping the wrong one shows up in
// both. The ids are new on each run; expectations therefore refer to these objects and not to
// literal ids.
const Request older{QUuid::createUuid(), false};
const Request newer{QUuid::createUuid(), true};

struct TransitionCase {
    // Becomes part of the test's name, so it must be unique in the table and free of spaces and
    // punctuation.
    const char* name;
    Execution from;
    // A std::function lets lambdas of different types share one table.
    std::function<void(SearchRequestCoordinator&)> operation;
    Execution to;
};

class SearchRequestCoordinatorTransitionTest : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(SearchRequestCoordinatorTransitionTest, MovesTheExecutionAsTheTableSays) {
    SearchRequestCoordinator coordinator;
    // Starting from the row's state directly makes a row independent of the other transitions.
    coordinator.state.execution = GetParam().from;
    GetParam().operation(coordinator);
    EXPECT_EQ(coordinator.state.execution, GetParam().to);
    // An idle execution holds no request, so the expected id is empty; in the check below the flag
    // is then false without a request being read.
    const std::optional<QUuid> id = GetParam().to.request ? std::optional(GetParam().to.request->id) : std::nullopt;
    EXPECT_EQ(coordinator.currentRequestID(), id);
    EXPECT_EQ(coordinator.currentRequestRunsSlowStages(),
              GetParam().to.request && GetParam().to.request->runsSlowStages);
}

const auto prepareNewer = [](SearchRequestCoordinator& c) { c.prepareRequest(newer.id, newer.runsSlowStages); };
const auto markActive = [](SearchRequestCoordinator& c) { c.markActive(); };
const auto markComplete = [](SearchRequestCoordinator& c) { c.markComplete(); };
const auto reset = [](SearchRequestCoordinator& c) { c.reset(); };

// Preparing replaces the request but does not end activity: from active with older, preparing
// newer gives active with newer, so its id is the current one straight away. From idle, prepared
// or complete it gives prepared. Marking active or complete changes the kind and keeps the
// request, and does nothing when idle, as there is no request to mark.
INSTANTIATE_TEST_SUITE_P(
    Transitions, SearchRequestCoordinatorTransitionTest,
    ::testing::Values(
        TransitionCase{"PrepareWhileActiveStaysActive", {Kind::active, older}, prepareNewer, {Kind::active, newer}},
        TransitionCase{"PrepareFromIdle", {}, prepareNewer, {Kind::prepared, newer}},
        TransitionCase{"PrepareWhilePrepared", {Kind::prepared, older}, prepareNewer, {Kind::prepared, newer}},
        TransitionCase{"PrepareAfterComplete", {Kind::complete, older}, prepareNewer, {Kind::prepared, newer}},
        TransitionCase{"ActiveFromPrepared", {Kind::prepared, older}, markActive, {Kind::active, older}},
        TransitionCase{"ActiveFromComplete", {Kind::complete, older}, markActive, {Kind::active, older}},
        TransitionCase{"ActiveWhileIdle", {}, markActive, {}},
        TransitionCase{"CompleteFromActive", {Kind::active, older}, markComplete, {Kind::complete, older}},
        TransitionCase{"CompleteFromPrepared", {Kind::prepared, older}, markComplete, {Kind::complete, older}},
        TransitionCase{"CompleteWhileIdle", {}, markComplete, {}},
        TransitionCase{"ResetFromActive", {Kind::active, newer}, reset, {}}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

// These are the same values a reset has to return to, except for the presentation and the corpus,
// which it keeps.
TEST(SearchRequestCoordinatorTest, StartsAtRest) {
    const SearchRequestCoordinator coordinator;
    EXPECT_EQ(coordinator.state.execution, Execution{});
    EXPECT_EQ(coordinator.state.presentation, SearchRequestCoordinator::Presentation{});
    EXPECT_EQ(coordinator.state.input, SearchRequestCoordinator::InputFlow::submitted);
    EXPECT_EQ(coordinator.state.corpus, SearchRequestCoordinator::Corpus::ready);
    EXPECT_FALSE(coordinator.state.pendingAssetSyncRefreshQuery);
    EXPECT_FALSE(coordinator.state.sceneResumeQuery);
    EXPECT_TRUE(coordinator.lastExecutedQuery.isEmpty());
    EXPECT_FALSE(coordinator.currentRequestID());
}

TEST(SearchRequestCoordinatorTest, ResetCancelsEveryTaskAndKeepsPresentationAndCorpus) {
    SearchRequestCoordinator coordinator;
    // Pointers to the members let one loop fill and later check the coordinator's own handles. A
    // new task member belongs in this list, or its cancellation goes unchecked.
    std::vector<std::shared_ptr<TaskHandle>*> slots{
        &coordinator.searchTask,           &coordinator.debouncedSearchTask, &coordinator.spinnerDelayTask,
        &coordinator.liveTypingSearchTask, &coordinator.liveTypingSettleTask, &coordinator.coalescedUpdateTask,
        &coordinator.assetSyncFlushTask};
    std::vector<std::shared_ptr<TaskHandle>> started;
    for (std::shared_ptr<TaskHandle>* slot : slots) {
        *slot = TaskHandle::start([](CancellationToken) -> QCoro::Task<> { co_return; });
        // A second owner keeps the handle alive after the coordinator lets go, so its cancellation
        // can still be read.
        started.push_back(*slot);
    }
    // From here each field gets a value other than its resting one; otherwise a field that reset()
    // cleared could not be told from one it kept.
    coordinator.state.execution = {Kind::active, older};
    coordinator.state.presentation = {SearchRequestCoordinator::Presentation::Kind::visualRefinement,
                                      SearchRequestCoordinator::Spinner::visible};
    coordinator.state.input = SearchRequestCoordinator::InputFlow::liveTyping;
    coordinator.state.corpus = SearchRequestCoordinator::Corpus::pending;
    coordinator.state.pendingAssetSyncRefreshQuery = QStringLiteral("alpha");
    coordinator.state.sceneResumeQuery = QStringLiteral("beta");
    coordinator.lastExecutedQuery = QStringLiteral("gamma");

    coordinator.reset();

    // Both halves matter: an emptied member alone would not show that its task had been cancelled.
    for (std::shared_ptr<TaskHandle>* slot : slots) EXPECT_FALSE(*slot);
    for (const auto& task : started) EXPECT_TRUE(task->isCancelled());
    EXPECT_EQ(coordinator.state.execution, Execution{});
    EXPECT_EQ(coordinator.state.input, SearchRequestCoordinator::InputFlow::submitted);
    EXPECT_FALSE(coordinator.state.pendingAssetSyncRefreshQuery);
    EXPECT_FALSE(coordinator.state.sceneResumeQuery);
    EXPECT_TRUE(coordinator.lastExecutedQuery.isEmpty());
    // What is on screen and whether the corpus is ready do not depend on the request that was
    // dropped, so these stay.
    EXPECT_EQ(coordinator.state.presentation.kind, SearchRequestCoordinator::Presentation::Kind::visualRefinement);
    EXPECT_EQ(coordinator.state.presentation.spinner, SearchRequestCoordinator::Spinner::visible);
    EXPECT_EQ(coordinator.state.corpus, SearchRequestCoordinator::Corpus::pending);
    // A few turns of the event loop let work queued by the tasks run while the coordinator still
    // exists.
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
}

// The two properties are opposites in these rows: a kind that skips the slow stages keeps their
// previous results, and a kind that runs them does not.
TEST(SearchRequestKindTest, OnlyDebouncedAndSubmittedRunTheSlowStages) {
    struct Case {
        SearchRequestKind kind;
        std::uint8_t value;
        bool slow;
        bool keeps;
    };
    for (const Case& c : {Case{SearchRequestKind::liveTyping, 0, false, true},
                          Case{SearchRequestKind::debounced, 1, true, false},
                          Case{SearchRequestKind::submitted, 2, true, false},
                          Case{SearchRequestKind::refresh, 3, false, true}}) {
        // The numbers are fixed as well as the names, so reordering the enum fails here.
        EXPECT_EQ(static_cast<std::uint8_t>(c.kind), c.value);
        // The cast to int makes the message show a number; a std::uint8_t would be printed as a
        // character.
        EXPECT_EQ(runsSlowStages(c.kind), c.slow) << int(c.value);
        EXPECT_EQ(keepsPreviousSlowStageResults(c.kind), c.keeps) << int(c.value);
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
