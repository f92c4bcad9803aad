#include "search/SearchLexicalQueryContext.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"
#include "search/TextMatchClassifier.h"

#include <gtest/gtest.h>

using namespace glimmerdeck::search;

namespace {

QSet<QString> tokenSet(const QString& normalizedText) {
    const QStringList tokens = tokenizeSearchText(normalizedText);
    return QSet<QString>(tokens.cbegin(), tokens.cend());
}

// Classifies a query against a text the way every lexical path prepares both.
TextMatchType classify(const QString& query, const QString& text,
                       const std::optional<QStringList>& informativeTokens = std::nullopt) {
    const QString normalizedQuery = normalizeSearchText(query);
    const QString haystack = normalizeSearchText(text);
    return classifyTextMatch(haystack, tokenSet(haystack), normalizedQuery, tokenizeSearchText(normalizedQuery),
                             requiresExactIdentifierMatch(normalizedQuery), informativeTokens);
}

} // namespace

TEST(TextMatchClassifierTest, ClassifiesByWordsBeginningsAndEndings) {
    using enum TextMatchType;
    struct Case { const char* query; const char* text; TextMatchType expected; };
    const Case cases[] = {
        {"invoice", "Invoice 42", exact},           // the whole query is a token
        {"invoice", "two invoices", partial},       // plural rule
        {"invoices", "the invoice", partial},       // singular rule: ends in s, 4 or more characters
        {"bus", "bu stop", noMatch},                // too short for the singular rule
        {"class", "clas notes", partial},
        {"scre", "screenshot", prefix},             // beginnings need 4 characters
        {"scr", "screenshot", noMatch},
        {"board", "keyboard", prefix},              // 8 characters: at least 5 + 3, ends with the term
        {"board", "keyboards", prefix},             // ... or with the term and "s"
        {"board", "aboard", noMatch},               // 6 characters: too short an ending
        {"boar", "keyboard", noMatch},              // endings need 5 characters
        {"quarterly report", "The quarterly report is due", exact},      // phrase as a substring
        {"quarterly report", "Report for the quarterly meeting", partial}, // words apart
        {"quarterly repo", "the quarterly report", exact},               // the substring may end inside a word
        {"quarterly repo", "report for the quarterly meeting", prefix},
        {"quarterly report", "quarterly numbers", noMatch},
        {"report", "", noMatch},
        {"", "report", noMatch},
        {"!!", "!! report", noMatch},               // a query without tokens finds nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify(QString::fromUtf8(c.query), QString::fromUtf8(c.text)), c.expected)
            << c.query << " / " << c.text;
}

TEST(TextMatchClassifierTest, IdentifierQueriesMatchOnlyWhereTheyOccurWhole) {
    const QString address = QStringLiteral("Ann.Lee@example.com");
    ASSERT_TRUE(requiresExactIdentifierMatch(normalizeSearchText(address)));
    EXPECT_EQ(tokenizeSearchText(normalizeSearchText(address)),
              (QStringList{QStringLiteral("ann"), QStringLiteral("lee"), QStringLiteral("example"), QStringLiteral("com")}));
    // Every word is there, the address is not.
    EXPECT_EQ(classify(address, QStringLiteral("Ann Lee wrote from example.com")), TextMatchType::noMatch);
    EXPECT_EQ(classify(address, QStringLiteral("From: ann.lee@example.com (Ann Lee)")), TextMatchType::exact);
    // A one-token identifier matches only as that token.
    const QString account = QStringLiteral("4111111111111111");
    ASSERT_TRUE(requiresExactIdentifierMatch(account));
    EXPECT_EQ(classify(account, QStringLiteral("card 4111111111111111 expires")), TextMatchType::exact);
    EXPECT_EQ(classify(account, QStringLiteral("card 41111111111111112 expires")), TextMatchType::noMatch);

    struct Case { const char* query; bool identifier; };
    const Case cases[] = {{"https://example.com/a", true}, {"call 555-123-4567", true}, {"invoice 2024", false},
                          {"2024-03-05", false}, {"api_key: abcdef123456", true}, {"ann lee", false}};
    for (const auto& c : cases)
        EXPECT_EQ(requiresExactIdentifierMatch(normalizeSearchText(QString::fromUtf8(c.query))), c.identifier) << c.query;
}

TEST(TextMatchClassifierTest, InformativeTokensDecideWhatMustBeFound) {
    // Only the informative token must be found; the common one may be missing.
    EXPECT_EQ(classify(QStringLiteral("the invoice"), QStringLiteral("invoice 7"), QStringList{QStringLiteral("invoice")}),
              TextMatchType::partial);
    EXPECT_EQ(classify(QStringLiteral("the invoice"), QStringLiteral("invoice 7")), TextMatchType::noMatch);
    // A given but empty list finds nothing, even where the query is a token of the text.
    EXPECT_EQ(classify(QStringLiteral("invoice"), QStringLiteral("invoice"), QStringList()), TextMatchType::noMatch);
    // The query term compiled once answers many haystacks alike.
    const TextMatchClassifier classifier(QStringLiteral("scre"), {QStringLiteral("scre")}, false, std::nullopt);
    const QSet<QString> a{QStringLiteral("screen")};
    const QSet<QString> b{QStringLiteral("green")};
    EXPECT_EQ(classifier.classify(u"screen", TokenSetHaystack(a, classifier)), TextMatchType::prefix);
    EXPECT_EQ(classifier.classify(u"green", TokenSetHaystack(b, classifier)), TextMatchType::noMatch);
}
