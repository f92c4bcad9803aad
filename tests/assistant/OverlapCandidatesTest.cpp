/*
 * Checks that computeOverlapCandidates keeps the candidates' order and sorts matched words into
 * prominent and general lists, even when metadata reads finish out of order. A fake metadata
 * provider calls a beforeRead hook, which the first test uses to hold each read at its own gate
 * and the second to count reads.
 */
#include "assistant/WordOverlap.h"
#include "core/AsyncKit.h"
#include "support/EventLoopWait.h"
#include "support/TestGate.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace glimmerdeck::assistant {
namespace {

using test::photoShot;

TEST(OverlapCandidatesTest, OneEntryPerCandidateInCandidateOrderWhateverOrderReadsFinishIn) {
    test::FakeMetadata metadata;
    QList<RetrievalCandidate> candidates;
    std::vector<std::shared_ptr<glimmerdeck::test::TestGate>> gates;
    QHash<QString, int> indexById;
    for (int i = 0; i < 20; ++i) {
        const auto shot = photoShot(QStringLiteral("S%1").arg(i));
        candidates.append({shot, i % 2 ? std::optional<float>(0.1f * float(i)) : std::nullopt});
        // Every third mentions the topic in its description, the others in their text, some not at all.
        if (i % 3 == 0) metadata.infos.insert(shot.id(), library::ScreenshotInfo{QStringLiteral("An Invoice")});
        // The two remainders give all four mixes: 0 has description and text, 1 only text, 3 only
        // the description, and 7 neither.
        if (i % 4 != 3) metadata.ocr.insert(shot.id(), QStringLiteral("invoice from acme no. %1").arg(i));
        gates.push_back(std::make_shared<glimmerdeck::test::TestGate>());
        indexById.insert(shot.id(), i);
    }
    // Finds the gate by asset id, so a read is held by the candidate it belongs to and not by the
    // order in which it started.
    metadata.beforeRead = [&](QString assetId) { return gates[std::size_t(indexById.value(assetId))]->pass(); };

    // The repeated "invoice" must not appear twice in any result.
    auto running = computeOverlapCandidates(metadata, candidates, {QStringLiteral("invoice"), QStringLiteral("acme"),
                                                                   QStringLiteral("invoice")});
    // Every read is under way before any is collected.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] {
        return std::all_of(gates.begin(), gates.end(), [](const auto& gate) { return gate->waiterCount() > 0; });
    }));
    std::vector<std::size_t> order(gates.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A fixed seed keeps the opening order the same from run to run, so a failure can be repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    for (const std::size_t i : order) gates[i]->open();
    const QList<OverlapCandidate> overlaps = blockingWait(std::move(running));

    ASSERT_EQ(overlaps.size(), candidates.size());
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(overlaps[i].candidate, candidates[i]);
        // For 0 this expects prominent {invoice} and overall {invoice, acme}; for 1 nothing
        // prominent but the same overall; for 3 {invoice} in both; for 7 two empty lists. A word
        // found in description and text is listed once.
        const bool prominent = i % 3 == 0;
        const bool inText = i % 4 != 3;
        QStringList expectedProminent;
        QStringList expected;
        if (prominent) expectedProminent = expected = {QStringLiteral("invoice")};
        if (inText && !prominent) expected.append(QStringLiteral("invoice"));
        if (inText) expected.append(QStringLiteral("acme"));
        EXPECT_EQ(overlaps[i].prominentOverlapTokens, expectedProminent);
        EXPECT_EQ(overlaps[i].overlapTokens, expected);
    }
}

TEST(OverlapCandidatesTest, NoCandidatesOrNoTokensReadNothing) {
    test::FakeMetadata metadata;
    int reads = 0;
    metadata.beforeRead = [&](QString) -> QCoro::Task<> {
        ++reads;
        co_return;
    };
    const QList<RetrievalCandidate> one{{photoShot(QStringLiteral("A")), std::nullopt}};
    EXPECT_TRUE(blockingWait(computeOverlapCandidates(metadata, one, {})).isEmpty());
    EXPECT_TRUE(blockingWait(computeOverlapCandidates(metadata, {}, {QStringLiteral("invoice")})).isEmpty());
    // Covers both calls above: either empty input alone is enough to avoid the reads.
    EXPECT_EQ(reads, 0);
}

} // namespace
} // namespace glimmerdeck::assistant
