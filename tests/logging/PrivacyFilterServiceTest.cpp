/*
 * Checks the path from text to redacted text: detectors produce findings as category, start and
 * length, overlapping findings are folded together, and redact replaces each range with a
 * placeholder. All positions are UTF-16 code units, matching QString indexes, so findings from
 * detection can be handed straight to redaction. Table tests cover detection and merging, and
 * single tests cover redaction, names and the JSON form.
 */
#include "logging/PrivacyFilterService.h"

#include <gtest/gtest.h>

namespace glimmerdeck {

// Prints a finding as category@start+length, such as email@8+16. It sits outside the unnamed
// namespace, beside the finding type, so that GoogleTest finds it by argument-dependent lookup.
void PrintTo(const PrivacyFilterFinding& f, std::ostream* os) {
    *os << rawValue(f.category).toStdString() << "@" << f.startUTF16Offset << "+" << f.lengthUTF16;
}

namespace {

using C = PrivacyFilterCategory;
using F = PrivacyFilterFinding;

struct DetectCase {
    const char* name;
    QString text;
    std::vector<F> expected;
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectFindings : public ::testing::TestWithParam<DetectCase> {};

// Expected ranges cover the whole match, keyword included: "password: abc12345" is one secret of
// 10 + 8 = 18 units from 0, while the five-character value is too short to match. Context decides
// the unclear shapes: ten bare digits are no phone number until +1 precedes them, and a slashed
// date counts after DOB but not alone. Closing quotes, angle brackets and blanks stay outside a
// URL.
TEST_P(DetectFindings, FindsTheExpectedRanges) {
    const auto& c = GetParam();
    EXPECT_EQ(PrivacyFilterService::detectFindings(c.text), c.expected) << c.text.toStdString();
}

// Offsets are UTF-16 code units: the emoji before an address counts as two.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectFindings,
    ::testing::Values(
        DetectCase{"empty", QString(), {}},
        DetectCase{"emailAfterEight", QStringLiteral("Mail me ab.c@example.org now"), {F{C::email, 8, 16}}},
        DetectCase{"emailAfterEmoji", QString::fromUtf8("\xF0\x9F\x98\x80 mail ab.c@example.org"), {F{C::email, 8, 16}}},
        DetectCase{"urlToEnd", QStringLiteral("see https://example.com/a?b=1"), {F{C::url, 4, 25}}},
        DetectCase{"urlEndsAtQuote", QStringLiteral("go https://x.org/p\"rest"), {F{C::url, 3, 15}}},
        DetectCase{"urlEndsAtAngle", QStringLiteral("<https://x.org/a> b"), {F{C::url, 1, 15}}},
        DetectCase{"urlEndsAtBlank", QStringLiteral("www.example.com is"), {F{C::url, 0, 15}}},
        DetectCase{"phoneDashed", QStringLiteral("call 555-123-4567"), {F{C::phone, 5, 12}}},
        DetectCase{"phoneParens", QStringLiteral("(555) 123-4567"), {F{C::phone, 0, 14}}},
        DetectCase{"tenBareDigits", QStringLiteral("5551234567"), {}},
        DetectCase{"plusOneTenDigits", QStringLiteral("+15551234567"), {F{C::phone, 0, 12}}},
        DetectCase{"socialSecurityShape", QStringLiteral("id 123-45-6789."), {F{C::account, 3, 11}}},
        DetectCase{"cardInGroups", QStringLiteral("card 4111 1111 1111 1111 ok"), {F{C::account, 5, 19}}},
        DetectCase{"passwordValue", QStringLiteral("password: abc12345"), {F{C::secret, 0, 18}}},
        DetectCase{"passwordTooShort", QStringLiteral("password: abc12"), {}},
        DetectCase{"tokenPrefix", QStringLiteral("use ghp_abcdefghijklmnop1234"), {F{C::secret, 4, 24}}},
        DetectCase{"tokenPrefixCaseMatters", QStringLiteral("use GHP_abcdefghijklmnop1234"), {}},
        DetectCase{"dobSlashed", QStringLiteral("DOB: 01/02/1990"), {F{C::date, 0, 15}}},
        DetectCase{"birthdayMonthName", QStringLiteral("birthday March 3, 1990"), {F{C::date, 0, 22}}},
        DetectCase{"dateWithoutKeyword", QStringLiteral("on 01/02/1990"), {}},
        DetectCase{"addressLowerCase", QStringLiteral("at 12 main street"), {F{C::address, 3, 14}}},
        DetectCase{"personLowerCase", QStringLiteral("name: jane doe"), {F{C::person, 0, 14}}},
        DetectCase{"twoKinds", QStringLiteral("a@b.io or 555-123-4567"), {F{C::email, 0, 6}, F{C::phone, 10, 12}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Credential categories leave the email address alone. It takes 16 units and the blank one more,
// so the secret starts at 17, and "password=" plus ten characters makes 19.
TEST(PrivacyFilterServiceTest, CategorySetLimitsTheDetectors) {
    const QString text = QStringLiteral("jane@example.com password=hunter2222");
    const auto findings = PrivacyFilterService::detectFindings(text, PrivacyFilterService::credentialCategories());
    ASSERT_EQ(findings, (std::vector<F>{F{C::secret, 17, 19}}));
    EXPECT_EQ(PrivacyFilterService::redact(text, findings), QStringLiteral("jane@example.com [PII_SECRET]"));
}

struct MergeCase {
    const char* name;
    std::vector<F> input;
    std::vector<F> expected;
};

void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergeOverlapping : public ::testing::TestWithParam<MergeCase> {};

// The input may come in any order; the result is sorted by start and has no overlaps.
TEST_P(MergeOverlapping, FoldsOverlapsIntoTheEarlierFinding) {
    EXPECT_EQ(PrivacyFilterService::mergeOverlapping(GetParam().input), GetParam().expected);
}

// The finding that sorts first keeps its category and grows to the furthest end: 0 to 10 and 5 to
// 15 become one email of length 15. Ranges that merely touch share no unit and stay apart. At an
// equal start the longer one leads, and at equal length the input order decides. In "chain" the
// phone at 6 misses the original email, which ends at 4, but overlaps it once the URL has
// stretched it to 7.
INSTANTIATE_TEST_SUITE_P(
    Table, MergeOverlapping,
    ::testing::Values(MergeCase{"extends", {F{C::email, 0, 10}, F{C::url, 5, 10}}, {F{C::email, 0, 15}}},
                      MergeCase{"touchingStayApart", {F{C::email, 0, 5}, F{C::url, 5, 5}}, {F{C::email, 0, 5}, F{C::url, 5, 5}}},
                      MergeCase{"containedDropped", {F{C::url, 2, 3}, F{C::email, 0, 10}}, {F{C::email, 0, 10}}},
                      MergeCase{"sameStartLongerWins", {F{C::phone, 4, 3}, F{C::account, 4, 8}}, {F{C::account, 4, 8}}},
                      MergeCase{"sameRangeEarlierWins", {F{C::phone, 4, 3}, F{C::account, 4, 3}}, {F{C::phone, 4, 3}}},
                      MergeCase{"unsorted", {F{C::url, 20, 2}, F{C::email, 0, 2}}, {F{C::email, 0, 2}, F{C::url, 20, 2}}},
                      MergeCase{"chain", {F{C::email, 0, 4}, F{C::url, 3, 4}, F{C::phone, 6, 4}}, {F{C::email, 0, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrivacyFilterServiceTest, RedactReplacesFromTheEndAndSkipsFindingsPastTheEnd) {
    const QString text = QStringLiteral("ab@cd.io and 555-123-4567");
    EXPECT_EQ(PrivacyFilterService::redact(text, {}), text);
    // Offsets refer to the original text. [PII_EMAIL] has 11 units in place of 8, so replacing the
    // front first would push the phone number from 13 to 16. The URL finding starts inside the 25
    // units but would end at 30, and is skipped whole.
    EXPECT_EQ(PrivacyFilterService::redact(text, {F{C::email, 0, 8}, F{C::phone, 13, 12}, F{C::url, 20, 10}}),
              QStringLiteral("[PII_EMAIL] and [PII_PHONE]"));
    EXPECT_EQ(PrivacyFilterService::redact(QString(), {}), QString());
}

// Each emoji takes two code units, so counting characters instead would shift the cut by one and
// damage the text around the address.
TEST(PrivacyFilterServiceTest, RedactKeepsSurrogatePairsIntact) {
    const QString text = QString::fromUtf8("\xF0\x9F\x98\x80 mail ab.c@example.org \xF0\x9F\x98\x80");
    EXPECT_EQ(PrivacyFilterService::redact(text, PrivacyFilterService::detectFindings(text)),
              QString::fromUtf8("\xF0\x9F\x98\x80 mail [PII_EMAIL] \xF0\x9F\x98\x80"));
}

TEST(PrivacyFilterServiceTest, CategoriesFindingsAndPlaceholders) {
    EXPECT_EQ(placeholder(C::email), QStringLiteral("[PII_EMAIL]"));
    EXPECT_EQ(placeholder(C::person), QStringLiteral("[PII_PERSON]"));
    // Raw names are matched with exact case.
    EXPECT_EQ(privacyFilterCategoryFromRawValue(u"secret"), C::secret);
    EXPECT_EQ(privacyFilterCategoryFromRawValue(u"Secret"), std::nullopt);
    const F finding{C::account, 3, 11};
    // The expected bytes fix the stored form: compact, with keys in alphabetical order.
    EXPECT_EQ(toJson(finding), QByteArray(R"({"category":"account","lengthUTF16":11,"startUTF16Offset":3})"));
    EXPECT_EQ(privacyFilterFindingFromJson(toJson(finding)), finding);
    // An unknown category rejects the finding as a whole rather than falling back to some other
    // category.
    EXPECT_EQ(privacyFilterFindingFromJson(R"({"category":"nope","lengthUTF16":1,"startUTF16Offset":0})"), std::nullopt);
    EXPECT_EQ(PrivacyFilterService::sensitiveQueryCategories().size(), 5);
}

} // namespace
} // namespace glimmerdeck
