/*
 * Checks how a search query is scored as visual, textual or hybrid, and when a cross-modal
 * follow-on search is skipped. Most tests run the classifier on a table-driven tagger and spell
 * checker, so each share of the score can be worked out by hand from the words a case registers.
 * The scorers are also called one at a time, and the two caches are observed through the fakes'
 * call counts. Later tests put the Hunspell checker and the simple tagger through their own
 * verdicts, then join them to the classifier. The last test captures the log to check that query
 * text stays out of it.
 */
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"
#include "vectors/HunspellSpellChecker.h"
#include "vectors/QueryClassifier.h"
#include "vectors/SimpleWordTagger.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace glimmerdeck;
using LexicalClass = WordTagger::LexicalClass;
using NameType = WordTagger::NameType;

namespace {

// Tags by a table of words; whitespace and punctuation as such, unknown words as other words.
class FakeTagger final : public WordTagger {
public:
    QHash<QString, Token> words;
    // Counts tag() runs, so a classify() answered from the query cache shows as an unchanged
    // number.
    int calls = 0;

    std::vector<Token> tag(const QString& text) override {
        ++calls;
        std::vector<Token> tokens;
        QString current;
        // Ends the word collected so far. The empty check matters when two separators meet, as in
        // ") " or at the start of the text, where an empty token would otherwise be added.
        auto flush = [&] {
            if (current.isEmpty()) return;
            // The lookup is case-sensitive and uses the word as written, so a case has to register
            // "Alice" and not "alice".
            tokens.push_back(words.value(current, Token{current, LexicalClass::otherWord, NameType::none}));
            current.clear();
        };
        for (QChar c : text) {
            // The apostrophe belongs to the word, so "it's" is one token that a case can tag.
            // Other signs split: "config_file.json" gives config, _, file, . and json.
            if (c.isLetterOrNumber() || c == QLatin1Char('\'')) {
                current.append(c);
                continue;
            }
            flush();
            // One token per character, so three spaces make three whitespace tokens.
            tokens.push_back({QString(c), c.isSpace() ? LexicalClass::whitespace : LexicalClass::punctuation, NameType::none});
        }
        // A word at the end of the text has no separator after it to flush it.
        flush();
        return tokens;
    }
    // The token keeps the word itself as its text, so the tokens still join up to the tagged text.
    // Setting a word again replaces its earlier tag.
    void set(const QString& word, LexicalClass lexicalClass, NameType name = NameType::none) {
        words.insert(word, {word, lexicalClass, name});
    }
};

// Knows exactly the strings put in `known`, compared whole and with case, and counts each question
// so that tests can tell a cached verdict from a new one.
class FakeSpellChecker final : public SpellChecker {
public:
    QSet<QString> known;
    QHash<QString, int> asked;
    bool hasNoMisspelling(const QString& text) override {
        ++asked[text];
        return known.contains(text);
    }
};

// The fakes are shared with the classifier, so a test can register words or read counters after it
// is built. Members are initialized in declaration order: `classifier` must stay last, or it would
// be handed pointers that are not yet set.
struct Fixture {
    std::shared_ptr<FakeTagger> tagger = std::make_shared<FakeTagger>();
    std::shared_ptr<FakeSpellChecker> spelling = std::make_shared<FakeSpellChecker>();
    QueryClassifier classifier{tagger, spelling};
};

} // namespace

