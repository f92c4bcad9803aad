/*
 * Drives the description service through failing refreshes, failing or hanging workers and a
 * revision change, all on a virtual clock. The tests set up the failure on the rig, queue names,
 * schedule a drain at 0 and let time pass with settle or runFor. The outcome is read from the
 * rig's requests, refreshes and stored records, from the peer's view of the service's state and
 * from the log. Results depend on the second at which a run falls, so the spans given to runFor
 * are part of what is tested.
 */
#include "DescriptionServiceRig.h"

#include "core/VisualWorkerWorkspace.h"
#include "descriptions/VisualDescriptionError.h"
#include "descriptions/VisualWorkerProcess.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions::test {
namespace {

using Kind = VisualDescriptionError::Kind;
using library::LowOCRVisualDescriptionFailureReason;

QStringList events(const QStringList& all, const QString& prefix) {
    QStringList out;
    for (const QString& event : all)
        if (event.startsWith(prefix)) out.append(event);
    return out;
}

using DescriptionFailureHandlingTest = LoggedServiceRigTest;

// A screenshot whose re-embedding never succeeds (one gone from the library) holds up neither the
// batches behind it nor, after three tries, the other refreshes.
TEST_F(DescriptionFailureHandlingTest, ARefreshThatKeepsFailingNeitherBlocksBatchesNorStaysPendingForever) {
    rig->setEmbeddingSucceeds(QStringLiteral("gone"), false);
    rig->start();
    rig->enqueue({QStringLiteral("gone")});
    rig->scheduleDrain(0);
    rig->settle(); // described at 0; its refresh fails at once
    rig->enqueue({QStringLiteral("b"), QStringLiteral("c")});
    rig->runFor(15s); // the forced refresh fails again; with screenshots queued, a batch comes next
    rig->runFor(15s);
    // Batches so far: gone at 0, then b and c at 30. An assertion, because requestedNames(1) needs
    // a second request to exist.
    ASSERT_EQ(rig->requests().size(), 2);
    EXPECT_EQ(rig->requestedNames(1), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(rig->events().contains(QStringLiteral("drain@30")));
    rig->runFor(15s);

    // Three failed runs for it, then the others were refreshed.
    EXPECT_EQ(rig->refreshedNames(), (QStringList{QStringLiteral("gone"), QStringLiteral("gone"), QStringLiteral("gone"),
                                                  QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(rig->peer().pendingRefreshes().isEmpty());
    // Giving up clears the refresh from memory alone; the mark in the stored record stays and
    // still tells that the refresh is owed.
    EXPECT_EQ(rig->record(QStringLiteral("gone"))->metadataRefreshPending, std::optional<bool>(true));
    EXPECT_FALSE(rig->record(QStringLiteral("b"))->metadataRefreshPending.has_value());
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("Low-OCR metadata refresh gave up on an asset after 3 failed attempts")));
}

// Failures of the machine rather than of the screenshots: the batch goes back to the front without
// records and counts like a time-out, so that the third in a row pauses the service.
TEST_F(DescriptionFailureHandlingTest, EnvironmentFailuresRequeueWithoutRecordsAndPauseFromTheThird) {
    struct Case {
        const char* name;
        std::function<void()> raise;
    };
    const std::vector<Case> cases{
        {"worker unavailable", [] { throw VisualDescriptionError(Kind::workerUnavailable); }},
        {"model load failed", [] { throw VisualDescriptionError(Kind::workerModelLoadFailed); }},
        {"start failed", [] { throw VisualWorkerLaunchError(EAGAIN); }},
        {"workspace not writable", [] { throw VisualWorkerWorkspaceError(QStringLiteral("disk full")); }},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig of its own per case, under case1, case2 and so on, so that no count, pause or
        // stored record carries over.
        rig = std::make_unique<ServiceRig>(AppPaths::underRoot(path(QStringLiteral("case") + QString::number(++round))));
        // The co_return makes the lambda a coroutine even though raise has thrown before it; the
        // exception thus reaches whoever awaits the task instead of leaving the call itself.
        rig->setWorker([raise = c.raise](LowOCRVisualWorkerRequest, CancellationToken) -> QCoro::Task<Response> {
            raise();
            co_return Response{};
        });
        rig->start();
        rig->enqueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        rig->scheduleDrain(0);
        rig->settle();
        // All three are back in their old order, and the failed batch counts once, not once per
        // screenshot.
        EXPECT_EQ(rig->peer().queue(), (QStringList{idOf(QStringLiteral("a")), idOf(QStringLiteral("b")), idOf(QStringLiteral("c"))}));
        EXPECT_EQ(rig->peer().consecutiveWorkerTimeouts(), 1);
        // Further batches at 15 and 30 make three requests, and the third failure in a row starts
        // the pause.
        rig->runFor(30s);
        EXPECT_EQ(rig->requests().size(), 3);
        EXPECT_TRUE(rig->peer().pauseActive());
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            EXPECT_FALSE(rig->record(name).has_value()) << name.toStdString();
        // Fixed meanwhile: after the pause the screenshots are described.
        rig->setWorker([](LowOCRVisualWorkerRequest request, CancellationToken) -> QCoro::Task<Response> {
            co_return describeAll(request);
        });
        // Long enough for the pause and the drain after it. One batch takes all three names, so
        // the total goes from 3 to 4.
        rig->runFor(300s + 15s);
        EXPECT_EQ(rig->requests().size(), 4);
        EXPECT_TRUE(rig->record(QStringLiteral("c"))->description.has_value());
    }
}

TEST_F(DescriptionFailureHandlingTest, AMissingWorkerProgramWritesNoRecordsAndPausesFromTheThirdBatch) {
    // A worker path makes the rig launch a real process instead of calling its script, so
    // requests() stays empty and the proof comes from the log and the peer.
    rig->start(paths().dataDir() + QStringLiteral("/no-such-worker"));
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    // Drains at 0, 15 and 30 each fail to launch the program: three in a row, which is where the
    // pause begins.
    rig->runFor(30s);
    EXPECT_FALSE(rig->record(QStringLiteral("a")).has_value());
    EXPECT_EQ(rig->peer().queue(), QStringList{idOf(QStringLiteral("a"))});
    EXPECT_EQ(rig->peer().consecutiveWorkerTimeouts(), 3);
    EXPECT_TRUE(rig->peer().pauseActive());
    EXPECT_EQ(events(logs->messages(), QStringLiteral("Low-OCR visual worker could not run (worker unavailable)")).size(), 3);
}

// One image that makes the worker hang must not hold up the rest: the batch is halved until it stands
// alone, and then it alone gets a record.
TEST_F(DescriptionFailureHandlingTest, ABatchThatTimesOutIsHalvedUntilTheHangingImageStandsAlone) {
    rig->setWorker([](LowOCRVisualWorkerRequest request, CancellationToken) -> QCoro::Task<Response> {
        for (const auto& item : request.items)
            if (item.id == idOf(QStringLiteral("h"))) throw VisualDescriptionError(Kind::workerTimedOut);
        co_return describeAll(request);
    });
    rig->start();
    const QStringList queued{QStringLiteral("a"), QStringLiteral("h"), QStringLiteral("b"),
                             QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")};
    rig->enqueue(queued);
    rig->scheduleDrain(0);
    rig->runFor(10min);

    QStringList batches;
    for (int i = 0; i < rig->requests().size(); ++i) batches.append(rig->requestedNames(i).join(QLatin1Char(',')));
    // The limit of 4 drops to 2 and then to 1 with the time-outs, until a runs alone. Its success
    // puts the limit back to 4, so h heads a batch of four, then of two, then stands alone. The
    // limit is still 1 for b, whose success lets c, d and e go together.
    EXPECT_EQ(batches, (QStringList{QStringLiteral("a,h,b,c"), QStringLiteral("a,h"), QStringLiteral("a"),
                                    QStringLiteral("h,b,c,d"), QStringLiteral("h,b"), QStringLiteral("h"),
                                    QStringLiteral("b"), QStringLiteral("c,d,e")}));
    const std::optional<Record> hanging = rig->record(QStringLiteral("h"));
    ASSERT_TRUE(hanging.has_value());
    EXPECT_EQ(hanging->failureReason, LowOCRVisualDescriptionFailureReason::workerFailure);
    // h was in five batches that timed out, yet the count is 1: the four it shared with others are
    // not held against it.
    EXPECT_EQ(hanging->failureCount, 1);
    EXPECT_TRUE(hanging->nextRetryAt.has_value());
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("e")})
        EXPECT_EQ(rig->record(name)->description, acceptedSentence) << name.toStdString();
    EXPECT_EQ(rig->peer().workerBatchLimit(), 4);
}

TEST_F(DescriptionFailureHandlingTest, FifteenPendingRefreshesWaitWhileScreenshotsAreQueuedAndTheSixteenthStartsOne) {
    rig->start();
    QStringList fresh;
    for (int i = 0; i < 15; ++i) fresh.append(QStringLiteral("f") + QString::number(i));
    // The stored description fits the picture, so kept is neither sent to the worker nor
    // re-embedded. The 15 fresh names go out as 4, 4, 4 and 3, and z follows by itself.
    rig->putRecord(QStringLiteral("kept"), rig->describedRecord(QStringLiteral("kept"), acceptedSentence));
    rig->enqueue(fresh + QStringList{QStringLiteral("kept"), QStringLiteral("z")});
    rig->scheduleDrain(0);
    rig->settle();

    QList<qsizetype> sizes;
    for (const auto& request : rig->requests()) sizes.append(request.items.size());
    EXPECT_EQ(sizes, (QList<qsizetype>{4, 4, 4, 3, 1}));
    const QStringList all = rig->events();
    const qsizetype lastRequest = all.indexOf(QStringLiteral("request:z"));
    ASSERT_GE(lastRequest, 0);
    const QStringList embeds = events(all, QStringLiteral("embed:"));
    // 15 refreshes from the fresh names and one from z. None may start before z's request, since
    // up to then 15 are waiting, one short of sixteen.
    ASSERT_EQ(embeds.size(), 16);
    EXPECT_GT(all.indexOf(embeds.first()), lastRequest);
}

TEST_F(DescriptionFailureHandlingTest, ARevisionChangeDuringReEmbeddingLeavesTheRecordAlone) {
    // Holds the refresh open for 10 s, so that the revision can change between its start and its
    // end.
    rig->setEmbeddingDuration(QStringLiteral("a"), 10s);
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    rig->settle(); // described; its re-embedding is under way
    EXPECT_EQ(rig->peer().pendingRefreshes(), QStringList{idOf(QStringLiteral("a"))});
    auto bumping = rig->service().noteAssetRevision(idOf(QStringLiteral("a")));
    blockingWait(std::move(bumping));
    rig->runFor(10s);
    // The re-embedding itself succeeded, but for a revision that has passed: the mark stays in the
    // record, the pending entry goes and no improvement of the index is reported.
    EXPECT_EQ(rig->record(QStringLiteral("a"))->metadataRefreshPending, std::optional<bool>(true));
    EXPECT_TRUE(rig->peer().pendingRefreshes().isEmpty());
    EXPECT_EQ(rig->indexImprovements(), 0);
}

} // namespace
} // namespace glimmerdeck::descriptions::test
