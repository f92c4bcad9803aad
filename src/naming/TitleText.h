#pragma once

#include "platform/textrecognition/TextRecognizer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck::naming {

// What a title is made of from a screenshot's recognised lines: the lines themselves, the text of the
// tallest line and whether that line stands out as a heading, and the prompt built from them.
struct TitleText {
    static constexpr qsizetype headingMaximumCharacters = 100;
    static constexpr qsizetype headingMinimumWords = 2;
    static constexpr qsizetype headingMaximumWords = 12;
    // The heading is at least 1.3 times as tall as the next line: 10·tallest ≥ 13·next, in whole pixels.
    static constexpr int headingHeightRatioNumerator = 13;
    static constexpr int headingHeightRatioDenominator = 10;
    static constexpr qsizetype visibleTextMaximumCharacters = 2000;

    QStringList lines;      // best candidates in the recogniser's order
    QString heading;        // the tallest line's text; empty when there is none
    bool hasProminentHeading = false;

    static TitleText from(const QList<TextObservation>& observations);

    // The heading rules, on the heading's text, its height and the next-tallest line's height.
    static bool isProminentHeading(QStringView heading, int height, std::optional<int> nextHeight);

    // The lines joined by line feeds, cut to their first 2000 characters.
    QString visibleText() const;
    // With a prominent heading: "Prominent heading: " + heading + "\nVisible text:\n" + visible text;
    // otherwise the visible text alone.
    QString prompt() const;
};

} // namespace glimmerdeck::naming
