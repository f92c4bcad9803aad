#include "assistant/MatchSnippet.h"

#include "assistant/CharacterBoundaries.h"
#include "assistant/LowerCasedText.h"
#include "assistant/WholeWordRange.h"
#include "assistant/TextMatchEvaluation.h"

#include <algorithm>

namespace glimmerdeck::assistant {

namespace {

constexpr qsizetype contextBeforeAnchor = 70;
const QString ellipsis = QStringLiteral("...");

// Every run of white space (the regular-expression class \s, whose members all lie in the basic
// plane) replaced by one space, then trimmed.
QString collapsedWhitespace(QStringView text) {
    QString collapsed(text.size(), Qt::Uninitialized);
    QChar* out = collapsed.data();
    qsizetype written = 0;
    bool inRun = false;
    for (const QChar unit : text) {
        if (unit.isSpace()) {
            inRun = true;
            continue;
        }
        if (inRun && written > 0) out[written++] = u' ';
        inRun = false;
        out[written++] = unit;
    }
    collapsed.truncate(written);
    return collapsed;
}

// The character index of the first whole-word occurrence of the first anchor that has one.
std::optional<qsizetype> anchorCharacter(const QString& lowered, const QStringList& anchors) {
    for (const QString& anchor : anchors) {
        if (anchor.isEmpty()) continue;
        if (const auto range = rangeOfWholeWord(anchor, lowered)) {
            return CharacterBoundaries(lowered).charactersBefore(range->begin);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> makeMatchSnippet(QStringView text, QStringView query, const QStringList& terms,
                                        qsizetype maximumLength) {
    const QString collapsed = collapsedWhitespace(text);
    if (collapsed.isEmpty()) return std::nullopt;
    const CharacterBoundaries boundaries(collapsed);
    const qsizetype length = boundaries.count();
    if (length <= maximumLength) return collapsed;
    const auto characters = [&](qsizetype from, qsizetype to) {
        const qsizetype begin = boundaries.offsetOf(from);
        return QStringView(collapsed).sliced(begin, boundaries.offsetOf(to) - begin).toString();
    };

    // Offsets are found in the lower-cased text and applied to the original by character index,
    // clamped, so a case mapping that changes lengths can never reach outside the text.
    const QString lowered = lowerCased(collapsed).normalized(QString::NormalizationForm_C);
    const auto anchor = anchorCharacter(lowered, QStringList{normalizedMatchText(query)} + terms);
    if (!anchor) return characters(0, std::clamp<qsizetype>(maximumLength - ellipsis.size(), 0, length)) + ellipsis;
    const qsizetype start = std::min(std::max<qsizetype>(0, *anchor - contextBeforeAnchor), length);
    const qsizetype end = std::min(start + maximumLength, length);
    return (start > 0 ? ellipsis : QString()) + characters(start, end) + (end < length ? ellipsis : QString());
}

} // namespace glimmerdeck::assistant
