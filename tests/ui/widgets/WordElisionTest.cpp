/*
 * Measures elidedAtWord with the application's font: a line that fits comes back unchanged, a
 * narrower one ends after a whole word, and only a first word too long by itself may be cut
 * inside. Widths are taken from the metrics at run time, so no fixed pixel sizes are assumed.
 */
#include "ui/widgets/WordElision.h"

#include <QFont>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

const QString kWordElisionSentence =
    QStringLiteral("Ready \u2014 Search by meaning is off until the models are downloaded \u2014 no network.");

// Whatever the width, the line is whole or ends after a whole word of the sentence, then "…".
TEST(WordElisionTest, ALineIsNeverCutInsideAWord) {
    const QFontMetricsF metrics(QGuiApplication::font());
    const double full = metrics.horizontalAdvance(kWordElisionSentence);
    EXPECT_EQ(elidedAtWord(kWordElisionSentence, metrics, full), kWordElisionSentence);
    const QStringList words = kWordElisionSentence.split(QLatin1Char(' '));
    // Starts at the narrowest width that still holds the first word with its ellipsis; below that
    // a cut inside the word could not be avoided.
    for (double width = metrics.horizontalAdvance(QStringLiteral("Ready\u2026")); width < full; width += 3) {
        const QString shown = elidedAtWord(kWordElisionSentence, metrics, width);
        SCOPED_TRACE(shown.toStdString());
        ASSERT_TRUE(shown.endsWith(QStringLiteral("\u2026")));
        EXPECT_LE(metrics.horizontalAdvance(shown), width);
        // The ellipsis is one UTF-16 unit, so chopping one leaves the kept text.
        const QString kept = shown.chopped(1);
        ASSERT_TRUE(kWordElisionSentence.startsWith(kept));
        const QChar next = kWordElisionSentence.at(kept.size());
        EXPECT_FALSE(next.isLetterOrNumber()) << "cut before " << QString(next).toStdString();
        EXPECT_TRUE(kept.back().isLetterOrNumber());
    }
}

TEST(WordElisionTest, AFirstWordTooLongAloneIsCutAsItMustBe) {
    const QFontMetricsF metrics(QGuiApplication::font());
    const QString word = QStringLiteral("Internationalisation");
    const double width = metrics.horizontalAdvance(QStringLiteral("Interna\u2026"));
    const QString shown = elidedAtWord(word, metrics, width);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026")));
    EXPECT_LE(metrics.horizontalAdvance(shown), width + 0.5);
}

} // namespace
} // namespace glimmerdeck::ui
