/*
 * Drives the description service on a virtual clock and checks how it accounts for outcomes:
 * stored failures, retry times, batch sizes, pauses and model file recovery. A test installs a
 * worker script where it needs one, starts the rig, queues names and schedules a drain, then lets
 * virtual time pass. Results are read from stored records, the requests sent to the worker,
 * recorded events and log lines. Times are exact, so a changed delay or limit in the service shows
 * up as a different number here.
 */
#include "DescriptionServiceRig.h"

#include "descriptions/VisualDescriptionError.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace glimmerdeck::descriptions::test {
namespace {

using Kind = VisualDescriptionError::Kind;
using library::LowOCRVisualDescriptionFailureReason;

// The co_return after the throw is not reached, but it makes the lambda a coroutine, so the error
// is carried by the task and surfaces when that is awaited, instead of escaping from the call. The
// captured kind lives in the closure, not in the coroutine frame, so the script object must
// outlive the running body.
ServiceRig::WorkerScript failing(Kind kind) {
    return [kind](LowOCRVisualWorkerRequest, CancellationToken) -> QCoro::Task<Response> {
        throw VisualDescriptionError(kind);
        co_return Response{};
    };
}

// Returns the first capture group of each matching line, in log order. The pattern therefore needs
// a group; without one, a match would add an empty string.
QStringList matching(const QStringList& lines, const QString& pattern) {
    const QRegularExpression expression(pattern);
    QStringList out;
    for (const QString& line : lines) {
        const auto match = expression.match(line);
        if (match.hasMatch()) out.append(match.captured(1));
    }
    return out;
}

class DescriptionAccountingTest : public LoggedServiceRigTest {
protected:
    QDateTime wallAt(double seconds) const {
        return rig->clock->wallNow().addMSecs(qint64((seconds - rig->elapsedSeconds()) * 1000));
    }
};

TEST_F(DescriptionAccountingTest, AFailingWorkerIsRetriedAfterOneAndTwoHoursAndThenNoMore) {
    rig->setWorker(failing(Kind::invalidWorkerResponse));
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    rig->settle();

    struct Expected {
        qint64 failureCount;
        std::optional<double> retryAt; // seconds since the start
    };
    // Retry times count from the start: the first failure at 0 is retried at 3600, the second at
    // 3600 + 7200 = 10800, and the third has no retry.
    const std::vector<Expected> steps{{1, 3600}, {2, 3600 + 7200}, {3, std::nullopt}};
    double failedAt = 0;
    for (std::size_t step = 0; step < steps.size(); ++step) {
        ASSERT_EQ(rig->requests().size(), qsizetype(step + 1)) << step;
        const std::optional<Record> stored = rig->record(QStringLiteral("a"));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->failureReason, LowOCRVisualDescriptionFailureReason::workerFailure);
        EXPECT_EQ(stored->failureCount, steps[step].failureCount);
        EXPECT_EQ(stored->inputHash, rig->inputHashOf(QStringLiteral("a")));
        if (steps[step].retryAt) {
            // The stored time is relative to the latest failure. In the second round that is 10800
            // - 3600 = 7200 seconds from the current virtual time.
            EXPECT_EQ(stored->nextRetryAt, rig->clock->wallNow().addSecs(qint64(*steps[step].retryAt - failedAt)));
            EXPECT_EQ(rig->peer().scheduledRetries(), QStringList{idOf(QStringLiteral("a"))});
            // Runs exactly up to the retry, so the next round of the loop finds one more request
            // and the next failure already stored.
            rig->runFor(std::chrono::seconds(qint64(*steps[step].retryAt - failedAt)));
            failedAt = *steps[step].retryAt;
        } else {
            EXPECT_FALSE(stored->nextRetryAt.has_value());
            EXPECT_TRUE(rig->peer().scheduledRetries().isEmpty());
        }
    }
    // The third failure was final: later batches leave it out.
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    // Ten hours is well past both retry delays, so a retry wrongly left pending would show up as a
    // fourth request.
    rig->runFor(10h);
    EXPECT_EQ(rig->requests().size(), 3);
    EXPECT_EQ(matching(logs->messages(), QStringLiteral("^Low-OCR visual worker failed for (\\d+) asset\\(s\\)$")),
              (QStringList{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")}));
}

TEST_F(DescriptionAccountingTest, AFailureUnderOtherSettingsOrOfAnotherImageCountsAsTheFirst) {
    rig->setWorker(failing(Kind::invalidWorkerResponse));
    rig->start();
    const QString current = rig->inputHashOf(QStringLiteral("x"));
    Record otherInput;
    otherInput.modelID = Record::currentModelID;
    // The hash has a settings part, a colon and an image part. This one keeps the current settings
    // and makes up the image part.
    otherInput.inputHash = rig->settings->settingsHash() + QStringLiteral(":") + QString(64, QLatin1Char('f'));
    // Two earlier failures make the next one the third, which would be final. A count carried over
    // would give 3, so the 1 expected below shows that it started again.
    otherInput.failureCount = 2;
    otherInput.failureReason = LowOCRVisualDescriptionFailureReason::workerFailure;
    Record otherSettings = otherInput;
    // Swaps the first 64 characters, the settings part, and keeps the rest of x's hash from the
    // colon on.
    otherSettings.inputHash = QString(64, QLatin1Char('e')) + current.mid(64);
    rig->putRecord(QStringLiteral("x"), otherInput);
    rig->putRecord(QStringLiteral("y"), otherSettings);
    rig->enqueue({QStringLiteral("x"), QStringLiteral("y")});
    rig->scheduleDrain(0);
    rig->runFor(15s); // the withdrawals' refresh first
    ASSERT_EQ(rig->requests().size(), 1);
    for (const QString& name : {QStringLiteral("x"), QStringLiteral("y")}) {
        const std::optional<Record> stored = rig->record(name);
        ASSERT_TRUE(stored.has_value()) << name.toStdString();
        EXPECT_EQ(stored->failureCount, 1) << name.toStdString();
        EXPECT_EQ(stored->inputHash, rig->inputHashOf(name));
    }
}

TEST_F(DescriptionAccountingTest, AGenericSentenceFailsForGoodWithoutARetry) {
    rig->setWorker([](LowOCRVisualWorkerRequest request, CancellationToken) -> QCoro::Task<Response> {
        // A worker that answers normally can still fail: the sentence is judged after the reply,
        // and this one says too little to keep.
        co_return describeAll(request, QStringLiteral("Screenshot."));
    });
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    rig->settle();
    const std::optional<Record> stored = rig->record(QStringLiteral("a"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->failureReason, LowOCRVisualDescriptionFailureReason::genericOnly);
    EXPECT_EQ(stored->failureCount, 1);
    EXPECT_FALSE(stored->nextRetryAt.has_value());
    EXPECT_TRUE(rig->peer().scheduledRetries().isEmpty());
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    // A failure with a retry would come back after one hour; two hours and a renewed enqueue still
    // lead to no second request.
    rig->runFor(2h);
    EXPECT_EQ(rig->requests().size(), 1);
}

TEST_F(DescriptionAccountingTest, EachResultOfAReplyIsAccountedForAndSummarised) {
    rig->setWorker([](LowOCRVisualWorkerRequest, CancellationToken) -> QCoro::Task<Response> {
        Response reply;
        reply.results.append({idOf(QStringLiteral("good")), acceptedSentence, std::nullopt});
        // Carries both a usable sentence and an error. The error wins, so no description may be
        // stored.
        reply.results.append({idOf(QStringLiteral("error")), acceptedSentence, QStringLiteral("decode failed")});
        reply.results.append({idOf(QStringLiteral("echo")), QStringLiteral("Describe this image in one sentence."), std::nullopt});
        // Were the repeat to replace the earlier result, echo would end up described and the
        // accepted count would be 2.
        reply.results.append({idOf(QStringLiteral("echo")), acceptedSentence, std::nullopt}); // a repeat: ignored
        co_return reply;
    });
    rig->start();
    const QDateTime start = rig->clock->wallNow();
    // Four names are asked for but the reply covers three; the one left out must be recorded as
    // missingResult.
    rig->enqueue({QStringLiteral("good"), QStringLiteral("error"), QStringLiteral("echo"), QStringLiteral("missing")});
    rig->scheduleDrain(0);
    rig->settle();

    struct Case {
        const char* name;
        std::optional<LowOCRVisualDescriptionFailureReason> reason;
        bool retried;
    };
    const std::vector<Case> cases{
        {"good", std::nullopt, false},
        {"error", LowOCRVisualDescriptionFailureReason::generationError, true},
        {"echo", LowOCRVisualDescriptionFailureReason::promptEcho, false},
        {"missing", LowOCRVisualDescriptionFailureReason::missingResult, true},
    };
    for (const Case& c : cases) {
        const std::optional<Record> stored = rig->record(QString::fromLatin1(c.name));
        ASSERT_TRUE(stored.has_value()) << c.name;
        EXPECT_EQ(stored->failureReason, c.reason) << c.name;
        // A description is present exactly when there is no failure reason.
        EXPECT_EQ(stored->description.has_value(), !c.reason) << c.name;
        EXPECT_EQ(stored->failureCount, c.reason ? 1 : 0) << c.name;
        // The script replies without using virtual time, so the first retry falls one hour after
        // the start. A prompt echo, like a generic sentence, is not tried again.
        EXPECT_EQ(stored->nextRetryAt, c.retried ? std::optional<QDateTime>(start.addSecs(3600)) : std::nullopt) << c.name;
    }
    EXPECT_TRUE(logs->messages().contains(
        QStringLiteral("Low-OCR visual batch completed: accepted=1, generation_error=1, missing_result=1, prompt_echo=1")));
}

TEST_F(DescriptionAccountingTest, AScreenshotThatChangedWhileTheWorkerRanGetsNoRecord) {
    // The script holds its own shared pointer to the clock, and its ten-second sleep keeps the
    // request open while the test changes b.
    const std::shared_ptr<VirtualClock> clock = rig->clock;
    rig->setWorker([clock](LowOCRVisualWorkerRequest request, CancellationToken token) -> QCoro::Task<Response> {
        auto working = clock->sleep(10s, token);
        co_await std::move(working);
        co_return describeAll(request);
    });
    rig->start();
    rig->enqueue({QStringLiteral("a"), QStringLiteral("b")});
    rig->scheduleDrain(0);
    rig->settle();
    // Confirms that the worker is already busy. Bumping the revision before the request went out
    // would not test a reply that has become outdated.
    ASSERT_EQ(rig->requests().size(), 1);
    auto bumping = rig->service().noteAssetRevision(idOf(QStringLiteral("b")));
    blockingWait(std::move(bumping));
    rig->runFor(10s);
    EXPECT_TRUE(rig->record(QStringLiteral("a"))->description.has_value());
    // The reply did contain a sentence for b, but it describes the old image. It is dropped
    // without even a failure record, so b is not charged with a failed attempt.
    EXPECT_FALSE(rig->record(QStringLiteral("b")).has_value());
    // Skipped, so counted nowhere: the batch has no failure to summarise.
    EXPECT_TRUE(matching(logs->messages(), QStringLiteral("^(Low-OCR visual batch completed: .*)$")).isEmpty());
}

TEST_F(DescriptionAccountingTest, ScreenshotsWithValidDescriptionsAreTakenSixteenAtATimeWithoutAWorker) {
    rig->start();
    QStringList described;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("d") + QString::number(i);
        // Stores a valid description for each name beforehand, so the service has nothing to ask a
        // worker for.
        rig->putRecord(name, rig->describedRecord(name, acceptedSentence));
        described.append(name);
    }
    rig->enqueue(described);
    rig->scheduleDrain(0);
    rig->settle();
    // Record reads per drain: a reconciliation pass of 16; the other 4 and a batch taking 16; the last 4.
    QList<int> loadsPerDrain;
    // Each drain event opens a new counter and the loads after it add to that; loads before the
    // first drain are left out.
    for (const QString& event : rig->events()) {
        if (event.startsWith(QStringLiteral("drain@"))) loadsPerDrain.append(0);
        else if (event.startsWith(QStringLiteral("load:")) && !loadsPerDrain.isEmpty()) ++loadsPerDrain.last();
    }
    // The sum is 40, two reads for each of the 20 names: one in the reconciliation passes and one
    // when a batch takes it.
    EXPECT_EQ(loadsPerDrain, (QList<int>{16, 20, 4}));
    EXPECT_TRUE(rig->requests().isEmpty());
    EXPECT_TRUE(rig->peer().queue().isEmpty());
    EXPECT_TRUE(rig->peer().pendingRefreshes().isEmpty());
}

TEST_F(DescriptionAccountingTest, DueRetriesGoAheadOfTheQueueAndDrainAtOnce) {
    rig->setWorker(failing(Kind::invalidWorkerResponse));
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    rig->settle();
    rig->setWorker([](LowOCRVisualWorkerRequest request, CancellationToken) -> QCoro::Task<Response> {
        co_return describeAll(request);
    });
    // a failed at 0 and is due at 3600. Running 100 and then 3500 seconds stops exactly there,
    // with b and c queued in between.
    rig->runFor(100s);
    rig->enqueue({QStringLiteral("b"), QStringLiteral("c")}); // queued, not scheduled
    rig->runFor(3500s);
    ASSERT_EQ(rig->requests().size(), 2);
    // a stands first although b and c were already waiting when its retry came due.
    EXPECT_EQ(rig->requestedNames(1), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    // A drain at 3600 sharp shows that the due retry starts one itself, without a further batch
    // delay; nothing else had scheduled b and c.
    EXPECT_TRUE(rig->events().contains(QStringLiteral("drain@3600")));
    EXPECT_TRUE(rig->record(QStringLiteral("a"))->description.has_value());
}

TEST_F(DescriptionAccountingTest, RepeatedTimeOutsPauseTheServiceForGrowingSpans) {
    rig->setWorker(failing(Kind::workerTimedOut));
    rig->start();
    QStringList queued;
    for (int i = 0; i < 8; ++i) queued.append(QStringLiteral("t") + QString::number(i));
    rig->enqueue(queued);
    rig->scheduleDrain(0);
    // The script throws at once, so time-outs cost no virtual time and nearly all of it goes to
    // the pauses. The first five add up to 300 + 600 + 1200 + 2400 + 3600 = 8100 seconds, well
    // within the 14400 available, so the sixth is reached.
    rig->runFor(4h);
    const QStringList pauses = matching(
        logs->messages(), QStringLiteral("^Pausing low-OCR visual enrichment for (\\d+)s after repeated worker timeouts$"));
    ASSERT_GE(pauses.size(), 6);
    // The span doubles from 300; after 2400 it would be 4800, but it is held at 3600.
    EXPECT_EQ(pauses.mid(0, 6), (QStringList{QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"),
                                              QStringLiteral("2400"), QStringLiteral("3600"), QStringLiteral("3600")}));
    // The first two time-outs paused nothing.
    const QStringList lines = logs->messages();
    // Cuts the log at the first pause. The time-out that causes the pause is logged before it, so
    // three time-out lines are expected in that part.
    const qsizetype firstPause = lines.indexOf(QStringLiteral("Pausing low-OCR visual enrichment for 300s after repeated worker timeouts"));
    // The number of requeued assets shrinks with the batch limit. After two time-outs the limit is
    // 1, and an asset that times out on its own is not put back.
    EXPECT_EQ(matching(lines.mid(0, firstPause), QStringLiteral("^Low-OCR visual worker timed out after 120s; requeued (\\d+) assets")),
              (QStringList{QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("0")}));
}

TEST_F(DescriptionAccountingTest, AReplyBetweenTimeOutsStartsTheCountAgain) {
    rig->setWorker(failing(Kind::workerTimedOut));
    rig->start();
    rig->enqueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")});
    rig->scheduleDrain(0);
    rig->runFor(15s);
    // Two time-outs in a row is one short of the third, which would pause the service, so the next
    // batch decides between a pause and a reset.
    EXPECT_EQ(rig->peer().consecutiveWorkerTimeouts(), 2);
    EXPECT_EQ(rig->peer().workerBatchLimit(), 1);
    rig->setWorker([](LowOCRVisualWorkerRequest request, CancellationToken) -> QCoro::Task<Response> {
        co_return describeAll(request);
    });
    rig->runFor(15s);
    // One successful reply clears the count and brings the batch limit straight back from 1 to 4.
    EXPECT_EQ(rig->peer().consecutiveWorkerTimeouts(), 0);
    EXPECT_EQ(rig->peer().workerBatchLimit(), 4);
    EXPECT_FALSE(rig->peer().pauseActive());
}

TEST_F(DescriptionAccountingTest, MissingModelFilesAreRecoveredInBoundedAttemptsWithDoublingWaits) {
    rig->setArtifactsInstalled(false);
    rig->failArtifactResolutions(-1);
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    // Nine waits between ten recoveries, plus ten recoveries of 7 seconds each: 11010 + 70 = 11080
    // seconds. The last attempt of the tenth recovery falls exactly at that end.
    rig->runFor(std::chrono::seconds(30 + 60 + 120 + 240 + 480 + 960 + 1920 + 3600 + 3600 + 10 * 7));

    std::vector<double> expected;
    double start = 0;
    for (int recovery = 1; recovery <= 10; ++recovery) {
        // A recovery makes three attempts, with waits of 2 and 5 seconds between them.
        expected.insert(expected.end(), {start, start + 2, start + 7});
        // The next recovery starts after the 7 seconds of this one and a doubling wait: 0, then 0
        // + 7 + 30 = 37, then 37 + 7 + 60 = 104. The seventh wait is 30 * 64 = 1920; the eighth
        // would be 30 * 128 = 3840 and is cut to 3600. Limiting the exponent to 7 keeps the shift
        // small.
        start += 7 + std::min(30.0 * double(1 << std::min(recovery - 1, 7)), 3600.0);
    }
    std::vector<double> actual;
    for (const Nanoseconds time : rig->resolveTimes()) actual.push_back(std::chrono::duration<double>(time).count());
    // Comparing doubles exactly works because the expected times are whole seconds, which a double
    // holds without rounding.
    EXPECT_EQ(actual, expected);
    // The count stops at 8 although ten recoveries have failed.
    EXPECT_EQ(rig->peer().artifactRecoveryFailureCount(), 8);
    EXPECT_TRUE(rig->requests().isEmpty());
}

TEST_F(DescriptionAccountingTest, ARecoveryThatSucceedsSchedulesABatch) {
    rig->setArtifactsInstalled(false);
    rig->failArtifactResolutions(1);
    rig->start();
    rig->enqueue({QStringLiteral("a")});
    rig->scheduleDrain(0);
    rig->settle();
    // The first attempt at 0 has failed by now; the files appear before the second one, due at 2
    // seconds.
    rig->setArtifactsInstalled(true);
    rig->runFor(2s);
    // The second attempt succeeds, so the third is not made and the failure count is back at 0.
    EXPECT_EQ(rig->resolveCalls(), 2);
    EXPECT_EQ(rig->peer().artifactRecoveryFailureCount(), 0);
    EXPECT_TRUE(logs->messages().contains(QStringLiteral("Low-OCR visual artifacts recovered after load failure")));
    rig->runFor(15s);
    // The recovery at 2 seconds schedules a batch with the usual 15-second delay, hence the drain
    // at 2 + 15 = 17. The test itself schedules nothing after the first drain.
    EXPECT_TRUE(rig->events().contains(QStringLiteral("drain@17")));
    EXPECT_EQ(rig->requests().size(), 1);
}

} // namespace
} // namespace glimmerdeck::descriptions::test
