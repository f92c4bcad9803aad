#include "descriptions/VisualDescriptionAcceptance.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <optional>

using namespace glimmerdeck::descriptions;
using glimmerdeck::library::LowOCRVisualDescriptionFailureReason;

namespace {

using Reason = LowOCRVisualDescriptionFailureReason;

std::string show(const VisualDescriptionAcceptance& result) {
    if (const auto* text = std::get_if<QString>(&result)) return "accepted \"" + text->toStdString() + "\"";
    return "rejected " + rawValue(std::get<Reason>(result)).toStdString();
}

TEST(VisualDescriptionAcceptance, AcceptsCleanedSentencesAndRejectsEmptyGenericAndEchoedOnes) {
    struct Case {
        const char* name;
        QString raw;
        std::variant<QString, Reason> expected;
    };
    const QString sentence = QStringLiteral("A red bicycle leaning on a fence.");
    const Case cases[] = {
        {"plain sentence", sentence, sentence},
        {"fenced with a language tag", QStringLiteral("```text\n") + sentence + QStringLiteral("\n```"), sentence},
        {"fenced without a line break", QStringLiteral("```") + sentence + QStringLiteral("```"), sentence},
        {"fence alone", QStringLiteral("```"), Reason::emptyOutput},
        {"empty", QString(), Reason::emptyOutput},
        {"blank", QStringLiteral(" \t\n "), Reason::emptyOutput},
        {"generic word", QStringLiteral("Screenshot."), Reason::genericOnly},
        {"generic phrase with a slash", QStringLiteral("n/a"), Reason::genericOnly},
        {"generic and filler words", QStringLiteral("A screenshot of the user interface."), Reason::genericOnly},
        {"generic phrase in quotes", QStringLiteral("\u201CVisual content\u201D"), Reason::genericOnly},
        {"exactly 12 characters", QStringLiteral("Red bicycles"), QStringLiteral("Red bicycles")},
        {"11 characters", QStringLiteral("Red bicycle"), Reason::emptyOutput},
        {"short generic is generic first", QStringLiteral("UI"), Reason::genericOnly},
        {"two preambles and an instruction", QStringLiteral("Sure, here is a description: Describe this image in one sentence."),
         Reason::promptEcho},
        {"contracted preamble and an instruction with inner commas",
         QStringLiteral("Here's the result: write one concrete retrieval sentence about the depicted subjects, objects, setting and action"),
         Reason::promptEcho},
        {"instruction alone", QStringLiteral("DO NOT QUOTE OR TRANSCRIBE."), Reason::promptEcho},
        {"preamble alone", QStringLiteral("Sure"), Reason::emptyOutput},
        {"instruction with more words", QStringLiteral("Describe this image in one sentence: a cat on a sofa"),
         QStringLiteral("Describe this image in one sentence: a cat on a sofa")},
        {"runs of white space", QStringLiteral("A  cat\t\ton a\r\n\nsofa"), QStringLiteral("A cat on a sofa")},
        {"no-break spaces", QStringLiteral("A\u00A0cat\u202F\u00A0on a sofa\u00A0"), QStringLiteral("A cat on a sofa")},
        {"accents counted as characters", QStringLiteral("Cafe\u0301 menu e\u0301"), Reason::emptyOutput},
        {"accents in an accepted text", QStringLiteral("Cafe\u0301 menu board"), QStringLiteral("Cafe\u0301 menu board")},
        {"emoji counted as one character", QStringLiteral("Red cars \U0001F697\U0001F697"), Reason::emptyOutput},
        {"emoji in an accepted text", QStringLiteral("Red cars \U0001F697 on a road"), QStringLiteral("Red cars \U0001F697 on a road")},
        {"emoji next to generic words", QStringLiteral("\U0001F5BC\uFE0F screenshot"), Reason::genericOnly},
    };
    for (const Case& c : cases) EXPECT_EQ(show(acceptVisualDescription(c.raw)), show(c.expected)) << c.name;
}

TEST(VisualDescriptionAcceptance, StripsOnlyTheOuterFenceAndItsLanguageTag) {
    struct Case {
        const char* name;
        QString raw;
        QString stripped;
    };
    const Case cases[] = {
        {"no fence", QStringLiteral("  plain  "), QStringLiteral("plain")},
        {"tag and line breaks", QStringLiteral("```markdown\r\nA cat\n```"), QStringLiteral("A cat\n")},
        {"unicode line separator", QStringLiteral("```md\u2028A cat```"), QStringLiteral("A cat")},
        {"inner fences removed untrimmed", QStringLiteral("A ``` cat ```"), QStringLiteral("A  cat ")},
        {"closing fence only", QStringLiteral("A cat\n```"), QStringLiteral("A cat\n")},
        {"four backticks", QStringLiteral("````A cat"), QStringLiteral("`A cat")},
        {"backtick with a mark is no fence", QStringLiteral("``\u0060\u0301 cat"), QStringLiteral("``\u0060\u0301 cat")},
    };
    for (const Case& c : cases) EXPECT_EQ(stripOuterCodeFence(c.raw), c.stripped) << c.name;
}

TEST(VisualDescriptionAcceptance, PreamblesNormaliseLongestFirst) {
    const QStringList expected{
        QStringLiteral("here is a description"), QStringLiteral("here s a description"), QStringLiteral("here is the result"),
        QStringLiteral("here s the result"),     QStringLiteral("the result is"),        QStringLiteral("sure"),
    };
    EXPECT_EQ(normalizePromptEchoPhrases({QStringLiteral("Sure"), QStringLiteral("Here is the result"),
                                          QStringLiteral("Here is a description"), QStringLiteral("Here's the result"),
                                          QStringLiteral("Here's a description"), QStringLiteral("The result is")}),
              expected);
    EXPECT_EQ(normalizePromptEchoPhrases({QStringLiteral(" ,. "), QStringLiteral("Bb"), QStringLiteral("AA")}),
              (QStringList{QStringLiteral("aa"), QStringLiteral("bb")}));
}

TEST(VisualDescriptionAcceptance, PolicySignatureIsReproducedCharacterForCharacter) {
    const QString& signature = acceptancePolicySignature();
    EXPECT_EQ(&signature, &acceptancePolicySignature());
    EXPECT_EQ(signature.size(), 1593);
    EXPECT_EQ(QCryptographicHash::hash(signature.toUtf8(), QCryptographicHash::Sha256).toHex(),
              QByteArray("afb4b8eec865548fafd27c4a451132518c547baaf0d9235330ca4a5251976e26"));
    EXPECT_TRUE(signature.startsWith(QStringLiteral("content,contents,image,image description,images,interface,")));
    EXPECT_TRUE(signature.endsWith(QStringLiteral("|minimumAcceptedCharacterCount:12|normalization:outer-fence-language-tag-v1,"
                                                  "whitespace-v1|prompt-echo:normalized-whole-output-v2|"
                                                  "acceptance:unfiltered-empty-generic-prompt-echo-only-v1")));
}

} // namespace
