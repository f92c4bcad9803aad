/*
 * Checks how candidate texts are sorted into exact, partial, prefix and fuzzy matches for a query,
 * and the edit distance in which misspellings are measured. A Library holds the two sources that
 * classification reads, the lower-cased texts and the token index, and a test can fill them
 * separately to make them disagree. Its classify method derives the query context from the raw
 * query and passes it on with both sources. The last three tests compare two routes to one answer:
 * indexed against unindexed texts, a long list against single candidates, and the list classifier
 * against classifyTextMatch.
 */
#include "search/EditDistance.h"
#include "search/LexicalCandidateClassifier.h"
#include "search/SearchLexicalQueryContext.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"

#include <gtest/gtest.h>

#include <set>

using namespace glimmerdeck;
using namespace glimmerdeck::search;

namespace {

// A library of recognised texts: lower-cased texts by id, indexed or not.
struct Library {
    // Holds an entry for an added text even when it is not indexed; an id that is in the index but
    // not here is a candidate without text.
    QHash<QString, QString> texts;
    SearchTokenIndex index;

    // The index update is built from the stored, already normalised text, so the insertion has to
    // come first and the tokens always belong to the text beside them. With indexed false the id
    // stays unknown to the index, which is a different state from being indexed with no tokens.
    void add(const QString& id, const QString& text, bool indexed = true) {
        texts.insert(id, normalizeSearchText(text));
        if (indexed) index.applyTextIndexUpdates({makeTextIndexUpdate(id, texts.value(id))});
    }
    // Takes the query as typed: normalising it, splitting it and deciding whether it is an
    // identifier happen here, so tests can pass upper case or addresses directly. The default
    // token is one that nobody cancels.
    TextMatchMap classify(const QString& query, const QStringList& candidates, bool allowsFuzzy,
                                           const CancellationToken& cancellation = {}) const {
        const SearchLexicalQueryContext context = makeLexicalQueryContext(query);
        return classifyCandidates(candidates, context.requiresExactIdentifierMatch, allowsFuzzy, texts, index,
                                  context.normalizedQuery, context.queryTokens, context.informativeTokens,
                                  cancellation);
    }
};

} // namespace