TEST(QueryClassifier, ClassificationEdges) {
    struct Case {
        const char* name;
        QString query;
        std::function<void(Fixture&)> setup;
        QueryType type;
        float visual;
        float textual;
    };
    // Weights are shares of the total score: "red car" collects 0.9 visual and nothing textual,
    // giving 0.9 / 0.9 = 1. With no score at all the small divisor keeps the division defined, and
    // both weights come out as 0.
    const std::vector<Case> cases = {
        {"empty", QString(), {}, QueryType::hybrid, 0.5f, 0.5f},
        {"nothing scores: divisor 0.01", QStringLiteral("Xyzzy Qwerty"), {}, QueryType::hybrid, 0.f, 0.f},
        {"only spaces: 0.4 + 0.2 visual", QStringLiteral("   "), {}, QueryType::visual, 1.f, 0.f},
        // 0.4 (dictionary word) + 0.2 (a lone noun) visual, 0.4 (apostrophe) textual: 0.6 is not above 0.6.
        {"0.6 visual is hybrid", QStringLiteral("it's"),
         [](Fixture& f) {
             f.spelling->known.insert(QStringLiteral("it's"));
             f.tagger->set(QStringLiteral("it's"), LexicalClass::noun);
         },
         QueryType::hybrid, 0.6f, 0.4f},
        // 0.4 + 0.3 (adjective and noun) + 0.2 (plain lower-case words) visual.
        {"adjective and noun", QStringLiteral("red car"),
         [](Fixture& f) {
             f.spelling->known += {QStringLiteral("red"), QStringLiteral("car")};
             f.tagger->set(QStringLiteral("red"), LexicalClass::adjective);
             f.tagger->set(QStringLiteral("car"), LexicalClass::noun);
         },
         QueryType::visual, 1.f, 0.f},
        // Textual: "." and camel case (0.5), "(" ")" (0.6), camel-case pattern (0.4), a number (0.3 + pattern 0.4).
        {"code-like", QStringLiteral("getUserName() failed 404"),
         [](Fixture& f) { f.tagger->set(QStringLiteral("404"), LexicalClass::number); }, QueryType::textual, 0.f, 1.f},
        // A personal name adds 0.3 textual next to the visual lone-noun 0.2 and dictionary 0.4.
        {"name", QStringLiteral("Alice"),
         [](Fixture& f) {
             // Lower case here but capitalized for the tagger below: words are lowered before the
             // spell check, while the tagger gets the query as typed.
             f.spelling->known.insert(QStringLiteral("alice"));
             // 0.6 / 0.9 is about 0.67, above the 0.6 limit, so the name's textual share does not
             // stop the query from being visual.
             f.tagger->set(QStringLiteral("Alice"), LexicalClass::noun, NameType::personalName);
         },
         QueryType::visual, 0.6f / 0.9f, 0.3f / 0.9f},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps registered words and cached results from leaking into
        // the next one.
        Fixture f;
        // Cases written with {} hold an empty std::function, which would throw if called.
        if (c.setup) c.setup(f);
        const auto result = f.classifier.classify(c.query);
        EXPECT_EQ(result.type, c.type) << c.name;
        EXPECT_NEAR(result.visualWeight, c.visual, 1e-5) << c.name;
        EXPECT_NEAR(result.textualWeight, c.textual, 1e-5) << c.name;
        // Confidence is the larger of the two weights, so a query where nothing scores gets 0,
        // while the empty query gets 0.5.
        EXPECT_FLOAT_EQ(result.confidence, c.query.isEmpty() ? 0.5f : std::max(c.visual, c.textual)) << c.name;
    }
}

