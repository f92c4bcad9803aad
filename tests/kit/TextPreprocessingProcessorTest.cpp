/*
 * Pins down how raw screen text, descriptions and queries become the bounded strings that
 * TextPreprocessingProcessor hands out. The early tests cover the static steps one at a time:
 * normalising, cleaning, truncating and counting characters. The later ones go through
 * prepareQuery and prepareDocumentText, which combine those steps, so a changed rule in one step
 * can fail tests in both groups. Tests that score, prepare or detect a language build their own
 * processor, and with it start from an empty language cache.
 */
#include "kit/TextPreprocessingProcessor.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
using P = TextPreprocessingProcessor;

namespace {

// Both strings hold UTF-8 bytes and pass through u() before use. In a new row, keep the digits 0-9
// and letters a-f from directly following a \x escape: C++ would read them as part of that escape.
struct TextCase {
    const char* input;
    const char* expected;
};

QString u(const char* text) { return QString::fromUtf8(text); }
QString repeated(const QString& piece, int times) { return piece.repeated(times); }

} // namespace

// Text that is blank stays empty and gains no full stop; other text gains one only if it lacks an
// end mark. A run of dots shrinks to three and a run of ! or ? to one, but dots parted by spaces
// are not a run.
TEST(TextPreparation, NormalizeTable) {
    for (const TextCase& c : {
             TextCase{"", ""},
             TextCase{" \n\t ", ""},
             TextCase{"Hello world", "Hello world."},
             TextCase{"  Hello \n\n world  ", "Hello world."},
             TextCase{"Is it?", "Is it?"},
             TextCase{"Wait.....", "Wait..."},
             TextCase{"Wow!!!", "Wow!"},
             TextCase{"Really??", "Really?"},
             TextCase{"Done.", "Done."},
             TextCase{"a . . b", "a . . b."},
         }) {
        EXPECT_EQ(P::normalizeText(u(c.input)), u(c.expected)) << c.input;
    }
}

// Cleaning also lowers the case and ends the text as normalising does, yet leaves no lone full
// stop when everything is removed. In the row of digits, 2 letters among 17 characters are about
// 12 %, well under the 30 % limit.
TEST(TextPreparation, CleanTable) {
    for (const TextCase& c : {
             TextCase{"", ""},
             // Stop words, clock times and percentages only.
             TextCase{"Verizon LTE 9:41 AM 87% Done Cancel", ""},
             // UI phrases and keyboard rows go.
             TextCase{"Meeting notes for Friday Tweet your reply Q W E R T Y U I O P", "meeting notes for friday."},
             // One-letter pieces: only a and i stay.
             TextCase{"I saw a b c 1 2 x cat", "i saw a cat."},
             // Stray symbols become spaces; listed punctuation stays.
             TextCase{"Price: $40 (net) \xE2\x9C\x93 \xE2\x80\xA2 total", "price: $40 (net) total."},
             // Letters 30 % or less of the characters: dropped whole.
             TextCase{"12 34 56 78 90 ab", ""},
             TextCase{"Caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 na\xC3\xAFve", "caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 na\xC3\xAFve."},
             TextCase{"Line one\nLine two", "line one line two."},
         }) {
        EXPECT_EQ(P::cleanOCRText(u(c.input)), u(c.expected)) << c.input;
    }
}

TEST(TextPreparation, QualityScoreTable) {
    P processor;
    struct Case {
        QString text;
        double expected;
    };
    const QString tenLetters = QStringLiteral("abcdefghij k."); // 13 characters: 11 letters, 1 space, 1 stop
    for (const Case& c : {
             Case{QString(), 0.0},
             Case{QStringLiteral("short"), 0.0},         // under 11 characters, letters not below 95 %
             Case{QStringLiteral("abcdefghij."), 0.7},   // 11 characters: 0.3 + 0.4
             Case{QStringLiteral("abcdefghi j."), 0.7},  // 12 characters with one space: 0.3 + 0.4
             Case{QStringLiteral("$$$$ $$$$ $$$$"), 0.2}, // 0.3 + 0.2 (spaces) - 0.3 (symbols)
             Case{tenLetters, 0.7},
         }) {
        // The scores are sums of decimal fractions, which binary doubles hold only approximately,
        // hence a tolerance instead of equality.
        EXPECT_NEAR(processor.qualityScore(c.text), c.expected, 1e-9) << c.text.toStdString();
    }
    // English prose of 24+ characters earns the language bonus.
    EXPECT_NEAR(processor.qualityScore(QStringLiteral("The weather report for tomorrow says rain and wind.")), 1.0, 1e-9);
    // 1200 characters start from a base of 0.2.
    const QString long1200 = repeated(QStringLiteral("1234567890"), 120);
    EXPECT_NEAR(processor.qualityScore(long1200), 0.2, 1e-9);
}

