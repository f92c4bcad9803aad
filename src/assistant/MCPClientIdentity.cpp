/*
 * Turns the name a client reports into a cleaned form, and that form into a trust key and a
 * display name. Cleaning decodes the UTF-16 text into scalars, splits it at separators and joins
 * the words again under a length limit. The known-client lookup starts from the cleaned form, so
 * names that differ only in the kind or number of separators between words give the same identity.
 */
#include "assistant/MCPClientIdentity.h"

#include "library/CharacterCount.h"

#include <unicode/uchar.h>

#include <QStringList>

#include <algorithm>
#include <array>

namespace glimmerdeck::assistant {

namespace {

constexpr qsizetype maximumNameLength = 64;

// Neither assigned in Unicode 3.2 nor a designated character (non-characters), as the client names
// of older systems were checked.
bool isIllegal(char32_t scalar) {
    if (u_hasBinaryProperty(UChar32(scalar), UCHAR_NONCHARACTER_CODE_POINT)) return true;
    UVersionInfo age;
    u_charAge(UChar32(scalar), age);
    static constexpr std::array<std::uint8_t, U_MAX_VERSION_LENGTH> unassigned{0, 0, 0, 0};
    static constexpr std::array<std::uint8_t, U_MAX_VERSION_LENGTH> unicode32{3, 2, 0, 0};
    const auto version = std::to_array(age);
    return std::ranges::equal(version, unassigned)
           || std::lexicographical_compare(unicode32.begin(), unicode32.end(), version.begin(), version.end());
}

bool separatesWords(char32_t scalar) {
    switch (scalar) {
    // U+2028 and U+2029 have general categories that the test below does not name, so this list is
    // what makes them separators.
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029: return true;
    default: break;
    }
    const auto category = u_charType(UChar32(scalar));
    return category == U_SPACE_SEPARATOR || category == U_CONTROL_CHAR || category == U_FORMAT_CHAR
           || isIllegal(scalar);
}

} // namespace

QString MCPClientIdentity::sanitizedClientName(QStringView clientName) {
    QStringList words;
    QString word;
    const auto endWord = [&] {
        // Does nothing on an empty word, so runs of separators and those at either end add no
        // spaces: "  My\t App " becomes "My App".
        if (!word.isEmpty()) words.append(std::exchange(word, QString()));
    };
    for (qsizetype i = 0; i < clientName.size(); ++i) {
        const QChar unit = clientName[i];
        if (unit.isSurrogate()) {
            const bool paired = unit.isHighSurrogate() && i + 1 < clientName.size() && clientName[i + 1].isLowSurrogate();
            if (!paired) {
                endWord(); // a lone surrogate is no character at all
                continue;
            }
            const char32_t scalar = QChar::surrogateToUcs4(unit, clientName[i + 1]);
            ++i;
            if (separatesWords(scalar)) {
                endWord();
            } else {
                word += QChar::fromUcs4(scalar);
            }
        } else if (separatesWords(unit.unicode())) {
            endWord();
        } else {
            word += unit;
        }
    }
    endWord();
    const QString joined = words.join(QLatin1Char(' '));
    // A name of 64 characters stays whole; one of 65 keeps 63 and gains the ellipsis, which makes
    // 64 again.
    if (library::characterCount(joined) <= maximumNameLength) return joined;
    return library::leadingCharacters(joined, maximumNameLength - 1).toString() + QChar(0x2026);
}

MCPClientIdentity MCPClientIdentity::forClientName(QStringView clientName) {
    const QString sanitized = sanitizedClientName(clientName);
    // Lower case serves the lookup only; an unknown name keeps its case, so spellings in different
    // case are different trust identities.
    if (const auto known = KnownMCPClient::matching(sanitized.toLower())) {
        return {known->rawValue(), known->displayName(), known};
    }
    if (sanitized.isEmpty()) {
        const QString unnamed = QStringLiteral("Unnamed MCP Client");
        return {unnamed, unnamed, std::nullopt};
    }
    return {sanitized, sanitized, std::nullopt};
}

QString MCPClientIdentity::trustIdentityForName(QStringView clientName) {
    return forClientName(clientName).trustIdentity;
}

} // namespace glimmerdeck::assistant