TEST(QueryClassifier, ScorersAddTheirShares) {
    Fixture f;
    f.spelling->known += {QStringLiteral("sunset"), QStringLiteral("beach")};
    float v = 0, t = 0;
    f.classifier.scoreWordsAndPunctuation(QStringLiteral("Sunset beach"), v, t);
    EXPECT_FLOAT_EQ(v, 0.4f) << "words are checked lower-cased";
    EXPECT_FLOAT_EQ(t, 0.f);
    // Both sums go back to zero before each call, so every expectation sees the share of a single
    // scorer.
    v = t = 0;
    // Forgets the questions about "sunset" and "beach", otherwise the emptiness check below would
    // see them.
    f.spelling->asked.clear();
    f.classifier.scoreWordsAndPunctuation(QStringLiteral("one two three four"), v, t);
    EXPECT_FLOAT_EQ(v, 0.f) << "more than three words";
    EXPECT_TRUE(f.spelling->asked.isEmpty()) << "nothing spell-checked for long queries";
    v = t = 0;
    f.classifier.scoreSymbolsAndPatterns(QStringLiteral("a@b.io {x} [y] 0x1F https://z"), v, t);
    // Symbols capped at 3 (0.9) plus the e-mail, hex and web-address patterns (1.2).
    EXPECT_NEAR(t, 2.1f, 1e-5);
    EXPECT_FLOAT_EQ(v, 0.f);
    v = t = 0;
    // Three patterns at 0.4 each make 1.2, which leaves no room for a separate symbol share from
    // the underscore.
    f.classifier.scoreSymbolsAndPatterns(QStringLiteral("snake_case and CamelCase 12345"), v, t);
    EXPECT_NEAR(t, 1.2f, 1e-5) << "snake, camel and number patterns";
    v = t = 0;
    f.tagger->set(QStringLiteral("blue"), LexicalClass::adjective);
    f.tagger->set(QStringLiteral("green"), LexicalClass::adjective);
    f.tagger->set(QStringLiteral("dark"), LexicalClass::adjective);
    f.tagger->set(QStringLiteral("sky"), LexicalClass::noun);
    // Two counted adjectives at 0.3 give 0.6; a third would make it 0.9, and the lone-noun share
    // would add another 0.2.
    f.classifier.scoreLexicalClasses(QStringLiteral("blue green dark sky"), v, t);
    EXPECT_NEAR(v, 0.6f, 1e-5) << "adjectives count at most twice; whitespace tokens block the lone-noun share";
}

TEST(QueryClassifier, CachesQueriesAndEvictsTheLeastRecentlyUsed) {
    Fixture f;
    auto query = [](int i) { return QStringLiteral("query %1").arg(i); };
    // Fills the cache to its 64 entries with distinct queries, each tagged once.
    for (int i = 0; i < 64; ++i) f.classifier.classify(query(i));
    EXPECT_EQ(f.tagger->calls, 64);
    // Without this hit query 0 would be the oldest entry, and the next insertion would drop it
    // instead of query 1.
    f.classifier.classify(query(0)); // refreshed, no tagging
    EXPECT_EQ(f.tagger->calls, 64);
    f.classifier.classify(query(64)); // evicts query 1, the least recently used
    auto cached = f.classifier.cachedQueries();
    EXPECT_EQ(cached.size(), 64);
    EXPECT_FALSE(cached.contains(query(1)));
    EXPECT_TRUE(cached.contains(query(0)));
    // The list runs from least to most recently used, so the newest query is at the back.
    EXPECT_EQ(cached.back(), query(64));
    f.classifier.classify(QString());
    EXPECT_EQ(f.classifier.cachedQueries().size(), 64) << "the empty query is not cached";
}

TEST(QueryClassifier, WordVerdictsAreCachedUntilTheCacheOverflows) {
    Fixture f;
    f.spelling->known.insert(QStringLiteral("house"));
    EXPECT_TRUE(f.classifier.isDictionaryWord(QStringLiteral("house")));
    EXPECT_TRUE(f.classifier.isDictionaryWord(QStringLiteral("house")));
    EXPECT_EQ(f.spelling->asked.value(QStringLiteral("house")), 1);
    // The limit is read from the class, so the loop still fills the cache if that constant
    // changes.
    for (int i = 0; i < QueryClassifier::kCommonWordCacheLimit; ++i) f.classifier.isDictionaryWord(QStringLiteral("w%1").arg(i));
    // 2048 verdicts now; storing the next one empties the cache first.
    f.classifier.isDictionaryWord(QStringLiteral("overflow"));
    EXPECT_TRUE(f.classifier.isDictionaryWord(QStringLiteral("house")));
    // A second question to the spell checker proves that the first verdict was dropped; a count of
    // 1 would mean it was still cached.
    EXPECT_EQ(f.spelling->asked.value(QStringLiteral("house")), 2);
}

