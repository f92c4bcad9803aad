/*
 * Feeds scripted response streams to collectGeneratedText and checks the joined text or the
 * WorkerError that comes out. Each row of the first table holds a stream and the text it should
 * give, and the test replays the row through a callback, so no model or conversation takes part. A
 * second table pins the wording of four error cases and checks that two errors are equal exactly
 * when their cases are.
 */
#include "FakeVisualModel.h"

#include "worker/CollectGeneratedText.h"
#include "worker/WorkerError.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace glimmerdeck::worker {
namespace {

using inference::VisualGenerationResponse;
using inference::VisualMessageContent;
using test::chunk;
using test::complete;
using test::reasoningChunk;
using test::streamError;

VisualMessageContent text(const char* value) {
    return VisualMessageContent::fromText(QString::fromUtf8(value));
}

VisualMessageContent image() {
    // The image pointer stays null because the rows only check that a content of this kind adds no
    // text; nothing here decodes it.
    return {VisualMessageContent::Kind::image, {}, nullptr};
}

// The rows together fix one rule: a complete message supplies text only while the gathered text is
// still empty. After the chunk "Kept" the message "Replaced" is dropped, but after an empty chunk
// the message "From the message" is taken. Chunks that come after a message are appended to it.
TEST(CollectGeneratedText, GathersTheStreamAsTheTableSays) {
    const struct {
        const char* name;
        std::vector<VisualGenerationResponse> stream;
        std::optional<QString> expected; // nothing: the stream fails
    } cases[] = {
        {"nothing at all is the empty text", {}, QString()},
        {"chunks are joined without a separator",
         {chunk(QStringLiteral("A terminal ")), chunk(QStringLiteral("window")), chunk(QStringLiteral(" é🙂"))},
         QStringLiteral("A terminal window é🙂")},
        {"a complete message after chunks is ignored",
         {chunk(QStringLiteral("Kept")), complete({text("Replaced")})},
         QStringLiteral("Kept")},
        {"a complete message first, then chunks appended after it",
         {complete({text("A chart"), text(" of sales")}), chunk(QStringLiteral(", then")),
          chunk(QStringLiteral(" more"))},
         QStringLiteral("A chart of sales, then more")},
        {"only the text contents of a complete message count, in order",
         {complete({text("Left"), image(), text(" right")})},
         QStringLiteral("Left right")},
        {"a complete message without text leaves the text empty", {complete({image()})}, QString()},
        {"a complete message after empty chunks still counts",
         {chunk(QString()), complete({text("From the message")})},
         QStringLiteral("From the message")},
        {"reasoning never enters the text",
         {reasoningChunk(QStringLiteral("Let me look. ")), chunk(QStringLiteral("A map")),
          reasoningChunk(QStringLiteral("done"))},
         QStringLiteral("A map")},
        {"reasoning alone is the empty text", {reasoningChunk(QStringLiteral("Thinking"))}, QString()},
        {"an error after chunks fails and drops them",
         {chunk(QStringLiteral("Half a sen")), streamError(QStringLiteral("decode failed"))},
         std::nullopt},
        {"an error first fails whatever follows",
         {streamError(QStringLiteral("out of memory")), chunk(QStringLiteral("late")), complete({text("late")})},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stream is a function that pushes its responses into the callback before it returns.
        // It holds the row by reference, so it must be used within this iteration. It does not
        // stop at an error response by itself: only an exception from the callback ends the loop
        // early.
        const VisualResponseStream stream = [&](const auto& onResponse) {
            for (const auto& response : c.stream) onResponse(response);
        };
        // A row that expects QString() still has a value here, so it is compared as empty text.
        // Only std::nullopt leads to the branch that demands an exception.
        if (c.expected) {
            EXPECT_EQ(collectGeneratedText(stream), *c.expected);
        } else {
            try {
                collectGeneratedText(stream);
                // This records a failure without throwing, so the handler below does not run and
                // the remaining rows are still tried.
                ADD_FAILURE() << "the stream did not fail";
            } catch (const WorkerError& error) {
                EXPECT_EQ(error, WorkerError(WorkerError::Case::generationStream));
                EXPECT_EQ(error.description(), QStringLiteral("The visual-description generation stream failed"));
            }
        }
    }
}

TEST(WorkerError, EachCaseHasItsOwnText) {
    const struct {
        WorkerError::Case errorCase;
        const char* description;
    } cases[] = {
        {WorkerError::Case::missingRequestPath, "A worker request path was not supplied"},
        {WorkerError::Case::emptyBatch, "The worker request did not contain any images"},
        {WorkerError::Case::invalidWorkspace, "The worker request is not inside a Glimmerdeck worker workspace"},
        {WorkerError::Case::generationStream, "The visual-description generation stream failed"},
    };
    for (const auto& c : cases) {
        const WorkerError error(c.errorCase);
        EXPECT_EQ(error.description(), QString::fromUtf8(c.description));
        // EXPECT_STREQ compares the characters; EXPECT_EQ on two char pointers would compare their
        // addresses.
        EXPECT_STREQ(error.what(), c.description);
        EXPECT_EQ(error, WorkerError(c.errorCase));
        // Four cases give sixteen pairs, of which the four on the diagonal must be equal and the
        // other twelve must differ.
        for (const auto& other : cases) {
            EXPECT_EQ(error == WorkerError(other.errorCase), other.errorCase == c.errorCase);
        }
    }
}

} // namespace
} // namespace glimmerdeck::worker
