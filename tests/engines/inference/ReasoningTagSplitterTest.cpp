/*
 * Feeds text to one splitter piece by piece and checks which segments come back, each flagged as
 * reasoning or answer. A table drives the parameterized test, where every row gets a fresh
 * splitter, its pushes run in order and finish comes last. A separate test passes a last piece to
 * finish and then reuses the same splitter.
 */
#include "engines/inference/ReasoningTagSplitter.h"

#include <gtest/gtest.h>

#include <vector>

using glimmerdeck::inference::ReasoningTagSplitter;
using Segment = ReasoningTagSplitter::Segment;

namespace {

Segment answer(const char* text) { return {false, QString::fromUtf8(text)}; }
Segment reasoning(const char* text) { return {true, QString::fromUtf8(text)}; }

// What each push returns, then what finish returns.
struct Stream {
    const char* name;
    std::vector<const char*> pieces;
    // One list per piece, empty when the piece yields no text yet, as "<th" does because it may
    // still grow into a tag.
    std::vector<std::vector<Segment>> pushed;
    std::vector<Segment> finished;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Stream.
void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

class ReasoningTagSplitterStreams : public ::testing::TestWithParam<Stream> {};

TEST_P(ReasoningTagSplitterStreams, separatesReasoningFromTheAnswer) {
    const Stream& s = GetParam();
    // Must be fatal, since the loop indexes pushed by the position in pieces.
    ASSERT_EQ(s.pieces.size(), s.pushed.size());
    ReasoningTagSplitter splitter;
    for (size_t i = 0; i < s.pieces.size(); ++i)
        EXPECT_EQ(splitter.push(QString::fromUtf8(s.pieces[i])), s.pushed[i]) << "piece " << i;
    EXPECT_EQ(splitter.finish(), s.finished);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReasoningTagSplitterStreams,
    ::testing::Values(
        Stream{"no tags", {"A cat ", "on a mat."}, {{answer("A cat ")}, {answer("on a mat.")}}, {}},
        Stream{"whole tags in one piece", {"<think>hmm</think>A cat."}, {{reasoning("hmm"), answer("A cat.")}}, {}},
        Stream{"tags split across pieces",
               {"<th", "ink>hm", "m</", "think", ">A cat."},
               {{}, {reasoning("hm")}, {reasoning("m")}, {}, {answer("A cat.")}},
               {}},
        Stream{"a held-back start that is no tag", {"a <", "b"}, {{answer("a ")}, {answer("<b")}}, {}},
        Stream{"a lone closing tag is text", {"x</think>y"}, {{answer("x</think>y")}}, {}},
        Stream{"reasoning never closed", {"<think>still"}, {{reasoning("still")}}, {}},
        Stream{"unfinished tag at the end is text", {"done <thi"}, {{answer("done ")}}, {answer("<thi")}},
        Stream{"unfinished closing tag inside reasoning", {"<think>a</thi"}, {{reasoning("a")}}, {reasoning("</thi")}},
        Stream{"empty reasoning", {"<think></think>", "ok"}, {{}, {answer("ok")}}, {}},
        Stream{"twice", {"<think>a</think>b<think>c</think>d"},
               {{reasoning("a"), answer("b"), reasoning("c"), answer("d")}}, {}}));

TEST(ReasoningTagSplitter, finishTakesTheLastPieceAndStartsAfresh) {
    ReasoningTagSplitter splitter;
    EXPECT_EQ(splitter.push(QStringLiteral("<think>a")), std::vector<Segment>{reasoning("a")});
    // The open reasoning carries over from push, so "b" is still reasoning. The final "<" can no
    // longer become a tag and joins "c " in one segment.
    EXPECT_EQ(splitter.finish(QStringLiteral("b</think>c <")), (std::vector<Segment>{reasoning("b"), answer("c <")}));
    // Neither the "<" nor the reasoning state survives finish.
    EXPECT_EQ(splitter.push(QStringLiteral("plain")), std::vector<Segment>{answer("plain")});
}

} // namespace
