/*
 * Drives the framer that cuts a byte stream into newline-terminated messages and drops the binary
 * heartbeats between them. Bytes go in through append, which returns the completed frames and the
 * number of heartbeats dropped, while an unfinished tail stays in the framer for the next call.
 * Two tables cover the cutting rules and the size limit, for the form that keeps the line feed and
 * the form that strips it. The single tests follow state across calls: after a failure, a changed
 * limit, a reset and delivery byte by byte.
 */
#include "engines/mcp/MCPHeartbeatFrame.h"
#include "engines/mcp/MCPNewlineMessageFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glimmerdeck::mcp {
namespace {

using Form = MCPNewlineMessageFramer::FrameForm;
using Frames = std::vector<std::string>;

// 32 times 1,048,576 bytes.
constexpr std::int64_t kMiB32 = 33'554'432;

// Gives 12 bytes: a four-byte signature and an eight-byte time stamp. The split positions in the
// table below rely on these sizes.
std::string heartbeat(std::uint64_t milliseconds) { return MCPHeartbeatFrame{milliseconds}.encode(); }

// A heartbeat whose time stamp holds a line-feed byte, which must never end a frame.
const std::string kHeartbeatWithFeed = heartbeat(0x0A0A0A0A0A0A0A0Aull);

struct ChunkCase {
    const char* name;
    Form form;
    // Each string is one call to append, so the borders between them decide what the framer sees
    // at once.
    std::vector<std::string> chunks;
    Frames frames;   // all frames over all chunks, in order
    int heartbeats;  // dropped over all chunks
    std::int64_t heldAfterwards;
};

class FramerChunkTable : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(FramerChunkTable, CutsTheChunksIntoTheExpectedFrames) {
    const ChunkCase& testCase = GetParam();
    // One framer serves all chunks of a case, since the held tail is what joins them.
    MCPNewlineMessageFramer framer(kMiB32, testCase.form);
    Frames frames;
    int heartbeats = 0;
    for (const std::string& chunk : testCase.chunks) {
        auto appended = framer.append(chunk);
        frames.insert(frames.end(), appended.frames.begin(), appended.frames.end());
        heartbeats += appended.heartbeatsDropped;
    }
    // The results are summed over all calls, so a case states what came out in total and not at
    // which chunk.
    EXPECT_EQ(frames, testCase.frames);
    EXPECT_EQ(heartbeats, testCase.heartbeats);
    EXPECT_EQ(framer.bufferedByteCount(), testCase.heldAfterwards);
}

const std::string kSignature(MCPHeartbeatFrame::signature.begin(), MCPHeartbeatFrame::signature.end());

// Heartbeats are recognized at the start of a frame only; after "ab" the same bytes are data. The
// value 0x41 is used there because its encoding contains no line feed, so the whole text stays one
// frame. A start that could still become a heartbeat is held: four signature bytes and seven more
// make 11, one short. Three signature bytes followed by { can no longer match and turn into data.
// The split heartbeat arrives as 2, 7 and 3 bytes. In the first row, {"b": is the held tail of 5
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Chunks, FramerChunkTable,
    ::testing::Values(
        ChunkCase{"LinePlusFiveHeldBytes", Form::lineWithFeed, {"{\"a\":1}\n{\"b\":"}, {"{\"a\":1}\n"}, 0, 5},
        ChunkCase{"HeldBytesCompletedByTheNextChunk", Form::lineWithFeed, {"{\"a\":1}\n{\"b\":", "2}\n"},
                  {"{\"a\":1}\n", "{\"b\":2}\n"}, 0, 0},
        ChunkCase{"EmptyChunkChangesNothing", Form::lineWithFeed, {"abc", ""}, {}, 0, 3},
        ChunkCase{"EmptyLineIsAFrameForTheBridge", Form::lineWithFeed, {"a\n\nb\n"}, {"a\n", "\n", "b\n"}, 0, 0},
        ChunkCase{"EmptyLineDroppedForTheServer", Form::messageWithoutFeed, {"a\n\nb\n"}, {"a", "b"}, 0, 0},
        ChunkCase{"CarriageReturnKept", Form::messageWithoutFeed, {"{}\r\n{}\r\n"}, {"{}\r", "{}\r"}, 0, 0},
        ChunkCase{"SplitMessageYieldedOnceItsFeedArrives", Form::messageWithoutFeed, {"{\"x", "\":", "1}\nre"},
                  {"{\"x\":1}"}, 0, 2},
        ChunkCase{"HeartbeatBeforeALine", Form::lineWithFeed, {heartbeat(5) + "{}\n"}, {"{}\n"}, 1, 0},
        ChunkCase{"HeartbeatAfterALine", Form::lineWithFeed, {"{}\n" + heartbeat(5)}, {"{}\n"}, 1, 0},
        ChunkCase{"HeartbeatsAroundALineInOneChunk", Form::messageWithoutFeed,
                  {heartbeat(1) + "{}\n" + heartbeat(2) + heartbeat(3) + "[]\n"}, {"{}", "[]"}, 3, 0},
        ChunkCase{"HeartbeatSplitBeforeALine", Form::lineWithFeed,
                  {heartbeat(7).substr(0, 2), heartbeat(7).substr(2, 7), heartbeat(7).substr(9) + "{}\n"}, {"{}\n"}, 1,
                  0},
        ChunkCase{"HeartbeatSplitAfterALine", Form::lineWithFeed, {"{}\n" + heartbeat(7).substr(0, 6), heartbeat(7).substr(6)},
                  {"{}\n"}, 1, 0},
        ChunkCase{"HeartbeatTimeStampFeedIsNoDelimiter", Form::lineWithFeed,
                  {kHeartbeatWithFeed.substr(0, 8), kHeartbeatWithFeed.substr(8) + "{}\n"}, {"{}\n"}, 1, 0},
        ChunkCase{"PartialSignatureWaits", Form::lineWithFeed, {kSignature.substr(0, 3)}, {}, 0, 3},
        ChunkCase{"SignatureWithoutTimeStampWaits", Form::lineWithFeed, {kSignature + "1234567"}, {}, 0, 11},
        ChunkCase{"ThreeSignatureBytesThenDataAreData", Form::lineWithFeed, {"\xF0\x9F\x92", "{}\n"},
                  {"\xF0\x9F\x92{}\n"}, 0, 0},
        ChunkCase{"FourBytesEmojiIsData", Form::messageWithoutFeed, {"\xF0\x9F\x92\x96 hi\n"}, {"\xF0\x9F\x92\x96 hi"}, 0, 0},
        ChunkCase{"HeartbeatInsideAFrameIsData", Form::lineWithFeed, {"ab" + heartbeat(0x41) + "\n"},
                  {"ab" + heartbeat(0x41) + "\n"}, 0, 0},
        ChunkCase{"HeartbeatAfterHeldDataIsData", Form::lineWithFeed, {"ab", heartbeat(0x41) + "\n"},
                  {"ab" + heartbeat(0x41) + "\n"}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    Form form;
    std::int64_t limit;
    std::int64_t bodyBytes; // bytes before the line feed (or in all, without one)
    // Without the feed the body stays an unfinished tail, which is measured against the limit as
    // well.
    bool withFeed;
    bool fails;
    // The size the exception should name; unused when the case is expected to pass.
    std::int64_t reportedBytes;
};

class FramerLimitTable : public ::testing::TestWithParam<LimitCase> {};

TEST_P(FramerLimitTable, EnforcesTheLimitOnBothSidesOfTheBoundary) {
    const LimitCase& testCase = GetParam();
    MCPNewlineMessageFramer framer(testCase.limit, testCase.form);
    std::string chunk(static_cast<std::size_t>(testCase.bodyBytes), 'x');
    if (testCase.withFeed) chunk += '\n';
    if (!testCase.fails) {
        const auto appended = framer.append(chunk);
        EXPECT_EQ(appended.frames.size(), testCase.withFeed ? 1u : 0u);
        // A finished frame leaves nothing behind, whereas an accepted tail remains held in full.
        EXPECT_EQ(framer.bufferedByteCount(), testCase.withFeed ? 0 : testCase.bodyBytes);
        return;
    }
    // The exception carries the sizes, so it is caught and inspected instead of merely expected.
    try {
        framer.append(chunk);
        FAIL() << "no framing error";
    } catch (const MCPNewlineMessageFramer::FramingError& error) {
        EXPECT_EQ(error.bufferedBytes(), testCase.reportedBytes);
        EXPECT_EQ(error.maximumBytes(), testCase.limit);
    }
    // A failed append also discards what was held, leaving the framer empty.
    EXPECT_EQ(framer.bufferedByteCount(), 0);
}

// With the feed counted, a body of 33,554,431 bytes plus one feed just fits, and one byte more is
// reported as 33,554,433. With the feed stripped, a body of 33,554,432 bytes fits although
// 33,554,433 bytes arrive. A tail one byte over fails without waiting for its feed, so the buffer
// cannot grow without bound.
INSTANTIATE_TEST_SUITE_P(
    Limits, FramerLimitTable,
    ::testing::Values(
        // The bridge counts the line feed.
        LimitCase{"BridgeFrameExactlyAtLimit", Form::lineWithFeed, kMiB32, kMiB32 - 1, true, false, 0},
        LimitCase{"BridgeFrameOneOver", Form::lineWithFeed, kMiB32, kMiB32, true, true, kMiB32 + 1},
        LimitCase{"BridgeTailAtLimitStaysHeld", Form::lineWithFeed, kMiB32, kMiB32, false, false, 0},
        LimitCase{"BridgeTailOneOverFailsAtOnce", Form::lineWithFeed, kMiB32, kMiB32 + 1, false, true, kMiB32 + 1},
        // The server does not.
        LimitCase{"ServerMessageExactlyAtLimit", Form::messageWithoutFeed, kMiB32, kMiB32, true, false, 0},
        LimitCase{"ServerMessageOneOver", Form::messageWithoutFeed, kMiB32, kMiB32 + 1, true, true, kMiB32 + 1},
        LimitCase{"ServerTailOneOverFailsAtOnce", Form::messageWithoutFeed, kMiB32, kMiB32 + 1, false, true, kMiB32 + 1},
        LimitCase{"ServerBeforeApprovalAtLimit", Form::messageWithoutFeed, 65'536, 65'536, true, false, 0},
        LimitCase{"ServerBeforeApprovalOneOver", Form::messageWithoutFeed, 65'536, 65'537, true, true, 65'537},
        LimitCase{"ServerBeforeApprovalTailOneOver", Form::messageWithoutFeed, 65'536, 65'537, false, true, 65'537}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MCPNewlineMessageFramerTest, AnOversizedFrameAfterAGoodOneDropsBoth) {
    // The first line takes 9 bytes and fits into 16; the second has 20 before its feed. Because
    // append throws, the caller never receives the good line either.
    MCPNewlineMessageFramer framer(16, Form::lineWithFeed);
    EXPECT_THROW(framer.append("{\"ok\":1}\n" + std::string(20, 'y') + "\n"), MCPNewlineMessageFramer::FramingError);
    EXPECT_EQ(framer.bufferedByteCount(), 0);
    // The framer starts afresh after the failure.
    EXPECT_EQ(framer.append("{}\n").frames, Frames{"{}\n"});
}

TEST(MCPNewlineMessageFramerTest, AHeldTailThatGrowsPastTheLimitFails) {
    MCPNewlineMessageFramer framer(10, Form::messageWithoutFeed);
    // Ten bytes meet the limit exactly and are held. The eleventh, sent alone, must fail because
    // the limit applies to held and new bytes together.
    EXPECT_TRUE(framer.append("0123456789").frames.empty());
    EXPECT_THROW(framer.append("a"), MCPNewlineMessageFramer::FramingError);
}

TEST(MCPNewlineMessageFramerTest, WideningTheLimitKeepsTheHeldBytes) {
    MCPNewlineMessageFramer framer(8, Form::messageWithoutFeed);
    // These 8 bytes fill the first limit. The finished message has 16, so it gets through only if
    // the new limit takes effect and the held half is still there.
    EXPECT_TRUE(framer.append("{\"long\":").frames.empty());
    framer.setMaximumFrameBytes(64);
    EXPECT_EQ(framer.append("\"value\"}\n").frames, Frames{"{\"long\":\"value\"}"});
}

TEST(MCPNewlineMessageFramerTest, ResetForgetsHeldBytesButKeepsTheLimit) {
    MCPNewlineMessageFramer framer(kMiB32, Form::lineWithFeed);
    // Had these bytes survived the reset, the next frame would come out as partial{}.
    framer.append("partial");
    framer.reset();
    EXPECT_EQ(framer.bufferedByteCount(), 0);
    EXPECT_EQ(framer.maximumFrameBytes(), kMiB32);
    EXPECT_EQ(framer.append("{}\n").frames, Frames{"{}\n"});
}

TEST(MCPNewlineMessageFramerTest, AFrameArrivingByteByByteComesOutOnce) {
    // The second heartbeat's time stamp consists of eight line-feed bytes. Arriving singly, each
    // must be held as part of the heartbeat until all 12 bytes are present, not taken as the end
    // of a line.
    const std::string stream = heartbeat(99) + "{\"id\":1}\n" + kHeartbeatWithFeed + "{\"id\":2}\n";
    MCPNewlineMessageFramer framer(kMiB32, Form::messageWithoutFeed);
    Frames frames;
    int heartbeats = 0;
    for (char byte : stream) {
        auto appended = framer.append(std::string(1, byte));
        frames.insert(frames.end(), appended.frames.begin(), appended.frames.end());
        heartbeats += appended.heartbeatsDropped;
    }
    EXPECT_EQ(frames, (Frames{"{\"id\":1}", "{\"id\":2}"}));
    EXPECT_EQ(heartbeats, 2);
}

TEST(MCPHeartbeatFrameTest, EncodesTheSignatureAndALittleEndianTimeStamp) {
    // The lowest byte, 08, comes first after the signature and the highest, 01, last.
    EXPECT_EQ(MCPHeartbeatFrame{0x0102030405060708ull}.encode(),
              std::string("\xF0\x9F\x92\x93\x08\x07\x06\x05\x04\x03\x02\x01", 12));
    // True means the bytes do not yet contradict the signature. Empty input and a partial
    // signature therefore qualify, as does a full signature followed by other bytes. One differing
    // byte, 94 in place of 93, rules it out.
    EXPECT_TRUE(MCPHeartbeatFrame::mayBeginHeartbeat(""));
    EXPECT_TRUE(MCPHeartbeatFrame::mayBeginHeartbeat("\xF0\x9F"));
    EXPECT_TRUE(MCPHeartbeatFrame::mayBeginHeartbeat("\xF0\x9F\x92\x93{"));
    EXPECT_FALSE(MCPHeartbeatFrame::mayBeginHeartbeat("\xF0\x9F\x92\x94"));
    EXPECT_FALSE(MCPHeartbeatFrame::mayBeginHeartbeat("{"));
}

} // namespace
} // namespace glimmerdeck::mcp