TEST(QueryClassifier, CrossModalFollowOnDecisions) {
    Fixture f;
    // Register the known words before the first query: all cases share this classifier, and a
    // verdict it has cached would not notice a word added later.
    f.spelling->known += {QStringLiteral("invoice"), QStringLiteral("blue"), QStringLiteral("extraordinary")};
    struct Case {
        const char* name;
        QString query;
        int strongMatches;
        CrossModalFollowOnDecision expected;
    };
    // Several cases sit in pairs around a limit. 64 strong matches count as abundant and 63 do
    // not; "invoice zxqvbn" has 1 known word of 2, and 0.5 still runs, while "blue zxqvbn qwrtzp"
    // reaches at most 1 of 3 and is skipped.
    const std::vector<Case> cases = {
        {"single short token", QStringLiteral("  a \n"), 1000, CrossModalFollowOnDecision::run},
        {"textual with 64 matches", QStringLiteral("config_file.json (v2)"), 64, CrossModalFollowOnDecision::skipAbundantMatches},
        {"textual with 63 matches", QStringLiteral("config_file.json (v2)"), 63, CrossModalFollowOnDecision::skipLowSignal},
        {"sensitive identifier", QStringLiteral("mail jane.doe@example.com"), 0, CrossModalFollowOnDecision::skipLowSignal},
        {"long unknown token", QStringLiteral("zxqvbnmlkj 12"), 0, CrossModalFollowOnDecision::skipLowSignal},
        {"long dictionary token", QStringLiteral("extraordinary 12"), 0, CrossModalFollowOnDecision::run},
        {"short unknown token", QStringLiteral("zxqv 12"), 0, CrossModalFollowOnDecision::run},
        {"ratio 0.5", QStringLiteral("invoice zxqvbn"), 0, CrossModalFollowOnDecision::run},
        {"ratio below 0.5", QStringLiteral("blue zxqvbn qwrtzp"), 0, CrossModalFollowOnDecision::skipLowSignal},
        {"no long tokens", QStringLiteral("ab cd ef"), 0, CrossModalFollowOnDecision::run},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.classifier.crossModalFollowOnDecision(c.query, c.strongMatches), c.expected) << c.name;
    }
}

TEST(HunspellSpellChecker, EnglishVerdicts) {
    auto english = HunspellSpellChecker::english();
    // ASSERT leaves the test here, because the lines below dereference the checker.
    ASSERT_TRUE(english) << "hunspell-en-us is installed";
    struct Case {
        const char* text;
        bool correct;
    };
    // Each element spells out Case so that the braced list has a type to deduce. The verdict
    // covers the whole text: one misspelled word fails "the reciept", while a number or an empty
    // text has nothing to misspell.
    for (const Case c : {Case{"house", true}, Case{"hosue", false}, Case{"screenshots", true}, Case{"42", true},
                         Case{"don't", true}, Case{"the receipt", true}, Case{"the reciept", false}, Case{"", true}}) {
        EXPECT_EQ(english->hasNoMisspelling(QString::fromUtf8(c.text)), c.correct) << c.text;
    }
    EXPECT_TRUE(english->isKnownWord(QStringLiteral("John")));
    EXPECT_FALSE(english->isKnownWord(QStringLiteral("Zxqv")));
}