TEST(LexicalCandidateClassifierTest, EditDistanceCountsCharacters) {
    struct Case { QString a; QString b; qsizetype distance; };
    // "flaw" becomes "lawn" by dropping the f and appending an n, hence 2. An empty side costs the
    // other side's whole length, 3 for "abc".
    const Case cases[] = {
        {QStringLiteral("flaw"), QStringLiteral("lawn"), 2},
        {QStringLiteral("screnshot"), QStringLiteral("screenshot"), 1},
        {QStringLiteral("kitten"), QStringLiteral("sitting"), 3},
        {QString(), QStringLiteral("abc"), 3},
        {QStringLiteral("same"), QStringLiteral("same"), 0},
        // A letter with a combining accent is one character: one substitution, not two edits.
        {QStringLiteral("cafe\u0301s"), QStringLiteral("cafés"), 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(editDistance(c.a, c.b), c.distance) << c.a.toStdString() << " / " << c.b.toStdString();
        // The distance must not depend on which word is the query and which the text, so each pair
        // is also measured the other way round.
        EXPECT_EQ(editDistance(c.b, c.a), c.distance);
    }
}

TEST(LexicalCandidateClassifierTest, FuzzyMatchesOnlySmallCandidateListsOfExplicitSearches) {
    Library library;
    QStringList ids;
    // 251 texts are one more than the longest list that still gets fuzzy matching, so the same
    // library serves both sides of the limit.
    for (int i = 0; i < 251; ++i) {
        ids.append(QStringLiteral("/shots/%1.png").arg(i));
        library.add(ids.back(), QStringLiteral("Saved screenshot %1").arg(i));
    }
    const QStringList first250 = ids.mid(0, 250);
    // "screnshot" lacks one e of "screenshot" and occurs in none of the texts, so a match can only
    // come from the fuzzy step.
    const auto fuzzy = library.classify(QStringLiteral("screnshot"), first250, true);
    EXPECT_EQ(fuzzy.size(), 250);
    EXPECT_EQ(fuzzy.value(ids[0]), TextMatchType::fuzzy);
    EXPECT_TRUE(library.classify(QStringLiteral("screnshot"), ids, true).isEmpty());       // 251 candidates
    EXPECT_TRUE(library.classify(QStringLiteral("screnshot"), first250, false).isEmpty()); // not explicit
    // Exact matches need no permission.
    EXPECT_EQ(library.classify(QStringLiteral("screenshot"), ids, false).size(), 251);
}

TEST(LexicalCandidateClassifierTest, FuzzyNeedsEveryTokenBelowFourAndThreeQuartersFromFourOn) {
    Library library;
    library.add(QStringLiteral("/q.png"), QStringLiteral("Quarterly revenue summary, ab"));
    library.add(QStringLiteral("/w.png"), QStringLiteral("A flaw in the plan"));
    struct Case { const char* query; bool fuzzy; };
    // Against "quarterly revenue summary", the words "quartely", "revenu" and "sumary" each lack
    // one letter and count as found. Three of four is 0.75 and just enough; two of three fails
    // because a query of fewer than four words needs them all. "ax" is one substitution away from
    // the "ab" at the end of the first text.
    const Case cases[] = {
        {"quartely revenu sumary zzzzzz", true},  // 3 of 4
        {"quartely revenu zzzzzz", false},        // 2 of 3
        {"quartely revenu sumary", true},         // 3 of 3
        {"quartely zzzzzz yyyyyy xxxxxx", false}, // 1 of 4
        {"ax", true},                             // two characters: one edit allowed
        {"lawn", false},                          // two edits from "flaw", one allowed for four characters
    };
    for (const auto& c : cases) {
        // Both texts are offered for each query, so a false case means that neither of them
        // matches.
        const auto matches = library.classify(QString::fromLatin1(c.query), {QStringLiteral("/q.png"), QStringLiteral("/w.png")}, true);
        EXPECT_EQ(!matches.isEmpty(), c.fuzzy) << c.query;
        // Checks that a hit came from the fuzzy step and not from a stronger kind of match, which
        // would make the counted share of words meaningless.
        for (const auto& entry : matches) EXPECT_EQ(entry.match, TextMatchType::fuzzy) << c.query;
    }
    // An identifier query is never fuzzy.
    library.add(QStringLiteral("/m.png"), QStringLiteral("write to ann.lee@example.com"));
    // The query is one letter short of the stored address and fuzzy matching is permitted, yet
    // nothing may match: a nearly equal identifier is a different identifier.
    EXPECT_TRUE(library.classify(QStringLiteral("ann.le@example.com"), {QStringLiteral("/m.png")}, true).isEmpty());
}

TEST(LexicalCandidateClassifierTest, UsesIndexedTokensAndSkipsCandidatesWithoutText) {
    Library library;
    // Stored without indexing, because the next statement gives this id an empty token set on
    // purpose. Text and index now disagree, which shows which of the two a query is answered from.
    library.add(QStringLiteral("/indexed-empty.png"), QStringLiteral("the invoice"), false);
    library.index.applyTextIndexUpdates({TextIndexUpdate{QStringLiteral("/indexed-empty.png"), {}}});
    library.add(QStringLiteral("/unindexed.png"), QStringLiteral("the invoice"), false);
    // The index lists the searched word for this id but there is no text for it, so its absence
    // from the results below shows that a candidate without text is skipped before its tokens
    // count.
    library.index.applyTextIndexUpdates({TextIndexUpdate{QStringLiteral("/no-text.png"), {QStringLiteral("invoice")}}});
    const QStringList all{QStringLiteral("/indexed-empty.png"), QStringLiteral("/unindexed.png"),
                          QStringLiteral("/no-text.png"), QStringLiteral("/unknown.png")};
    // The indexed set is empty, so only the unindexed text (tokenised on the spot) has the word...
    EXPECT_EQ(library.classify(QStringLiteral("invoice"), all, false),
              (TextMatchMap{{QStringLiteral("/unindexed.png"), TextMatchType::exact}}));
    // ... while a phrase is looked for in the text itself.
    EXPECT_EQ(library.classify(QStringLiteral("the invoice"), all, false),
              (TextMatchMap{{QStringLiteral("/indexed-empty.png"), TextMatchType::exact},
                                             {QStringLiteral("/unindexed.png"), TextMatchType::exact}}));
    // Cancelled before the call starts. The same query found a match above, so the empty map here
    // is due to the cancellation.
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_TRUE(library.classify(QStringLiteral("invoice"), all, false, cancelled.token()).isEmpty());
}

// Indexed assets answer through interned token numbers, unindexed ones through token strings; both
// must classify every query alike.
TEST(LexicalCandidateClassifierTest, IndexedAndUnindexedTextsClassifyAlike) {
    const QStringList texts{
        QStringLiteral("Keyboard shortcuts: Save, Export invoices"),
        QStringLiteral("The quarterly report is due on Friday"),
        QStringLiteral("Report for the quarterly meeting; aboard the boats"),
        QStringLiteral("Screenshot of the invitation party, e-mail ann.lee@example.com"),
        QStringLiteral("École d'été: cafe\u0301 menus"),
        QStringLiteral("classes clas bus buses chess"),
    };
    // Both libraries get the same ids and texts and differ only in whether the texts are indexed,
    // so any difference between their maps comes from the route taken.
    Library indexed;
    Library plain;
    QStringList ids;
    for (int i = 0; i < texts.size(); ++i) {
        ids.append(QStringLiteral("/%1.png").arg(i));
        indexed.add(ids.back(), texts[i]);
        plain.add(ids.back(), texts[i], false);
    }
    // The queries cover whole words, plurals, beginnings, inner parts such as "xport", phrases in
    // and out of order, accents and misspellings, since each could be answered differently by
    // token numbers and by strings.
    const char* queries[] = {"invoice", "invoices", "board", "boards", "boat", "keyb", "scre", "screnshot",
                             "quarterly report", "report quarterly", "quarterly repo", "ann.lee@example.com",
                             "ann lee", "école", "ete", "café", "class", "clas", "buse", "chesss", "shortcut save",
                             "zzz", "xport", "xports invoice", "the", "inv party"};
    for (const char* query : queries) {
        for (const bool fuzzy : {false, true}) {
            const auto a = indexed.classify(QString::fromUtf8(query), ids, fuzzy);
            EXPECT_EQ(a, plain.classify(QString::fromUtf8(query), ids, fuzzy)) << query << " fuzzy " << fuzzy;
        }
    }
    // The table above must reach every class.
    std::set<TextMatchType> seen;
    // Reading the indexed library is enough, as the loop above has compared it with the plain one
    // for these same queries.
    for (const char* query : queries)
        for (const auto& entry : indexed.classify(QString::fromUtf8(query), ids, true)) seen.insert(entry.match);
    // Equality, not inclusion: the check would also fail if a noMatch entry were put into a map
    // instead of being left out.
    EXPECT_EQ(seen, (std::set<TextMatchType>{TextMatchType::exact, TextMatchType::partial, TextMatchType::prefix,
                                             TextMatchType::fuzzy}));
}

// A long candidate list is classified in chunks on several threads: the map must be the one that
// classifying each candidate on its own gives, for every kind of query and candidate (indexed,
// unindexed, indexed without text, with an empty text).
TEST(LexicalCandidateClassifierTest, LongCandidateListsClassifyAsEachCandidateAlone) {
    const QStringList words{QStringLiteral("invoice"), QStringLiteral("invoices"), QStringLiteral("quarterly"),
                            QStringLiteral("report"), QStringLiteral("screenshot"), QStringLiteral("keyboard"),
                            QStringLiteral("the"), QStringLiteral("boats")};
    Library library;
    QStringList ids;
    // Longer than two chunks, so the list has to be split and the results of several chunks
    // joined. Taking the length from the constant keeps this true if the chunk size changes.
    const int count = int(2 * LexicalCandidateClassifier::kParallelChunkSize + 300);
    for (int i = 0; i < count; ++i) {
        ids.append(QStringLiteral("/shot-%1.png").arg(i));
        QStringList text{QStringLiteral("item%1").arg(i % 7)};
        // Picks words by arithmetic so that the texts vary but are the same on each run. For i = 1
        // the positions are 3, 5, 7 and 9 % 8 = 1, giving "item1 report keyboard boats invoices".
        for (int w = 0; w < 4; ++w) text.append(words[(i * (w + 3) + w) % words.size()]);
        // The order of the cases decides overlaps: 143 is divisible by both 11 and 13 and ends up
        // without text, not with an empty one.
        if (i % 11 == 0) {
            library.index.applyTextIndexUpdates({TextIndexUpdate{ids.back(), {QStringLiteral("invoice")}}}); // no text
        } else if (i % 13 == 0) {
            library.add(ids.back(), QString()); // an empty text
        } else {
            // Of the remaining candidates, those whose number is divisible by 5 stay unindexed, so
            // indexed and unindexed ones are mixed within the list.
            library.add(ids.back(), text.join(QLatin1Char(' ')), i % 5 != 0);
        }
    }
    for (const char* query : {"invoice", "invoices", "scre", "quarterly report", "report quarterly", "item3 boat",
                              "keyboardz", "the"}) {
        // Fuzzy matching stays off in both routes. With it on, a list of one could match fuzzily
        // where a list of over 250 may not, and the maps would differ because of length alone.
        TextMatchMap alone;
        for (const QString& id : std::as_const(ids))
            for (const auto& entry : library.classify(QString::fromUtf8(query), {id}, false)) alone.insert(entry);
        const auto together = library.classify(QString::fromUtf8(query), ids, false);
        EXPECT_EQ(together, alone) << query;
        // Two empty maps would also be equal, so each query except "keyboardz" must find
        // something.
        EXPECT_FALSE(together.isEmpty() && std::string(query) != "keyboardz") << query;
    }
}

// Queries that no indexed token set can match (a misspelling, an unknown word or identifier) leave
// the indexed candidates unclassified; the map must still be what the string classifier gives each
// candidate from its text, unindexed candidates included, and so for queries that do match.
TEST(LexicalCandidateClassifierTest, QueriesNoTokenSetMatchesStillFindUnindexedTexts) {
    Library library;
    QStringList ids;
    // 400 candidates exceed the limit for fuzzy matching, so the true passed to classify below
    // adds no fuzzy matches and "kyboard" does not find "keybaord".
    for (int i = 0; i < 400; ++i) {
        ids.append(QStringLiteral("/shot-%1.png").arg(i));
        // The misspelling is part of the stored text, so "keybaord" is an ordinary word here.
        // Number 7 gives "Keybaord settings v2.3" and, being divisible by 7, is not indexed; it is
        // one of the texts that "v2.3" must find without the index.
        const QString text = i % 3 == 0 ? QStringLiteral("Quarterly invoice %1").arg(i)
                                        : QStringLiteral("Keybaord settings v2.%1").arg(i % 4);
        library.add(ids.back(), text, i % 7 != 0);
    }
    for (const char* query : {"keybaord", "kyboard", "invoicez", "v2.3", "v9.9", "quart", "voice", "settings"}) {
        const SearchLexicalQueryContext context = makeLexicalQueryContext(QString::fromUtf8(query));
        TextMatchMap expected;
        for (const QString& id : std::as_const(ids)) {
            const QString text = library.texts.value(id);
            // The expected tokens are split from the text for each id, indexed or not, so this
            // side of the comparison does not touch the index.
            const QStringList tokens = tokenizeSearchText(text);
            const TextMatchType match = classifyTextMatch(
                text, QSet<QString>(tokens.cbegin(), tokens.cend()), context.normalizedQuery, context.queryTokens,
                context.requiresExactIdentifierMatch, context.informativeTokens);
            // The classifier's map has no entry for a candidate that does not match, so noMatch
            // must not be inserted here either.
            if (match != TextMatchType::noMatch) expected.insert(id, match);
        }
        EXPECT_EQ(library.classify(QString::fromUtf8(query), ids, true), expected) << query;
    }
}
