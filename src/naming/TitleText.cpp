/*
 * Condenses recognised lines into the text a title is made from. The lines keep the recogniser's
 * order, while a separate ordering by box height picks the heading and the height it is compared
 * with. The prompt then depends on whether that heading passed the rules.
 */
#include "naming/TitleText.h"

#include "library/CharacterCount.h"
#include "naming/TitleCharacters.h"

#include <algorithm>

namespace glimmerdeck::naming {

namespace {

QString bestCandidate(const TextObservation& observation) {
    return observation.candidates.isEmpty() ? QString() : observation.candidates.first();
}

} // namespace

TitleText TitleText::from(const QList<TextObservation>& observations) {
    TitleText text;
    for (const TextObservation& observation : observations)
        if (!observation.candidates.isEmpty()) text.lines.append(observation.candidates.first());

    // Holds pointers into the caller's list, which stays unchanged during the call. Observations
    // without candidates take part too, so the tallest may give an empty heading, which then fails
    // the letter rule.
    QList<const TextObservation*> byHeight;
    for (const TextObservation& observation : observations) byHeight.append(&observation);
    // Stable, so lines of equal height keep the recogniser's order.
    std::stable_sort(byHeight.begin(), byHeight.end(), [](const TextObservation* a, const TextObservation* b) {
        return a->boundingBox.height() > b->boundingBox.height();
    });
    if (byHeight.isEmpty()) return text;

    text.heading = bestCandidate(*byHeight.front());
    const std::optional<int> nextHeight =
        byHeight.size() > 1 ? std::optional<int>(byHeight[1]->boundingBox.height()) : std::nullopt;
    text.hasProminentHeading = isProminentHeading(text.heading, byHeight.front()->boundingBox.height(), nextHeight);
    return text;
}

bool TitleText::isProminentHeading(QStringView heading, int height, std::optional<int> nextHeight) {
    if (library::characterCount(heading) > headingMaximumCharacters) return false;
    if (!containsLetter(heading)) return false;
    const qsizetype words = whitespaceWords(heading).size();
    if (words < headingMinimumWords || words > headingMaximumWords) return false;
    // With a next height of 30, a height of 39 passes (390 ≥ 390) and 38 does not (380). A lone
    // line has nothing to exceed. The 64-bit products cannot overflow.
    return !nextHeight ||
           qint64(headingHeightRatioDenominator) * height >= qint64(headingHeightRatioNumerator) * *nextHeight;
}

QString TitleText::visibleText() const {
    const QString joined = lines.join(QLatin1Char('\n'));
    return library::leadingCharacters(joined, visibleTextMaximumCharacters).toString();
}

QString TitleText::prompt() const {
    // The character limit applies to the visible text alone; the label and heading come on top of
    // it.
    if (!hasProminentHeading) return visibleText();
    return QStringLiteral("Prominent heading: ") + heading + QStringLiteral("\nVisible text:\n") + visibleText();
}

} // namespace glimmerdeck::naming