TEST(TextPreparation, TruncateTable) {
    // The closing b marks the true end of the first sentence, so a cut even one character early
    // would show.
    const QString s300 = repeated(QStringLiteral("a"), 299) + QStringLiteral("b");
    const QString twoSentences = s300 + QStringLiteral(". ") + s300;
    // The whole is 602 characters, over the limit, so only the first sentence is kept, without its
    // full stop.
    EXPECT_EQ(P::truncateText(twoSentences, 500), s300);

    // First sentence of 520 characters: whole words instead.
    QString words520;
    while (P::characterCount(words520) < 520) words520 += QStringLiteral("word ");
    // The loop stops at exactly 520 characters, the last a space. Swapping that space for x keeps
    // the length and makes the sentence end in a word.
    words520 = words520.left(519) + QLatin1Char('x');
    const QString longFirst = words520 + QStringLiteral(". tail");
    const QString cut = P::truncateText(longFirst, 500);
    EXPECT_LE(P::characterCount(cut), 500);
    // A hundred words of four letters with single spaces between them take 499 characters and a
    // 101st would need 504; 99 words would be 494 and fail here.
    EXPECT_GE(P::characterCount(cut), 495);
    EXPECT_TRUE(cut.startsWith(QStringLiteral("word word")));
    EXPECT_FALSE(cut.endsWith(QLatin1Char(' ')));

    EXPECT_EQ(P::truncateText(QStringLiteral("short"), 500), QStringLiteral("short"));

    // Unspaced text longer than the limit is cut at the limit, in user-perceived characters.
    const QString cjk = repeated(QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), 200); // 600 characters
    // left() counts UTF-16 units, which match characters here because each of these takes one
    // unit.
    EXPECT_EQ(P::truncateText(cjk, 500), cjk.left(500));
    const QString url = QStringLiteral("https://example.org/") + repeated(QStringLiteral("x"), 600);
    // The dot inside the host name has no space after it and does not count as the end of a
    // sentence.
    EXPECT_EQ(P::truncateText(url, 500), url.left(500));
    // A flag is one character of two code points (four UTF-16 units): never split.
    const QString flags = repeated(QString::fromUtf8("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"), 10);
    EXPECT_EQ(P::truncateText(flags, 3), flags.left(12));
}

