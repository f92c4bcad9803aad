/*
 * Checks that small monospaced text is recognised at its own size while proportional text of
 * similar size is enlarged first. Both page builders draw the same generated words and return the
 * image together with the words drawn, so a test can compare what was read with what is really
 * there. Each of the two page tests first checks the measurements behind the choice of scale, then
 * runs the whole recogniser and checks its word recall. The last test covers input with nothing to
 * measure.
 */
#include "platform/textrecognition/CharacterGrid.h"
#include "platform/textrecognition/LiveTextRecognizer.h"
#include "platform/textrecognition/TextContrastImage.h"
#include "support/TextImageFixtures.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <thread>

using namespace glimmerdeck;

namespace {

// Builds the same 40 lines on each call. Row 1, for example, has 19 words, starting at index 7
// (company) and going on to index 10 (customer). With 63 words in the list, a step of 3 returns to
// its start after 21 words, the longest row's length, so no row repeats a word. A changed list or
// step can break that.
QStringList pageLines() {
    static const QStringList words = QStringLiteral(
        "archive budget calendar channel chapter client comment company contract counter customer delivery "
        "device document editor engine example export feature filter folder garden harbor history import "
        "invoice journal kitchen language library license machine manager market meeting message network "
        "notice office package payment picture planet portal preview printer profile project quarter record "
        "region report request review river sample schedule screen season section server service session")
                                         .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList lines;
    for (int row = 0; row < 40; ++row) {
        QStringList line;
        for (int i = 0; i < 18 + row % 4; ++i) line << words.at((row * 7 + i * 3) % words.size());
        lines << line.join(QLatin1Char(' '));
    }
    return lines;
}

// A dark terminal at 1440×900: every character in its cell of one width, rows of 19 pixels.
fixtures::TextImage terminalScreen() {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    fixtures::TextImage out{QImage(1440, 900, QImage::Format_RGB32), {}};
    out.image.fill(QColor(0x1e, 0x1e, 0x1e));
    QPainter p(&out.image);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(13);
    mono.setHintingPreference(QFont::PreferFullHinting); // stems on whole pixels, as terminals draw them
    p.setFont(mono);
    p.setPen(QColor(0xd0, 0xd0, 0xd0));
    const int cell = 8;
    const QStringList lines = pageLines();
    // Each character is drawn by its own call, so column 10 starts at x = 63 + 80 = 143 whatever
    // the font's own advance is. Drawing the line whole would leave the spacing to the font. The
    // last baseline is 20 + 39 * 19 = 761, inside the image's height.
    for (int row = 0; row < lines.size(); ++row) {
        const QString& line = lines[row];
        for (int column = 0; column < line.size(); ++column)
            p.drawText(QPoint(63 + column * cell, 20 + row * 19), line.mid(column, 1));
        out.words << fixtures::wordsOf(line);
    }
    return out;
}

// The same lines set in proportional type, as a web page sets them.
fixtures::TextImage proportionalPage() {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10});
    fixtures::TextImage out{QImage(1440, 900, QImage::Format_RGB32), {}};
    out.image.fill(Qt::white);
    QPainter p(&out.image);
    QFont sans(QStringLiteral("DejaVu Sans"));
    sans.setPixelSize(12);
    p.setFont(sans);
    p.setPen(QColor(0x20, 0x20, 0x20));
    const QStringList lines = pageLines();
    for (int row = 0; row < lines.size(); ++row) {
        p.drawText(QPoint(40, 20 + row * 19), lines[row]);
        out.words << fixtures::wordsOf(lines[row]);
    }
    return out;
}

// The lambda writes to a local by reference, so the join must come before the result is read.
// Observations without candidates are skipped, and the others give their first one.
QString textReadOnWorker(const QImage& image) {
    TextRecognitionResult result;
    std::thread worker([&] { result = LiveTextRecognizer::shared()->recognize(image, {}, {}); });
    worker.join();
    QStringList lines;
    for (const auto& o : result.observations)
        if (!o.candidates.isEmpty()) lines << o.candidates.first();
    return lines.join(QLatin1Char(' '));
}

} // namespace

// Small monospaced text is read at its own size, and read whole.
TEST(CharacterGrid, SmallTextInCellsOfOneWidthIsReadAtItsOwnSize) {
    const fixtures::TextImage screen = terminalScreen();
    const QImage grey = LiveTextRecognizer::preparedImage(screen.image);
    const int lineHeight = TextContrastImage::lineHeight(grey, grey.rect());
    ASSERT_GT(lineHeight, 0);
    // Line height alone would call for enlarging here, so the scale of 1.0 expected below must
    // come from the regular grid.
    EXPECT_GT(LiveTextRecognizer::enlargement(lineHeight, grey.size()), 1.5) << lineHeight;
    EXPECT_GE(CharacterGrid::regularity(grey, grey.rect(), lineHeight), CharacterGrid::monospacedRegularity);
    EXPECT_EQ(LiveTextRecognizer::readScale(grey, grey.rect()), 1.0);
    EXPECT_GE(fixtures::wordRecall(screen.words, textReadOnWorker(screen.image)), 0.98);
}

// Proportional type of the same size is still enlarged.
TEST(CharacterGrid, SmallProportionalTextIsEnlarged) {
    const fixtures::TextImage page = proportionalPage();
    const QImage grey = LiveTextRecognizer::preparedImage(page.image);
    const int lineHeight = TextContrastImage::lineHeight(grey, grey.rect());
    // A line height of zero gives a regularity of 0.0, which could pass the upper bound below with
    // nothing measured.
    ASSERT_GT(lineHeight, 0);
    EXPECT_LT(CharacterGrid::regularity(grey, grey.rect(), lineHeight), CharacterGrid::monospacedRegularity);
    EXPECT_GT(LiveTextRecognizer::readScale(grey, grey.rect()), 1.5);
    EXPECT_GE(fixtures::wordRecall(page.words, textReadOnWorker(page.image)), 0.98);
}

TEST(CharacterGrid, BlankOrMeasurelessAreasAreNoGrid) {
    QImage blank(400, 200, QImage::Format_Grayscale8);
    blank.fill(255);
    EXPECT_EQ(CharacterGrid::regularity(blank, blank.rect(), 12), 0.0);
    EXPECT_EQ(CharacterGrid::regularity(blank, blank.rect(), 0), 0.0);
    EXPECT_EQ(CharacterGrid::regularity(QImage(), {}, 12), 0.0);
}
