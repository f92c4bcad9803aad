/*
 * Runs describeWorkerItems against real files in a temporary workspace and a fake model that
 * records what it was handed. The first test follows a batch that succeeds and compares each
 * result and each recorded turn with the item at the same position. The second mixes good items
 * with a missing file, a file that is no JPEG, a failing stream and a silent one, and checks that
 * each outcome stays with its own item. Both read the runner's turns only after the batch has
 * returned.
 */
#include "FakeVisualModel.h"
#include "WorkerTestFiles.h"

#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "worker/DescribeWorkerItems.h"

#include <QFile>

#include <gtest/gtest.h>

namespace glimmerdeck::worker {
namespace {

using inference::VisualGenerationResponse;
using inference::VisualMessageContent;
using test::FakeTurn;
using test::FakeVisualModelRunner;
using Item = LowOCRVisualWorkerRequest::Item;
using Result = LowOCRVisualWorkerResponse::Result;

class DescribeWorkerItemsTest : public glimmerdeck::test::TempRootTest {
protected:
    // The base class has to set up first, because the workspace is made from the paths of its
    // temporary root.
    void SetUp() override {
        TempRootTest::SetUp();
        m_workspace = test::makeWorkspace(paths());
    }

    // The numbers differ from one another so that a mixed-up field shows in the recorded turn. The
    // model paths stay unset, as the runner is passed in ready-made and nothing is loaded from
    // them.
    LowOCRVisualWorkerRequest request(QList<Item> items) const {
        LowOCRVisualWorkerRequest request;
        request.systemPrompt = QStringLiteral("You describe screenshots.");
        request.maximumOutputTokens = 77;
        request.modelInputMaxLongSide = 384;
        request.generationTemperature = 0.1f;
        request.enableThinking = true;
        request.items = std::move(items);
        return request;
    }

    QString m_workspace;
};

TEST_F(DescribeWorkerItemsTest, EveryItemGetsOneResultInRequestOrderFromItsOwnConversation) {
    const QString first = test::writeJPEG(m_workspace);
    const QString second = test::writeJPEG(m_workspace);
    FakeVisualModelRunner runner;
    // The id "b" occurs twice and the ids are out of alphabetical order, so results that were
    // sorted, or merged by id, would fail the comparison by position below.
    const LowOCRVisualWorkerRequest batch = request({{QStringLiteral("b"), second, QStringLiteral("Second?")},
                                         {QStringLiteral("a"), first, QStringLiteral("First?")},
                                         {QStringLiteral("b"), first, QStringLiteral("Again?")}});

    const QList<Result> results = describeWorkerItems(runner, batch);

    ASSERT_EQ(results.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // With no failing item, turn i belongs to item i. The bounds-checked at() throws if fewer
        // turns than results were recorded, rather than reading past the end.
        const FakeTurn& turn = runner.turns().at(std::size_t(i));
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].id, batch.items[i].id);
        EXPECT_EQ(results[i].error, std::nullopt);
        // The default script echoes the prompt and the JPEG's size in two chunks, so this text
        // proves both that the right item was described and that the chunks were joined.
        EXPECT_EQ(results[i].rawDescription,
                  QStringLiteral("%1 (%2 bytes)").arg(batch.items[i].prompt).arg(turn.jpeg.size()));
        // Conversations are numbered from 1 as they are opened, so 1, 2, 3 means a fresh one for
        // each item, with no earlier prompt carried along.
        EXPECT_EQ(turn.conversation, i + 1);
        EXPECT_EQ(turn.systemPrompt, batch.systemPrompt);
        EXPECT_EQ(turn.prompt, batch.items[i].prompt);
        EXPECT_EQ(turn.contentKinds,
                  (std::vector{VisualMessageContent::Kind::text, VisualMessageContent::Kind::image}));
        EXPECT_EQ(turn.maximumLongSide, 384);
        EXPECT_EQ(turn.options.maximumTokens, 77);
        EXPECT_EQ(turn.options.temperature, 0.1f);
        EXPECT_TRUE(turn.options.enableThinking);
    }
    // The image handed over is the file's bytes as they are.
    QFile file(second);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Turn 0 is compared with the second file because the first item of the batch points to it.
    EXPECT_EQ(runner.turns().at(0).jpeg, file.readAll());
}

TEST_F(DescribeWorkerItemsTest, AFailedItemGetsItsErrorAndTheBatchGoesOn) {
    const QString jpeg = test::writeJPEG(m_workspace);
    const QString notJPEG = m_workspace + QStringLiteral("/not-a.jpg");
    // The file exists and can be read, so this item gets past the reading step and fails on its
    // leading bytes, despite the .jpg name.
    glimmerdeck::test::writeBytes(notJPEG, "GIF89a");
    const QString missing = m_workspace + QStringLiteral("/missing.jpg");
    // The prompt tells the model how to answer.
    FakeVisualModelRunner runner([](const FakeTurn& turn) -> std::vector<VisualGenerationResponse> {
        // The chunk before the error checks that "Half" does not end up as the description of a
        // failed item.
        if (turn.prompt == QLatin1String("fail"))
            return {test::chunk(QStringLiteral("Half")), test::streamError(QStringLiteral("runtime failed"))};
        // An empty stream is a success with empty text, not an error.
        if (turn.prompt == QLatin1String("silent")) return {};
        return {test::chunk(QStringLiteral("  Raw, untrimmed text\n"))};
    });
    const LowOCRVisualWorkerRequest batch = request({{QStringLiteral("missing"), missing, QStringLiteral("describe")},
                                         {QStringLiteral("ok-1"), jpeg, QStringLiteral("describe")},
                                         {QStringLiteral("not-jpeg"), notJPEG, QStringLiteral("describe")},
                                         {QStringLiteral("stream"), jpeg, QStringLiteral("fail")},
                                         {QStringLiteral("empty"), jpeg, QStringLiteral("silent")},
                                         {QStringLiteral("ok-2"), jpeg, QStringLiteral("describe")}});

    const QList<Result> results = describeWorkerItems(runner, batch);

    // The bad items stand between good ones, so the two "ok" results show that the batch continues
    // after a failure. The spaces and the line break in their text must come through untouched.
    const QList<Result> expected = {
        {QStringLiteral("missing"), std::nullopt,
         QStringLiteral("The file \u201cmissing.jpg\u201d could not be read: No such file or directory")},
        {QStringLiteral("ok-1"), QStringLiteral("  Raw, untrimmed text\n"), std::nullopt},
        {QStringLiteral("not-jpeg"), std::nullopt, QStringLiteral("The image is not a JPEG")},
        {QStringLiteral("stream"), std::nullopt, QStringLiteral("The visual-description generation stream failed")},
        {QStringLiteral("empty"), QString(), std::nullopt},
        {QStringLiteral("ok-2"), QStringLiteral("  Raw, untrimmed text\n"), std::nullopt},
    };
    EXPECT_EQ(results, expected);
    // The missing file and the refused image never reached generation.
    EXPECT_EQ(runner.turns().size(), 4u);
    // An image that gave no text still has a description, the empty one.
    ASSERT_TRUE(results[4].rawDescription);
    EXPECT_TRUE(results[4].rawDescription->isEmpty());
}

} // namespace
} // namespace glimmerdeck::worker
