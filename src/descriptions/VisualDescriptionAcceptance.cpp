#include "descriptions/VisualDescriptionAcceptance.h"

#include "analysis/LowOCRText.h"
#include "library/CharacterCount.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace glimmerdeck::descriptions {

namespace {

using namespace Qt::StringLiterals;

constexpr qsizetype minimumAcceptedCharacterCount = 12;

const QStringList& genericPhrases() {
    static const QStringList list{
        u"image"_s,         u"images"_s,         u"screenshot"_s,        u"screenshots"_s, u"screen"_s,
        u"screens"_s,       u"content"_s,        u"contents"_s,          u"visual content"_s,
        u"interface"_s,     u"interfaces"_s,     u"user interface"_s,    u"user interfaces"_s,
        u"visual description"_s, u"image description"_s, u"ui"_s,      u"visible"_s,     u"text"_s,
        u"unknown"_s,       u"none"_s,           u"n/a"_s,               u"placeholder"_s,
    };
    return list;
}

const QStringList& genericWords() {
    static const QStringList list{
        u"image"_s,   u"images"_s,     u"screenshot"_s, u"screenshots"_s, u"screen"_s,
        u"screens"_s, u"content"_s,    u"contents"_s,   u"visual"_s,      u"interface"_s,
        u"interfaces"_s, u"user"_s,    u"ui"_s,         u"visible"_s,     u"text"_s,
        u"description"_s, u"descriptions"_s, u"unknown"_s, u"none"_s,    u"placeholder"_s,
    };
    return list;
}

const QStringList& fillerWords() {
    static const QStringList list{
        u"a"_s,    u"an"_s,         u"the"_s,       u"this"_s,     u"that"_s,     u"it"_s,       u"is"_s,
        u"are"_s,  u"was"_s,        u"were"_s,      u"be"_s,       u"of"_s,       u"for"_s,      u"only"_s,
        u"here"_s, u"there"_s,      u"shows"_s,     u"showing"_s,  u"displays"_s, u"displaying"_s,
        u"contains"_s, u"containing"_s, u"appears"_s, u"no"_s,     u"n"_s,
    };
    return list;
}

const QStringList& preambles() {
    static const QStringList list{
        u"Sure"_s,         u"Here is the result"_s,   u"Here is a description"_s,
        u"Here's the result"_s, u"Here's a description"_s, u"The result is"_s,
    };
    return list;
}

const QStringList& instructionPhrases() {
    static const QStringList list{
        u"return a concise description"_s,
        u"describe the specific subject and activity"_s,
        u"write one short retrieval sentence naming the concrete subject"_s,
        u"write one concise retrieval sentence"_s,
        u"write one concrete retrieval sentence about the depicted subjects, objects, setting, and action"_s,
        u"describe this image in one sentence"_s,
        u"create one concrete retrieval sentence naming the depicted subjects, objects, setting, and action"_s,
        u"create one concrete retrieval sentence naming the depicted subjects, objects, setting, and action. "
        u"focus on visually distinctive details that would help someone find this item later. "
        u"begin directly with the depicted content and use plain natural language"_s,
        u"focus on visually distinctive details"_s,
        u"begin directly with the depicted content"_s,
        u"ocr hint for disambiguation only"_s,
        u"do not quote or transcribe"_s,
    };
    return list;
}

QString joinedWords(const QString& text) {
    return splitIntoWords(text.toLower()).join(QLatin1Char(' '));
}

const QStringList& normalizedPreambles() {
    static const QStringList list = normalizePromptEchoPhrases(preambles());
    return list;
}

const QSet<QString>& normalizedInstructions() {
    static const QSet<QString> set = [] {
        QSet<QString> result;
        for (const QString& phrase : instructionPhrases()) result.insert(joinedWords(phrase));
        return result;
    }();
    return set;
}

const QSet<QString>& genericPhraseSet() {
    static const QSet<QString> set(genericPhrases().begin(), genericPhrases().end());
    return set;
}

const QSet<QString>& genericOrFillerWordSet() {
    static const QSet<QString> set = [] {
        QSet<QString> result(genericWords().begin(), genericWords().end());
        for (const QString& word : fillerWords()) result.insert(word);
        return result;
    }();
    return set;
}

QList<QStringView> characters(QStringView text) {
    QList<QStringView> result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary())
        result.append(text.sliced(start, end - start));
    return result;
}

// Whether the characters from `first` on are three backticks: a backtick carrying a combining mark is
// another character.
bool isFenceAt(const QList<QStringView>& chars, qsizetype first) {
    if (first < 0 || first + 3 > chars.size()) return false;
    return std::all_of(chars.begin() + first, chars.begin() + first + 3,
                       [](QStringView c) { return c == u"`"; });
}

