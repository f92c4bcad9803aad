#include "processing/ProcessingResultsActor.h"
#include "support/processing/ProcessingFakes.h"

#include <gtest/gtest.h>

namespace glimmerdeck::processing::test {
namespace {

ProcessingFailure retryable(const ScreenshotSource& s) {
    return {s.id(), Stage::visualEmbedding, Retry::retryable,
            ProcessingFailure::Reason::of(ReasonKind::visualEmbeddingGenerationFailed)};
}

ProcessingFailure blocking(const ScreenshotSource& s) {
    return {s.id(), Stage::semanticEmbedding, Retry::blocking,
            ProcessingFailure::Reason::of(ReasonKind::semanticEmbeddingPersistenceFailed)};
}

class ProcessingResultsActorTest : public ProcessingLogTest {};

TEST_F(ProcessingResultsActorTest, OutcomesFillTheSetsOnceByIdInArrivalOrder) {
    const ScreenshotSource a = fileShot(QStringLiteral("a.png"));
    const ScreenshotSource b = photoShot(QStringLiteral("B"));
    // The same file with other metadata is the same asset.
    const ScreenshotSource aAgain(CustomAsset(a.id(), a.customAsset()->url, std::nullopt, 42, std::nullopt));
    const Outcome::MissingVectors none{};

    struct Record {
        ScreenshotSource source;
        Outcome outcome;
    };
    struct Row {
        const char* name;
        std::vector<Record> records;
        QStringList processed, coreCompleted, retryable, textMissing, visualMissing;
        qsizetype failureCount;
    };
    const Row rows[] = {
        {"two outcomes of one asset: once in each set, both failures kept",
         {{a, {Disposition::of(Kind::failed), {retryable(a)}, true, {true, false}}},
          {aAgain, {Disposition::of(Kind::processed), {}, true, {true, true}}}},
         {a.id()}, {a.id()}, {a.id()}, {a.id()}, {a.id()}, 1},
        {"completion order, not input order",
         {{b, {Disposition::of(Kind::processed), {}, true, none}}, {a, {Disposition::of(Kind::processed), {}, true, none}}},
         {b.id(), a.id()}, {b.id(), a.id()}, {}, {}, {}, 0},
        {"failed with only blocking failures is not retryable",
         {{a, {Disposition::of(Kind::failed), {blocking(a)}, false, none}}}, {}, {}, {}, {}, {}, 1},
        {"failed with a retryable and a blocking failure is not retryable in the snapshot",
         {{a, {Disposition::of(Kind::failed), {retryable(a), blocking(a)}, false, none}},
          {b, {Disposition::of(Kind::failed), {retryable(b)}, true, none}}},
         {}, {b.id()}, {b.id()}, {}, {}, 3},
        {"a blocking failure in a later outcome also withdraws the retry",
         {{a, {Disposition::of(Kind::failed), {retryable(a)}, true, none}},
          {a, {Disposition::of(Kind::failed), {blocking(a)}, false, none}}},
         {}, {a.id()}, {}, {}, {}, 2},
        {"stale and cancelled outcomes are never retryable",
         {{a, {Disposition::of(Kind::stale), {retryable(a)}, false, none}},
          {b, {Disposition::of(Kind::cancelled), {retryable(b)}, false, none}}},
         {}, {}, {}, {}, {}, 2},
        {"a network-failed outcome records nothing but its failures",
         {{b, {Disposition::networkFailed(true), {}, false, none}}}, {}, {}, {}, {}, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ProcessingResultsActor collector;
        for (const Record& record : row.records) collector.recordOutcome(record.source, record.outcome);
        const ProcessingResultsSnapshot snapshot = collector.snapshot();
        EXPECT_EQ(idsOf(snapshot.processedAssets), row.processed);
        EXPECT_EQ(idsOf(snapshot.coreCompletedAssets), row.coreCompleted);
        EXPECT_EQ(idsOf(snapshot.retryableAssets), row.retryable);
        EXPECT_EQ(idsOf(snapshot.textVectorMissingAssets), row.textMissing);
        EXPECT_EQ(idsOf(snapshot.visualVectorMissingAssets), row.visualMissing);
        EXPECT_TRUE(snapshot.networkFailedAssets.isEmpty());
        EXPECT_EQ(snapshot.failures.size(), row.failureCount);
    }
}

TEST_F(ProcessingResultsActorTest, FailuresAreKeptInOrderWithDuplicates) {
    const ScreenshotSource a = fileShot(QStringLiteral("a.png"));
    ProcessingResultsActor collector;
    collector.recordOutcome(a, {Disposition::of(Kind::failed), {retryable(a), blocking(a)}, false, {}});
    collector.recordOutcome(a, {Disposition::of(Kind::failed), {retryable(a)}, false, {}});
    EXPECT_EQ(collector.snapshot().failures, (QList<ProcessingFailure>{retryable(a), blocking(a), retryable(a)}));
}

// c: a counted network failure, n: one not counted, r: a reset.
TEST_F(ProcessingResultsActorTest, FiveCountedNetworkFailuresInARowCutOffICloudAssets) {
    const QString warning =
        QStringLiteral("Reached 5 consecutive iCloud network failures in this batch — skipping remaining iCloud assets");
    struct Row {
        const char* steps;
        bool skip;
        qsizetype warnings;
    };
    const Row rows[] = {
        {"cccc", false, 0},      {"ccccc", true, 1},       {"ccccccc", true, 1},    {"ccccrc", false, 0},
        {"nnnnnnnn", false, 0},  {"ccccnc", true, 1},      {"cccccrccccc", true, 2}, {"cccccr", false, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.steps);
        const qsizetype before = logged(warning);
        ProcessingResultsActor collector;
        const ScreenshotSource b = photoShot(QStringLiteral("B"));
        for (const char step : std::string_view(row.steps)) {
            if (step == 'r') collector.resetConsecutiveNetworkFailures();
            else collector.recordNetworkFailure(b, step == 'c');
        }
        EXPECT_EQ(collector.shouldSkipRemainingICloudAssets(), row.skip);
        EXPECT_EQ(logged(warning) - before, row.warnings);
        EXPECT_EQ(idsOf(collector.snapshot().networkFailedAssets), QStringList{b.id()});
    }
}

} // namespace
} // namespace glimmerdeck::processing::test
