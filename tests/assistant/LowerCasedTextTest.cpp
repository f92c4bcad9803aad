/*
 * Compares lowerCased with QString::toLower and checks that character counts and offsets follow
 * user-perceived characters instead of UTF-16 units.
 */
#include "assistant/CharacterBoundaries.h"
#include "assistant/LowerCasedText.h"

#include <gtest/gtest.h>

namespace glimmerdeck::assistant {
namespace {

TEST(LowerCasedTextTest, AgreesWithTheUnicodeMappingOnEveryKindOfText) {
    // U+0130 has a full lower-case form of two code points, and U+1D400 is a surrogate pair with
    // no lower case.
    const char16_t* const texts[] = {u"", u"Hello, World 404!", u"ALL CAPS\nand\ttabs", u"Ärger über Straße",
                                     u"\u0130stanbul", u"ΣΟΦΙΑ", u"Cafe\u0301 MENU", u"\U0001D400 math"};
    for (const char16_t* text : texts) {
        const QString value = QString::fromUtf16(text);
        EXPECT_EQ(lowerCased(value), value.toLower()) << value.toStdString();
    }
}

TEST(CharacterBoundariesTest, CountsAndCutsByCharacter) {
    const QString plain = QStringLiteral("abc");
    const CharacterBoundaries ascii(plain);
    EXPECT_EQ(ascii.count(), 3);
    EXPECT_EQ(ascii.offsetOf(3), 3);
    EXPECT_EQ(ascii.charactersBefore(2), 2);

    // The eight units hold characters starting at 0, 2, 3, 5 and 6, so character 3 (y) is at
    // offset 5, and offsetOf(5) gives the end of the text.
    const QString mixed = QString::fromUtf16(u"e\u0301x\U0001F600y\r\n");
    const CharacterBoundaries characters(mixed);
    EXPECT_EQ(characters.count(), 5); // é, x, 😀, y, CR LF
    EXPECT_EQ(characters.offsetOf(1), 2);
    EXPECT_EQ(characters.offsetOf(3), 5);
    EXPECT_EQ(characters.offsetOf(5), mixed.size());
    EXPECT_EQ(characters.charactersBefore(5), 3);
    EXPECT_EQ(characters.charactersBefore(mixed.size()), 5);
    EXPECT_EQ(CharacterBoundaries(QString()).count(), 0);
}

} // namespace
} // namespace glimmerdeck::assistant