bool isLineBreak(QStringView character) {
    switch (character.front().unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

// Trims whole code points, so that punctuation outside the basic plane goes too.
QString trimmedOfSpaceAndPunctuation(const QString& text) {
    const auto trims = [](char32_t c) { return QChar::isSpace(c) || QChar::isPunct(c); };
    const auto isPair = [&](qsizetype high) {
        return high + 1 < text.size() && text[high].isHighSurrogate() && text[high + 1].isLowSurrogate();
    };
    qsizetype begin = 0;
    while (begin < text.size()) {
        const bool pair = isPair(begin);
        if (!trims(pair ? QChar::surrogateToUcs4(text[begin], text[begin + 1]) : text[begin].unicode())) break;
        begin += pair ? 2 : 1;
    }
    qsizetype end = text.size();
    while (end > begin) {
        const bool pair = end - 2 >= begin && isPair(end - 2);
        if (!trims(pair ? QChar::surrogateToUcs4(text[end - 2], text[end - 1]) : text[end - 1].unicode())) break;
        end -= pair ? 2 : 1;
    }
    return text.sliced(begin, end - begin);
}

QString sortedJoined(QStringList list) {
    list.sort();
    return list.join(QLatin1Char(','));
}

} // namespace

QStringList normalizePromptEchoPhrases(const QStringList& phrases) {
    QStringList result;
    for (const QString& phrase : phrases) {
        QString normalized = joinedWords(phrase);
        if (!normalized.isEmpty()) result.append(std::move(normalized));
    }
    std::sort(result.begin(), result.end(), [](const QString& a, const QString& b) {
        const qsizetype lengthA = library::characterCount(a);
        const qsizetype lengthB = library::characterCount(b);
        return lengthA != lengthB ? lengthA > lengthB : a < b;
    });
    return result;
}

QString stripOuterCodeFence(const QString& text) {
    QString result = text.trimmed();
    const QList<QStringView> leading = characters(result);
    if (isFenceAt(leading, 0)) {
        const auto lineBreak = std::find_if(leading.begin(), leading.end(), isLineBreak);
        const QStringView rest = lineBreak != leading.end() ? QStringView(result).sliced(lineBreak->end() - result.constData())
                                                            : QStringView(result).sliced(leading[2].end() - result.constData());
        result = rest.toString();
    }
    result = result.trimmed();
    const QList<QStringView> trailing = characters(result);
    if (isFenceAt(trailing, trailing.size() - 3)) result.truncate(trailing[trailing.size() - 3].begin() - result.constData());
    // Fences left inside go too, scanning characters from the left.
    const QList<QStringView> chars = characters(result);
    QString withoutFences;
    for (qsizetype i = 0; i < chars.size();) {
        if (isFenceAt(chars, i)) {
            i += 3;
        } else {
            withoutFences += chars[i];
            ++i;
        }
    }
    return withoutFences;
}

bool isGenericOnlyDescription(const QString& text) {
    const QString trimmed = trimmedOfSpaceAndPunctuation(text.toLower());
    if (genericPhraseSet().contains(trimmed)) return true;
    const QStringList words = splitIntoWords(trimmed);
    if (words.isEmpty()) return false;
    return std::all_of(words.begin(), words.end(),
                       [](const QString& word) { return genericOrFillerWordSet().contains(word); });
}

bool isPromptEcho(const QString& text) {
    QString remaining = joinedWords(text);
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const QString& preamble : normalizedPreambles()) {
            if (remaining.size() > preamble.size() && remaining.startsWith(preamble) &&
                remaining[preamble.size()] == QLatin1Char(' ')) {
                remaining = remaining.sliced(preamble.size()).trimmed();
                stripped = true;
                break;
            }
        }
    }
    return normalizedInstructions().contains(remaining);
}

VisualDescriptionAcceptance acceptVisualDescription(const QString& rawText) {
    using library::LowOCRVisualDescriptionFailureReason;
    static const QRegularExpression whiteSpaceRun(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QString text = stripOuterCodeFence(rawText).replace(whiteSpaceRun, QStringLiteral(" ")).trimmed();
    if (isGenericOnlyDescription(text)) return LowOCRVisualDescriptionFailureReason::genericOnly;
    if (library::characterCount(text) < minimumAcceptedCharacterCount) return LowOCRVisualDescriptionFailureReason::emptyOutput;
    if (isPromptEcho(text)) return LowOCRVisualDescriptionFailureReason::promptEcho;
    return text;
}

const QString& acceptancePolicySignature() {
    static const QString signature = QStringList{
        sortedJoined(genericPhrases()),
        sortedJoined(genericWords()),
        sortedJoined(fillerWords()),
        instructionPhrases().join(QLatin1Char(',')),
        normalizedPreambles().join(QLatin1Char(',')),
        QStringLiteral("minimumAcceptedCharacterCount:") + QString::number(minimumAcceptedCharacterCount),
        QStringLiteral("normalization:outer-fence-language-tag-v1,whitespace-v1"),
        QStringLiteral("prompt-echo:normalized-whole-output-v2"),
        QStringLiteral("acceptance:unfiltered-empty-generic-prompt-echo-only-v1"),
    }.join(QLatin1Char('|'));
    return signature;
}

} // namespace glimmerdeck::descriptions