TEST(TextPreparation, CharactersAreGraphemeClusters) {
    EXPECT_EQ(P::characterCount(QString::fromUtf8("e\xCC\x81")), 1);                 // e + combining accent
    EXPECT_EQ(P::characterCount(QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")), 1); // thumbs up + skin tone
    EXPECT_EQ(P::characterCount(QStringLiteral("\r\n")), 1);
}

TEST(TextPreparation, QueryCarriesTheInstructionWithinTwoHundredCharacters) {
    P processor;
    // The instruction's length sets the room left for the query: 200 - 98 = 102 characters.
    EXPECT_EQ(P::characterCount(P::queryInstruction()), 98);
    EXPECT_EQ(processor.prepareQuery(QStringLiteral("  red   invoice ")),
              P::queryInstruction() + QStringLiteral("red invoice."));

    QString query;
    // Each word with its space takes 6 characters, so 25 words make 150, or 149 once trimmed: more
    // than the room left.
    for (int i = 0; P::characterCount(query) < 150; ++i) query += QStringLiteral("word%1 ").arg(i % 10);
    query = query.trimmed();
    const QString prepared = processor.prepareQuery(query);
    EXPECT_LE(P::characterCount(prepared), 200);
    EXPECT_TRUE(prepared.startsWith(P::queryInstruction()));
    const QString kept = prepared.mid(P::queryInstruction().size());
    // Being a plain prefix of the query also shows that no full stop follows the cut.
    EXPECT_TRUE(query.startsWith(kept));
    // Seventeen whole words take 101 of the 102 characters available, so a cut between words
    // clears this bound easily.
    EXPECT_GT(P::characterCount(kept), 90);

    // A short CJK query is kept whole.
    const QString cjk = QString::fromUtf8("会議の資料");
    EXPECT_EQ(processor.prepareQuery(cjk), P::queryInstruction() + cjk + QStringLiteral("."));
}

TEST(TextPreparation, DocumentTexts) {
    P processor;
    const QString ocr = QStringLiteral("9:41 LTE 87% Quarterly budget meeting moved to Friday afternoon in the main office");
    const QString description = QStringLiteral("A calendar screenshot showing a budget meeting on Friday");

    // The result is an optional, and an empty optional never equals a string, so this comparison
    // also proves that a document was produced.
    EXPECT_EQ(processor.prepareDocumentText(ocr, QString()),
              QStringLiteral("quarterly budget meeting moved to friday afternoon in the main office."));
    // Description first, then the recognised text; two full stops between them survive.
    EXPECT_EQ(processor.prepareDocumentText(ocr, description),
              description + QStringLiteral(".. quarterly budget meeting moved to friday afternoon in the main office."));
    // Low-quality recognised text and no description: nothing.
    EXPECT_FALSE(processor.prepareDocumentText(QStringLiteral("|| ## 12 34 ~~"), QString()).has_value());
    const auto stats = processor.documentTextStatistics(QStringLiteral("|| ## 12 34 ~~"), QString());
    // The length is that of the raw text, counted even though no document comes of it.
    EXPECT_EQ(stats.ocrLength, 14);
    EXPECT_EQ(stats.descriptionLength, 0);
    EXPECT_EQ(stats.documentLength, 0);
    // A 12-character description scores 0.7: not taken as a description, but fine as screen text.
    EXPECT_FALSE(processor.prepareDocumentText(QString(), QStringLiteral("abcdefghi j.")).has_value());
    EXPECT_EQ(processor.prepareDocumentText(QStringLiteral("abcdefghi jk"), QString()), QStringLiteral("abcdefghi jk."));

    EXPECT_EQ(P::prepareDescriptionText(QString()), QString());
    EXPECT_EQ(P::prepareDescriptionText(QStringLiteral(" a  b ")), QStringLiteral("a b."));
}

TEST(TextPreparation, UnspacedCJKScreenTextStillYieldsADocument) {
    P processor;
    // 600 characters of Japanese with dates and no spaces: before the hard cut this gave no document text.
    const QString sentence = QString::fromUtf8("会議は12月16日に変更"); // 12 characters
    const QString ocr = repeated(sentence, 50);
    const auto document = processor.prepareDocumentText(ocr, QString());
    ASSERT_TRUE(document.has_value());
    // Without spaces there is no word boundary to fall back to, so the limit is filled exactly.
    EXPECT_EQ(P::characterCount(*document), 500);
    EXPECT_EQ(processor.detectLanguage(ocr), QStringLiteral("ja"));
}

TEST(TextPreparation, LanguageDetectionIsCachedByItsFirst512Characters) {
    P processor;
    EXPECT_FALSE(processor.detectLanguage(QStringLiteral("too short to tell")).has_value());
    // A text too short to judge leaves no entry behind.
    EXPECT_EQ(processor.languageCacheCount(), 0u);

    QString english;
    while (P::characterCount(english) < 1000) english += QStringLiteral("The quick brown fox jumps over the lazy dog. ");
    english = english.left(1000);
    EXPECT_EQ(processor.detectLanguage(english), QStringLiteral("en"));
    // Same first 512 characters, same key: the count stays at one, where a key made from the whole
    // text would give two.
    EXPECT_EQ(processor.detectLanguage(english.left(512)), QStringLiteral("en"));
    EXPECT_EQ(processor.languageCacheCount(), 1u);

    EXPECT_EQ(processor.detectLanguage(QStringLiteral("Le rapport météo de demain annonce de la pluie et du vent.")),
              QStringLiteral("fr"));
    EXPECT_EQ(processor.languageCacheCount(), 2u);
}

TEST(TextPreparation, LanguageCacheIsEmptiedWholeWhenFull) {
    P processor;
    // The number makes each text a distinct key within its first 512 characters, so the loop adds
    // 2048 entries.
    for (int i = 0; i < 2048; ++i)
        processor.detectLanguage(QStringLiteral("Sample sentence number %1 about the weather").arg(i));
    EXPECT_EQ(processor.languageCacheCount(), 2048u);
    processor.detectLanguage(QStringLiteral("One more sentence about the weather report"));
    // Entry 2049 clears the others and is then stored itself; dropping a single old entry would
    // leave 2048.
    EXPECT_EQ(processor.languageCacheCount(), 1u);
}
