/*
 * Feeds UTF-8 to Utf8StreamSplitter in pieces and checks the text that comes out of each call.
 * push must hold back the bytes of an unfinished character until a later piece completes or breaks
 * it, and finish must turn what is still held into a replacement character. One table covers valid
 * and broken input, another splits characters at every inner position, and a last test uses the
 * splitter again after finish.
 */
#include "engines/inference/Utf8StreamSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using glimmerdeck::inference::Utf8StreamSplitter;

namespace {

// What each push returns, then what finish returns.
struct Stream {
    const char* name;
    std::vector<std::string> pieces;
    // One entry for each piece; an empty string means that the push held everything back.
    std::vector<QString> pushed;
    QString finished;
};

// GoogleTest finds this by argument-dependent lookup and shows the name where it would otherwise
// dump the struct.
void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

class Utf8StreamSplitterStreams : public ::testing::TestWithParam<Stream> {};

TEST_P(Utf8StreamSplitterStreams, returnsWholeCharactersOnly) {
    const Stream& s = GetParam();
    ASSERT_EQ(s.pieces.size(), s.pushed.size());
    Utf8StreamSplitter splitter;
    for (size_t i = 0; i < s.pieces.size(); ++i) EXPECT_EQ(splitter.push(s.pieces[i]), s.pushed[i]) << "piece " << i;
    EXPECT_EQ(splitter.finish(), s.finished);
}

// A start that could still have become a character gives one U+FFFD as a whole: E2 82 before a
// letter gives one. A byte that cannot continue what came before is judged by itself: 80 may not
// follow E0, so E0 80 AF gives three. The literal after \x80 is split because b is a hex digit and
// would otherwise join the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8StreamSplitterStreams,
    ::testing::Values(
        Stream{"ascii", {"ab", "c"}, {QStringLiteral("ab"), QStringLiteral("c")}, {}},
        Stream{"four byte pieces of one", {"\xF0", "\x9F", "\x98", "\x80"},
               {{}, {}, {}, QStringLiteral(u"\U0001F600")}, {}},
        Stream{"lowest and highest of each length",
               {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
               {QStringLiteral(u"\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF")}, {}},
        Stream{"last before and first after the surrogates", {"\xED\x9F\xBF\xEE\x80\x80"},
               {QStringLiteral(u"\uD7FF\uE000")}, {}},
        Stream{"replacement character passes through", {"\xEF\xBF\xBD"}, {QStringLiteral(u"\uFFFD")}, {}},
        Stream{"stray continuation", {"a\x80" "b"}, {QStringLiteral(u"a\uFFFDb")}, {}},
        Stream{"bytes that never start a character", {"\xC0\xC1\xF5\xFF"},
               {QStringLiteral(u"\uFFFD\uFFFD\uFFFD\uFFFD")}, {}},
        Stream{"overlong two bytes", {"\xC0\xAF"}, {QStringLiteral(u"\uFFFD\uFFFD")}, {}},
        Stream{"overlong three bytes", {"\xE0\x80\xAF"}, {QStringLiteral(u"\uFFFD\uFFFD\uFFFD")}, {}},
        Stream{"surrogate", {"\xED\xA0\x80"}, {QStringLiteral(u"\uFFFD\uFFFD\uFFFD")}, {}},
        Stream{"beyond U+10FFFF", {"\xF4\x90\x80\x80"}, {QStringLiteral(u"\uFFFD\uFFFD\uFFFD\uFFFD")}, {}},
        Stream{"cut short by a letter", {"\xE2\x82" "a"}, {QStringLiteral(u"\uFFFDa")}, {}},
        Stream{"cut short by the next piece", {"\xF0\x9F\x98", "x"}, {{}, QStringLiteral(u"\uFFFDx")}, {}},
        Stream{"cut short by a new character", {"\xE2", "\xC3\xA9"}, {{}, QStringLiteral(u"\uFFFD\u00E9")}, {}},
        Stream{"incomplete tail", {"ok\xF0\x9F"}, {QStringLiteral("ok")}, QStringLiteral(u"\uFFFD")},
        Stream{"one byte tail", {"\xC3"}, {{}}, QStringLiteral(u"\uFFFD")},
        Stream{"nothing", {}, {}, {}}));

// Every multi-byte length, split at every inner position, with text on both sides.
struct Split {
    std::string character;
    // Number of bytes in the first piece.
    size_t at;
};

void PrintTo(const Split& s, std::ostream* os) { *os << s.character.size() << " bytes split at " << s.at; }

class Utf8StreamSplitterSplits : public ::testing::TestWithParam<Split> {};

TEST_P(Utf8StreamSplitterSplits, holdsTheCharacterBackUntilComplete) {
    const auto& [character, at] = GetParam();
    Utf8StreamSplitter splitter;
    // The letter must come out at once, although the bytes behind it are held back.
    EXPECT_EQ(splitter.push("a" + character.substr(0, at)), QStringLiteral("a"));
    EXPECT_EQ(splitter.push(character.substr(at) + "b"), QString::fromUtf8(character) + QStringLiteral("b"));
    EXPECT_EQ(splitter.finish(), QString());
}

TEST_P(Utf8StreamSplitterSplits, endingInsideTheCharacterGivesOneReplacement) {
    const auto& [character, at] = GetParam();
    Utf8StreamSplitter splitter;
    EXPECT_EQ(splitter.push(character.substr(0, at)), QString());
    // One replacement, whether one, two or three bytes were held.
    EXPECT_EQ(splitter.finish(), QString(QChar::ReplacementCharacter));
}

std::vector<Split> splits() {
    std::vector<Split> all;
    for (std::string c : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
        for (size_t at = 1; at < c.size(); ++at) all.push_back({c, at});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Table, Utf8StreamSplitterSplits, ::testing::ValuesIn(splits()));

TEST(Utf8StreamSplitter, finishTakesTheLastBytesAndLeavesTheSplitterEmpty) {
    Utf8StreamSplitter splitter;
    EXPECT_EQ(splitter.push("\xE2\x82"), QString());
    // AC completes the held E2 82 to the euro sign, and the new E2 at the end is cut off by finish
    // itself.
    EXPECT_EQ(splitter.finish("\xAC" "!\xE2"), QStringLiteral(u"\u20AC!\uFFFD"));
    // Had that E2 stayed behind, a replacement character would come before this one.
    EXPECT_EQ(splitter.push("\xC3\xA9"), QStringLiteral(u"\u00E9"));
    EXPECT_EQ(splitter.finish(), QString());
}

} // namespace
