#include "library/CharacterCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace glimmerdeck::library;

namespace {

// Cuts fall between user-perceived characters: a combining accent, a skin-tone emoji and a CR LF pair
// stay whole, whichever path (plain code units or grapheme segmentation) the text takes.
TEST(CharacterCount, LeadingCharactersCutBetweenWholeCharacters) {
    const QString accent = QString::fromUtf8("e\xCC\x81");                            // e + combining acute
    const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD");  // thumbs up + skin tone
    struct Case {
        QString text;
        qsizetype count;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("screenshot"), 6, QStringLiteral("screen")},
        {QStringLiteral("short"), 50, QStringLiteral("short")},
        {QStringLiteral("short"), 0, QString()},
        {QStringLiteral("short"), -3, QString()},
        {QString(), 4, QString()},
        {QStringLiteral("caf") + accent + QStringLiteral(" au lait"), 4, QStringLiteral("caf") + accent},
        {thumbs + thumbs + QStringLiteral("ok"), 1, thumbs},
        {thumbs + QStringLiteral("ok"), 2, thumbs + QStringLiteral("o")},
        {QStringLiteral("a\r\nb"), 2, QStringLiteral("a\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + std::to_string(c.count));
        EXPECT_EQ(leadingCharacters(c.text, c.count).toString(), c.expected);
        if (c.count > 0) {
            EXPECT_EQ(characterCount(leadingCharacters(c.text, c.count)), std::min(c.count, characterCount(c.text)));
        }
    }
}

} // namespace