TEST(SimpleWordTagger, TagsNumbersClassesAndNames) {
    SimpleWordTagger tagger(HunspellSpellChecker::english());
    const auto tokens = tagger.tag(QStringLiteral("Mary sent the red invoice to IBM, 3.14"));
    std::vector<std::pair<QString, LexicalClass>> classes;
    QHash<QString, NameType> names;
    QString joined;
    for (const auto& token : tokens) {
        classes.emplace_back(token.text, token.lexicalClass);
        // Repeated tokens such as the space overwrite each other here, which is harmless because
        // the names looked up below occur once in the sentence.
        names.insert(token.text, token.nameType);
        joined += token.text;
    }
    EXPECT_EQ(joined, QStringLiteral("Mary sent the red invoice to IBM, 3.14")) << "tokens cover the text";
    auto classOf = [&](const QString& word) {
        for (const auto& [text, lexicalClass] : classes) {
            if (text == word) return lexicalClass;
        }
        // ADD_FAILURE does not leave the lambda, so a value must still be returned. The recorded
        // failure also keeps a missing "the" from passing by way of the otherWord fallback.
        ADD_FAILURE() << "no token " << word.toStdString();
        return LexicalClass::otherWord;
    };
    EXPECT_EQ(classOf(QStringLiteral("the")), LexicalClass::otherWord);
    EXPECT_EQ(classOf(QStringLiteral("red")), LexicalClass::adjective);
    EXPECT_EQ(classOf(QStringLiteral("invoice")), LexicalClass::noun);
    EXPECT_EQ(classOf(QStringLiteral("3.14")), LexicalClass::number);
    EXPECT_EQ(classOf(QStringLiteral(" ")), LexicalClass::whitespace);
    EXPECT_EQ(classOf(QStringLiteral(",")), LexicalClass::punctuation);
    EXPECT_EQ(names.value(QStringLiteral("Mary")), NameType::personalName);
    EXPECT_EQ(names.value(QStringLiteral("IBM")), NameType::organizationName);
    EXPECT_EQ(names.value(QStringLiteral("invoice")), NameType::none);
}

TEST(QueryClassifier, RealTaggerAndDictionary) {
    auto english = HunspellSpellChecker::english();
    // The tagger and the classifier share one dictionary. Just the resulting type is compared,
    // since exact weights would depend on the installed word list.
    QueryClassifier classifier(std::make_shared<SimpleWordTagger>(english), english);
    EXPECT_EQ(classifier.classify(QStringLiteral("sunset beach")).type, QueryType::visual);
    EXPECT_EQ(classifier.classify(QStringLiteral("red car")).type, QueryType::visual);
    EXPECT_EQ(classifier.classify(QStringLiteral("error 0x80004005 in setup.exe")).type, QueryType::textual);
    EXPECT_EQ(classifier.classify(QStringLiteral("user_id=42 NullPointerException")).type, QueryType::textual);
}

namespace {
// GoogleTest requires all tests of one suite to use the same fixture class, so this test, which
// needs paths() from TempRootTest, gets a suite of its own.
class QueryClassifierLogTest : public test::TempRootTest {};
} // namespace

TEST_F(QueryClassifierLogTest, LogsLengthsAndNeverTheQuery) {
    // Created before the first classification, so that the messages of the calls below are
    // captured.
    test::LoggerHarness logs(paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    Fixture f;
    const QString query = QStringLiteral("config_file.json (v2)");
    f.classifier.classify(query);
    f.classifier.crossModalFollowOnDecision(query, 64);
    // This fixture knows no words, not even "blue", hence the ratio of 0.00 expected below.
    f.classifier.crossModalFollowOnDecision(QStringLiteral("blue zxqvbn qwrtzp"), 0);
    f.classifier.crossModalFollowOnDecision(QStringLiteral("zxqvbnmlkj 12"), 0);
    const QStringList messages = logs.messages();
    EXPECT_TRUE(messages.contains(QStringLiteral("queryLength=21 → textual (visual: 0.00, textual: 1.00)"))) << messages.join('\n').toStdString();
    EXPECT_TRUE(messages.contains(QStringLiteral("Skipping cross-modal follow-on for textual query (queryLength=21, strongMatches=64)")));
    EXPECT_TRUE(messages.contains(QStringLiteral("Skipping cross-modal fallback for low-signal query (queryLength=18, commonWordRatio=0.00)")));
    // Either reason is accepted for the 13-character query, so the test does not depend on which
    // of the two checks catches it.
    EXPECT_TRUE(messages.contains(QStringLiteral("Skipping cross-modal fallback for long unrecognized token (queryLength=13)")) ||
                messages.contains(QStringLiteral("Skipping cross-modal fallback for sensitive identifier query (queryLength=13)")));
    for (const QString& message : messages) {
        // "zxqvbn" occurs in both of the later queries, so these two fragments cover all three
        // texts.
        EXPECT_FALSE(message.contains(QStringLiteral("config_file")) || message.contains(QStringLiteral("zxqvbn"))) << message.toStdString();
    }
}
