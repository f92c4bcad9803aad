#include "platform/textrecognition/CursorBlock.h"
#include "platform/textrecognition/LineNumberGutter.h"
#include "platform/textrecognition/LiveTextRecognizer.h"
#include "platform/textrecognition/TextContrastImage.h"
#include "support/TextImageFixtures.h"

#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <random>
#include <thread>

using namespace glimmerdeck;

namespace {

// Read before any test runs a recognition.
const QByteArray ompThreadLimitAtStart = qgetenv("OMP_THREAD_LIMIT");

QString joined(const TextRecognitionResult& result) {
    QStringList lines;
    for (const auto& o : result.observations)
        if (!o.candidates.isEmpty()) lines << o.candidates.first();
    return lines.join(QLatin1Char(' '));
}

TextRecognitionResult readOnWorker(const QImage& image, TextRecognitionOptions options = {},
                                   CancellationToken token = {}) {
    TextRecognitionResult result;
    std::thread worker([&] { result = LiveTextRecognizer::shared()->recognize(image, options, token); });
    worker.join();
    return result;
}

// `rows` drawn light on a dark view, in `font`, row i on the baseline firstBaseline + i * pitch.
QImage darkView(QSize size, const QFont& font, const QStringList& rows, int firstBaseline, int pitch) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    QImage view(size, QImage::Format_RGB32);
    view.fill(QColor(0x1e, 0x1e, 0x1e));
    QPainter p(&view);
    p.setFont(font);
    p.setPen(QColor(0xd8, 0xd8, 0xd8));
    for (qsizetype i = 0; i < rows.size(); ++i) p.drawText(QPoint(8, firstBaseline + int(i) * pitch), rows[i]);
    return view;
}

// The words read that are not among `drawn`, each with the line that holds it.
QStringList wordsNotDrawn(const TextRecognitionResult& result, const QStringList& drawn) {
    QStringList strays;
    for (const auto& o : result.observations)
        for (const QString& word : fixtures::wordsOf(o.candidates.value(0)))
            if (!drawn.contains(word)) strays << word + QStringLiteral(" in \"") + o.candidates.value(0) + QLatin1Char('"');
    return strays;
}

} // namespace

TEST(TextRecognitionLayer, ReadsEachLineAsOneObservationInReadingOrder) {
    const auto fixture = fixtures::renderLines({QStringLiteral("Quarterly budget review"),
                                                QStringLiteral("Shipping address changed")},
                                               {900, 200});
    const auto result = LiveTextRecognizer::shared()->recognize(fixture.image, {}, {});
    ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
    ASSERT_EQ(result.observations.size(), 2);
    EXPECT_EQ(result.observations[0].candidates, QStringList{QStringLiteral("Quarterly budget review")});
    EXPECT_EQ(result.observations[1].candidates, QStringList{QStringLiteral("Shipping address changed")});
    EXPECT_EQ(result.progressPercent, 100);
}

TEST(TextRecognitionLayer, ReadsDarkImagesAsDarkInkOnLightPaper) {
    const auto light = fixtures::renderLines({QStringLiteral("Morning")}, {400, 100});
    const auto dark = fixtures::renderLines({QStringLiteral("Evening")}, {400, 100}, true);
    const QImage preparedLight = LiveTextRecognizer::preparedImage(light.image);
    const QImage preparedDark = LiveTextRecognizer::preparedImage(dark.image);
    EXPECT_EQ(preparedLight.format(), QImage::Format_Grayscale8);
    EXPECT_GT(meanGreyLevel(preparedLight), 128);
    EXPECT_LT(meanGreyLevel(dark.image), 128);
    EXPECT_GT(meanGreyLevel(preparedDark), 128);
    EXPECT_EQ(joined(LiveTextRecognizer::shared()->recognize(dark.image, {}, {})), QStringLiteral("Evening"));
}

namespace {

// Lines of text in `colours` (one per line) on `paper`, in DejaVu Sans Mono of `pixelSize`.
void drawLines(QPainter& painter, QPoint at, const QStringList& lines, const QList<QColor>& colours, int pixelSize) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(pixelSize);
    painter.setFont(mono);
    for (int i = 0; i < lines.size(); ++i) {
        painter.setPen(colours[i % colours.size()]);
        painter.drawText(at + QPoint(0, pixelSize * 3 / 2 * (i + 1)), lines[i]);
    }
}

QStringList wordsRead(const QImage& image) {
    const TextRecognitionResult result = readOnWorker(image);
    EXPECT_EQ(result.status, TextRecognitionResult::Status::recognized);
    return fixtures::wordsOf(joined(result));
}

} // namespace

// Ink on either paper comes out dark on white, whatever its colour.
TEST(TextRecognitionLayer, PreparesInkOfAnyColourAsDarkOnWhite) {
    QImage image(640, 320, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(QRect(320, 0, 320, 320), QColor(0x1e, 0x1e, 0x1e));
    painter.fillRect(QRect(100, 100, 12, 40), Qt::black);
    painter.fillRect(QRect(160, 100, 12, 40), QColor(0xcd, 0xcd, 0x00)); // yellow on white
    painter.fillRect(QRect(420, 100, 12, 40), QColor(0xd8, 0xd8, 0xd8));
    painter.fillRect(QRect(480, 100, 12, 40), QColor(0x00, 0x00, 0xee)); // blue on black
    painter.end();
    const QImage prepared = TextContrastImage::of(image);
    ASSERT_EQ(prepared.format(), QImage::Format_Grayscale8);
    for (const QPoint ink : {QPoint(105, 120), QPoint(165, 120), QPoint(425, 120), QPoint(485, 120)})
        EXPECT_LT(qGray(prepared.pixel(ink)), 96) << ink.x();
    for (const QPoint paper : {QPoint(130, 120), QPoint(60, 260), QPoint(450, 120), QPoint(580, 260)})
        EXPECT_GT(qGray(prepared.pixel(paper)), 224) << paper.x();
}

// A dark terminal over a light page, and a light one over a dark page: whichever paper most of the
// screen shows, the window's text is read as well as the page's, each against its own paper.
TEST(TextRecognitionLayer, ReadsTheLightAndTheDarkPartsOfOneScreen) {
    const QStringList page = {QStringLiteral("Quarterly budget review for the harbor office"),
                              QStringLiteral("Shipping address changed after the delivery")};
    const QStringList terminal = {QStringLiteral("maria@harbor:~/projects/garden$ make install"),
                                  QStringLiteral("compiling weather station firmware")};
    const QColor light(Qt::white), dark(0x1e, 0x1e, 0x1e), lightInk(0xd8, 0xd8, 0xd8), darkInk(0x20, 0x20, 0x20);
    for (const bool darkPage : {false, true}) {
        SCOPED_TRACE(darkPage ? "light window on a dark page" : "dark window on a light page");
        QImage image(1100, 560, QImage::Format_RGB32);
        image.fill(darkPage ? dark : light);
        QPainter painter(&image);
        drawLines(painter, {40, 20}, page, {darkPage ? lightInk : darkInk}, 24);
        painter.fillRect(QRect(30, 200, 760, 150), darkPage ? light : dark);
        drawLines(painter, {50, 210}, terminal, {darkPage ? darkInk : lightInk}, 24);
        painter.end();
        // The screen as a whole looks like its page.
        if (darkPage) ASSERT_LT(meanGreyLevel(image), 128);
        else ASSERT_GT(meanGreyLevel(image), 128);
        const QStringList read = wordsRead(image);
        for (const QString& word : fixtures::wordsOf((page + terminal).join(QLatin1Char(' '))))
            EXPECT_TRUE(read.contains(word)) << qPrintable(word) << " in " << qPrintable(read.join(QLatin1Char(' ')));
    }
}

// Syntax colours that are close to their paper in luminance: blue and red on black, yellow on white.
TEST(TextRecognitionLayer, ReadsSyntaxColouredTextOnEitherPaper) {
    const QStringList code = {QStringLiteral("extern int iconv_close (iconv_t descriptor);"),
                              QStringLiteral("typedef struct harbor_entry archive;"),
                              QStringLiteral("static void schedule_delivery (void);")};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QImage image(900, 160, QImage::Format_RGB32);
        image.fill(dark ? QColor(0x10, 0x10, 0x10) : QColor(Qt::white));
        QPainter painter(&image);
        drawLines(painter, {20, 10}, code,
                  dark ? QList<QColor>{QColor(0x00, 0x00, 0xee), QColor(0xcd, 0x00, 0x00), QColor(0x00, 0x00, 0xee)}
                       : QList<QColor>{QColor(0xcd, 0xcd, 0x00), QColor(0x00, 0xcd, 0xcd), QColor(0xcd, 0xcd, 0x00)},
                  20);
        painter.end();
        const QStringList read = wordsRead(image);
        for (const QString& word : {QStringLiteral("extern"), QStringLiteral("typedef"), QStringLiteral("harbor"),
                                    QStringLiteral("archive"), QStringLiteral("static"), QStringLiteral("schedule")})
            EXPECT_TRUE(read.contains(word)) << qPrintable(word) << " in " << qPrintable(read.join(QLatin1Char(' ')));
    }
}

// Text of a dense 1440 × 900 screen (lines of ink about 12 pixels high) is read from an enlarged copy;
// the lines' boxes are still given in the image's own pixels.
TEST(TextRecognitionLayer, ReadsSmallTextEnlargedAndBoxesItInTheImagesPixels) {
    const QStringList lines = {QStringLiteral("7.1.1.4 SHA384 and other variants of SHA512"),
                               QStringLiteral("7.1.2 Miscellaneous hash functions"),
                               QStringLiteral("7.1.3.6 GOSTHASH94 and GOSTHASH94CP"),
                               QStringLiteral("7.2.7.1 32-bit counter variant"),
                               QStringLiteral("7.1.4 The struct nettle_hash abstraction"),
                               QStringLiteral("7.2.5 Camellia and Blowfish ciphers")};
    QImage image(520, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    fixtures::renderLines({QStringLiteral("x")}, {10, 10});
    QFont sans(QStringLiteral("DejaVu Sans"));
    sans.setPixelSize(12);
    painter.setFont(sans);
    painter.setPen(QColor(0x00, 0x00, 0xee));
    for (int i = 0; i < lines.size(); ++i) painter.drawText(12, 20 + 19 * i, lines[i]);
    painter.end();
    const QImage prepared = LiveTextRecognizer::preparedImage(image);
    const int height = TextContrastImage::lineHeight(prepared, prepared.rect());
    EXPECT_GE(height, 9);
    EXPECT_LT(height, LiveTextRecognizer::smallLineHeight);
    EXPECT_GT(LiveTextRecognizer::enlargement(height, image.size()), 1.5);

    const TextRecognitionResult result = readOnWorker(image);
    ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
    EXPECT_EQ(fixtures::wordsOf(joined(result)), fixtures::wordsOf(lines.join(QLatin1Char(' '))));
    for (const auto& o : result.observations) {
        EXPECT_TRUE(image.rect().contains(o.boundingBox)) << o.boundingBox.x() << "," << o.boundingBox.y();
        EXPECT_LT(o.boundingBox.height(), 19);
    }

    // A region of the image: only it is enlarged and read, and its boxes stay within it.
    TextRecognitionOptions lowerHalf;
    lowerHalf.region = QRect(0, 62, 520, 88); // the last three lines
    const TextRecognitionResult part = readOnWorker(image, lowerHalf);
    ASSERT_EQ(part.status, TextRecognitionResult::Status::recognized);
    const QStringList read = fixtures::wordsOf(joined(part));
    for (const QString& word : fixtures::wordsOf(lines.mid(3).join(QLatin1Char(' '))))
        EXPECT_TRUE(read.contains(word)) << qPrintable(word) << " in " << qPrintable(read.join(QLatin1Char(' ')));
    for (const auto& o : part.observations)
        EXPECT_TRUE(lowerHalf.region.contains(o.boundingBox)) << o.boundingBox.x() << "," << o.boundingBox.y();
}

TEST(TextRecognitionLayer, TransparentPartsReadAsPaper) {
    QImage image(300, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(QRect(100, 40, 20, 20), Qt::black);
    p.end();
    const QImage prepared = LiveTextRecognizer::preparedImage(image);
    EXPECT_EQ(qGray(prepared.pixel(5, 5)), 255);
    EXPECT_EQ(qGray(prepared.pixel(110, 50)), 0);
}

TEST(TextRecognitionLayer, ReadsOnlyTheRequestedRegion) {
    const auto fixture = fixtures::renderLines({QStringLiteral("Harbor journal"), QStringLiteral("Village report")},
                                               {700, 200});
    TextRecognitionOptions options;
    options.region = QRect(0, 55, 700, 145); // the second line only
    const QString text = joined(readOnWorker(fixture.image, options));
    EXPECT_EQ(text, QStringLiteral("Village report"));
}

TEST(TextRecognitionLayer, EachWorkerThreadRecognisesInParallelWithoutOpenMPThreads) {
    const auto fixture = fixtures::renderLines({QStringLiteral("Library")}, {300, 80});
    std::vector<std::thread> workers;
    std::vector<QString> texts(4);
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&, i] { texts[std::size_t(i)] = joined(LiveTextRecognizer::shared()->recognize(fixture.image, {}, {})); });
    for (auto& w : workers) w.join();
    for (const auto& t : texts) EXPECT_EQ(t, QStringLiteral("Library"));

    // Each recognising thread allows no nested parallel level, so Tesseract's OpenMP regions stay on it.
    using GetInt = int (*)();
    const auto maxActiveLevels = reinterpret_cast<GetInt>(::dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
    ASSERT_NE(maxActiveLevels, nullptr) << "Tesseract is expected to link an OpenMP runtime";
    int levels = -1;
    std::thread probe([&] {
        LiveTextRecognizer::shared()->recognize(fixture.image, {}, {});
        levels = maxActiveLevels();
    });
    probe.join();
    EXPECT_EQ(levels, 0);
    // The environment is left as the process began with it: a worker changing it races the getenv of
    // every other thread.
    EXPECT_EQ(qgetenv("OMP_THREAD_LIMIT"), ompThreadLimitAtStart);
}

// A thread that ends leaves its engines for the next one (they are never torn down while other threads
// or exit may still use Tesseract's shared dictionaries): later threads read with them, in both modes.
TEST(TextRecognitionLayer, ThreadsThatComeAndGoReadWithTheEnginesOfEndedOnes) {
    const auto fixture = fixtures::renderLines({QStringLiteral("Quarterly budget review")}, {600, 80});
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const bool correction : {false, true}) {
            TextRecognitionOptions options;
            options.usesLanguageCorrection = correction;
            QString text;
            std::thread([&] { text = joined(LiveTextRecognizer::shared()->recognize(fixture.image, options, {})); }).join();
            EXPECT_EQ(text, QStringLiteral("Quarterly budget review")) << (correction ? "with" : "without") << " correction";
        }
    }
}

TEST(TextRecognitionLayer, CancellationStopsARunningRecognition) {
    const auto fixture = fixtures::renderScreen(fixtures::ScreenKind::document, {960, 600});
    CancellationSource source;
    QList<int> reported;
    TextRecognitionOptions options;
    // Cancelled from inside the recogniser at its third check, so always while it reads words.
    options.progressObserver = [&](int percent) {
        reported.append(percent);
        if (reported.size() == 3) source.cancel();
    };
    const auto result = readOnWorker(fixture.image, options, source.token());
    EXPECT_EQ(result.status, TextRecognitionResult::Status::cancelled);
    EXPECT_EQ(reported.size(), 3) << "the recogniser went on after the cancellation";
    EXPECT_EQ(result.progressPercent, reported.value(2, -1));
    EXPECT_LT(result.progressPercent, 100);
    EXPECT_TRUE(result.observations.isEmpty());

    // Uncancelled, it reports every check in order and reads the whole image.
    reported.clear();
    const auto whole = readOnWorker(fixture.image, options, {});
    EXPECT_EQ(whole.status, TextRecognitionResult::Status::recognized);
    EXPECT_GT(reported.size(), 3);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_FALSE(whole.observations.isEmpty());
}

TEST(TextRecognitionLayer, AnEmptyImageFails) {
    const auto result = LiveTextRecognizer::shared()->recognize(QImage(), {}, {});
    EXPECT_EQ(result.status, TextRecognitionResult::Status::failed);
    EXPECT_FALSE(result.errorDescription.isEmpty());
}

namespace {

QImage scatteredLabels() {
    QImage image(1200, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(26);
    painter.setFont(font);
    painter.drawText(60, 80, QStringLiteral("Invoice"));
    painter.drawText(820, 90, QStringLiteral("Garden"));
    painter.drawText(400, 420, QStringLiteral("Harbor"));
    painter.drawText(90, 720, QStringLiteral("Kitchen"));
    painter.drawText(900, 700, QStringLiteral("Summer"));
    return image;
}

} // namespace

TEST(TextRecognitionLayer, GivesEachLineItsPixelBox) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    QImage image(1400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setPixelSize(60);
    heading.setBold(true);
    painter.setFont(heading);
    painter.drawText(100, 120, QStringLiteral("Annual Harbor Report"));
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPixelSize(24);
    painter.setFont(body);
    painter.drawText(100, 300, QStringLiteral("Village meeting minutes"));
    painter.end();

    const auto result = readOnWorker(image);
    ASSERT_EQ(result.observations.size(), 2);
    const QRect top = result.observations[0].boundingBox;
    const QRect bottom = result.observations[1].boundingBox;
    // From capitals to descenders a 60 px line stands about 58 px tall, a 24 px line about 23 px.
    EXPECT_GE(top.height(), 40);
    EXPECT_LE(top.height(), 62);
    EXPECT_GE(bottom.height(), 15);
    EXPECT_LE(bottom.height(), 26);
    EXPECT_LE(top.bottom(), 136);
    EXPECT_GE(top.top(), 60);
    EXPECT_GE(bottom.top(), 270);
    EXPECT_NEAR(top.left(), 100, 8);
    EXPECT_NEAR(bottom.left(), 100, 8);
}

TEST(TextRecognitionLayer, SparseTextModeReadsEveryScatteredLabelAsALine) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10});
    TextRecognitionOptions options;
    options.sparseText = true; // the page layout analysis merges and cuts these labels
    const auto result = readOnWorker(scatteredLabels(), options);
    QStringList lines;
    for (const auto& o : result.observations)
        if (!o.candidates.isEmpty()) lines << o.candidates.first();
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Garden"), QStringLiteral("Harbor"), QStringLiteral("Invoice"),
                                  QStringLiteral("Kitchen"), QStringLiteral("Summer")}));
}

namespace {

const QStringList& codeLines() {
    static const QStringList lines = {
        QStringLiteral("struct Invoice {"),
        QStringLiteral("    int balance = 0;"),
        QStringLiteral("    QString customer;"),
        QStringLiteral("};"),
        QStringLiteral(""),
        QStringLiteral("void printInvoice(const Invoice& invoice) {"),
        QStringLiteral("    if (invoice.balance > 0)"),
        QStringLiteral("        sendReminder(invoice.customer);"),
        QStringLiteral("    archive(invoice);"),
        QStringLiteral("}"),
        QStringLiteral("int summary(int count) { return count; }"),
        QStringLiteral("    return schedule;"),
    };
    return lines;
}

// An editor pane: a right-aligned column of line numbers, a gap, then the code.
QImage codeView(bool dark, int firstNumber) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    const int pixelSize = 16;
    const int lineHeight = pixelSize * 3 / 2;
    QImage image(1100, 60 + lineHeight * int(codeLines().size()), QImage::Format_RGB32);
    image.fill(dark ? QColor(0x1c, 0x1c, 0x1c) : QColor(Qt::white));
    QPainter p(&image);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(pixelSize);
    p.setFont(mono);
    int y = 40;
    for (int i = 0; i < codeLines().size(); ++i, y += lineHeight) {
        p.setPen(dark ? QColor(0x80, 0x80, 0x80) : QColor(0x90, 0x90, 0x90));
        const QString number = QString::number(firstNumber + i);
        p.drawText(QRect(10, y - pixelSize, 60, lineHeight), Qt::AlignRight | Qt::AlignTop, number);
        p.setPen(dark ? QColor(0xd8, 0xd8, 0xd8) : QColor(0x20, 0x20, 0x20));
        p.drawText(QPoint(100, y), codeLines()[i]);
    }
    return image;
}

} // namespace

// Each number stays at the head of its own code line, top to bottom, whether the layout analysis reads
// the numbers as a block of their own (three digits) or drops them as noise (one or two).
TEST(TextRecognitionLayer, KeepsEachLineNumberOnItsCodeLine) {
    static const QRegularExpression identifier(QStringLiteral("[A-Za-z]{3,}"));
    for (const bool dark : {false, true})
        for (const int first : {1, 96}) {
            SCOPED_TRACE(QStringLiteral("dark %1, first line %2").arg(dark).arg(first).toStdString());
            const auto result = readOnWorker(codeView(dark, first));
            ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
            QStringList lines;
            int previousTop = -1;
            for (const auto& o : result.observations) {
                if (o.candidates.isEmpty()) continue;
                lines << o.candidates.first();
                EXPECT_GT(o.boundingBox.top(), previousTop) << qPrintable(lines.last());
                previousTop = o.boundingBox.top();
            }
            // The blank line's number may stand alone or be lost; every other line is there.
            ASSERT_GE(lines.size(), codeLines().size() - 1) << qPrintable(lines.join(QLatin1Char('\n')));
            for (int i = 0, at = 0; i < codeLines().size(); ++i) {
                if (codeLines()[i].isEmpty()) {
                    if (lines.value(at) == QString::number(first + i)) ++at;
                    continue;
                }
                const QString line = lines.value(at++);
                const QString number = QString::number(first + i);
                EXPECT_TRUE(line.startsWith(number + QLatin1Char(' '))) << qPrintable(line) << " lacks " << qPrintable(number);
                const auto word = identifier.match(codeLines()[i]);
                if (word.hasMatch()) {
                    EXPECT_TRUE(line.contains(word.captured())) << qPrintable(line);
                }
            }
        }
}

// Columns of prose side by side share their rows, and stay columns: each is read whole, left first.
TEST(TextRecognitionLayer, ReadsColumnsOfProseOneAfterTheOther) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10});
    const QStringList left = {
        QStringLiteral("The harbor meeting moved to Monday"), QStringLiteral("because the village office was"),
        QStringLiteral("closed for the summer holiday and"),  QStringLiteral("the garden workshop opened late"),
        QStringLiteral("in the evening with a new agenda"),   QStringLiteral("for every student of the school"),
    };
    const QStringList right = {
        QStringLiteral("Invoices for the spring season were"), QStringLiteral("sent to every customer today with"),
        QStringLiteral("the new payment details and a note"),  QStringLiteral("about the shipping address that"),
        QStringLiteral("changed after the last delivery of"),  QStringLiteral("the printer for the kitchen office"),
    };
    QImage image(1400, 420, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont serif(QStringLiteral("DejaVu Serif"));
    serif.setPixelSize(22);
    painter.setFont(serif);
    for (int i = 0; i < left.size(); ++i) {
        painter.drawText(60, 70 + 36 * i, left[i]);
        painter.drawText(760, 70 + 36 * i, right[i]);
    }
    painter.end();
    QStringList lines;
    for (const auto& o : readOnWorker(image).observations)
        if (!o.candidates.isEmpty()) lines << o.candidates.first();
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), (left + right).join(QLatin1Char('\n')).toStdString());
}

namespace {

// A header in a terminal editor with line numbers: blank numbered rows, continuation lines.
const QStringList& headerLines() {
    static const QStringList lines = {
        QStringLiteral(""),
        QStringLiteral("# if __HAVE_FLOAT128X"),
        QStringLiteral("extern _Float128x strtof128x_l (const char *__restrict __nptr,"),
        QStringLiteral("                                char **__restrict __endptr,"),
        QStringLiteral("                                locale_t __loc)"),
        QStringLiteral("     __THROW __nonnull ((1, 3));"),
        QStringLiteral("# endif"),
        QStringLiteral("#endif /* GNU */"),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral("#ifdef __USE_EXTERN_INLINES"),
        QStringLiteral("__extern_inline int"),
        QStringLiteral("__NTH (atoi (const char *__nptr))"),
        QStringLiteral("{"),
        QStringLiteral("  return (int) strtol (__nptr, (char **) NULL, 10);"),
        QStringLiteral("}"),
        QStringLiteral("__extern_inline long int"),
        QStringLiteral("__NTH (atol (const char *__nptr))"),
        QStringLiteral("{"),
        QStringLiteral("  return strtol (__nptr, (char **) NULL, 10);"),
        QStringLiteral("}"),
        QStringLiteral(""),
        QStringLiteral("# ifdef __USE_ISOC99"),
        QStringLiteral("__extension__ __extern_inline long long int"),
        QStringLiteral("__NTH (atoll (const char *__nptr))"),
        QStringLiteral("{"),
        QStringLiteral("  return strtoll (__nptr, (char **) NULL, 10);"),
        QStringLiteral("}"),
        QStringLiteral("# endif"),
        QStringLiteral("#endif /* Optimizing and Inlining.  */"),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral("#if defined __USE_MISC || defined __USE_XOPEN_EXTENDED"),
        QStringLiteral("/* Convert N to base 64 using the digits \"./0-9A-Za-z\", least-significant"),
        QStringLiteral("   digit first.  Returns a pointer to static storage overwritten by the"),
        QStringLiteral("   next call.  */"),
        QStringLiteral("extern char *l64a (long int __n) __THROW __wur;"),
        QStringLiteral(""),
        QStringLiteral("/* Read a number from a string S in base 64 as above.  */"),
        QStringLiteral("extern long int a64l (const char *__s)"),
        QStringLiteral("     __THROW __attribute_pure__ __nonnull ((1)) __wur;"),
        QStringLiteral(""),
        QStringLiteral("#endif  /* Use misc || extended X/Open.  */"),
        QStringLiteral(""),
        QStringLiteral("#if defined __USE_MISC || defined __USE_XOPEN_EXTENDED"),
        QStringLiteral("# include <sys/types.h> /* we need int32_t... */"),
    };
    return lines;
}

} // namespace

// A small code view is read enlarged, and the layout analysis cuts it into blocks, some of which it
// reads with their numbers and some without; each number is still read once, at the head of its line.
TEST(TextRecognitionLayer, ReadsEachLineNumberOnceInASmallCodeView) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    const int first = 350;
    const int pixelSize = 13;
    const int lineHeight = 19;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QImage view(1440, 900, QImage::Format_RGB32);
        view.fill(dark ? QColor(0x1c, 0x1c, 0x1c) : QColor(Qt::white));
        QPainter p(&view);
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(pixelSize);
        p.setFont(mono);
        p.setPen(dark ? QColor(0xd8, 0xd8, 0xd8) : QColor(0x20, 0x20, 0x20));
        for (int i = 0; i < headerLines().size(); ++i)
            p.drawText(QPoint(8, lineHeight * (i + 1) - 4),
                       QStringLiteral("%1 ").arg(first + i, 6) + headerLines()[i]);
        // The editor's status line, inverted, below the rows.
        const QRect status(0, view.height() - lineHeight - 8, 196, lineHeight);
        p.fillRect(status, dark ? QColor(0xd8, 0xd8, 0xd8) : QColor(0x20, 0x20, 0x20));
        p.setPen(dark ? QColor(0x1c, 0x1c, 0x1c) : QColor(Qt::white));
        p.drawText(status.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("/usr/include/stdlib.h"));
        p.end();
        EXPECT_GT(LiveTextRecognizer::enlargement(
                      TextContrastImage::lineHeight(LiveTextRecognizer::preparedImage(view), view.rect()), view.size()),
                  1.0);
        const auto result = readOnWorker(view);
        ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
        QStringList lines;
        for (const auto& o : result.observations)
            if (!o.candidates.isEmpty()) lines << o.candidates.first();
        const QString all = lines.join(QLatin1Char('\n'));
        QMap<QString, int> times; // lines headed by each number
        for (const QString& line : lines) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (!words.isEmpty() && LineNumberGutter::isLineNumber(words.first())) ++times[words.first()];
            EXPECT_FALSE(words.size() > 1 && std::all_of(words.begin(), words.end(), LineNumberGutter::isLineNumber))
                << qPrintable(line);
        }
        for (int row = 0; row < headerLines().size(); ++row) {
            const QString number = QString::number(first + row);
            EXPECT_LE(times.value(number), 1) << qPrintable(number) << " in\n" << qPrintable(all);
            if (!headerLines()[row].isEmpty()) {
                EXPECT_EQ(times.value(number), 1) << qPrintable(number) << " in\n" << qPrintable(all);
            }
        }
    }
}

// A column of "#" at the head of many rows, as a run of preprocessor lines shows, can be taken for a line
// of text set on end; no line is read so, and every row keeps its own words.
TEST(TextRecognitionLayer, ReadsNoLineOnEndDownAColumnOfGlyphs) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    const QStringList names = {QStringLiteral("HAVE_DISTINCT_FLOAT64X"), QStringLiteral("MATH_PRECNAME"),
                               QStringLiteral("MATH_DECLARING_DOUBLE"), QStringLiteral("MATH_DECLARING_FLOATN"),
                               QStringLiteral("Mdouble_"), QStringLiteral("GLIBC_USE")};
    const QStringList verbs = {QStringLiteral("define"), QStringLiteral("undef"), QStringLiteral("if"),
                               QStringLiteral("include"), QStringLiteral("endif")};
    QImage view(2880, 1000, QImage::Format_RGB32);
    view.fill(Qt::white);
    QPainter p(&view);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(26);
    p.setFont(mono);
    p.setPen(QColor(0x20, 0x20, 0x20));
    QStringList rows;
    for (int i = 0; i < 24; ++i) {
        const QString row = QStringLiteral("%1 # %2 __%3").arg(492 + i).arg(verbs[i % verbs.size()], names[i % names.size()]);
        p.drawText(QPoint(70, 40 + 37 * i), row);
        rows << row;
    }
    p.end();
    const auto result = readOnWorker(view);
    ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
    for (const auto& o : result.observations)
        EXPECT_FALSE(o.boundingBox.height() > 2 * o.boundingBox.width() && o.boundingBox.height() > 3 * 37)
            << o.boundingBox.width() << "x" << o.boundingBox.height() << ": " << qPrintable(o.candidates.value(0));
    EXPECT_GE(fixtures::wordRecall(fixtures::wordsOf(rows.join(QLatin1Char(' '))), joined(result)), 0.95) << qPrintable(joined(result));
}

// A page scrolled part-way shows the bottom half of a row at the top of the screen and the top half of
// one at its foot; what is left of their glyphs is not read as words, and the whole rows are read.
TEST(TextRecognitionLayer, ReadsNoRowThatTheScreenEdgeCuts) {
    const QStringList sentences = {
        QStringLiteral("The most important option chooses which tool runs over the program."),
        QStringLiteral("Every error is reported with the stack of calls that led to it."),
        QStringLiteral("Suppression files keep known errors of system libraries out of view."),
        QStringLiteral("Threads are scheduled one at a time, so a program runs more slowly."),
    };
    // Rows 18 px apart from a baseline 4 px below the top: the first row shows only its feet, the last
    // (its baseline 4 px below the foot) only its heads.
    QStringList rows;
    for (int i = 0; i < 51; ++i) rows << sentences[i % sentences.size()];
    QFont sans(QStringLiteral("DejaVu Sans"));
    sans.setPixelSize(13);
    const auto result = readOnWorker(darkView({1440, 900}, sans, rows, 4, 18));
    ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
    const QStringList drawn = fixtures::wordsOf(rows.mid(1, rows.size() - 2).join(QLatin1Char(' ')));
    EXPECT_EQ(wordsNotDrawn(result, drawn), QStringList());
    EXPECT_GE(fixtures::wordRecall(drawn, joined(result)), 0.95) << qPrintable(joined(result));
}

// A comment block ruled off by a long row of asterisks: the rule, much lower than the rows of text, is not
// read as words, while a long line of small letters alone, nearly as low, is read.
TEST(TextRecognitionLayer, ReadsNoWordsInARuleOfSymbols) {
    const QStringList block = {QStringLiteral("** The author disclaims copyright to this source code."),
                               QStringLiteral("**    May you do good and not evil."),
                               QStringLiteral("**    May you share freely, never taking more than you give."),
                               QStringLiteral("a ruse or a cannon was overcome"),
                               QString(73, QLatin1Char('*')),
                               QStringLiteral("** This header file defines the interface of the library."),
                               QStringLiteral("** If a routine is not found here, it is not part of it.")};
    const QStringList rows = block + block + block + block;
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(14);
    const auto result = readOnWorker(darkView({1920, 1080}, mono, rows, 30, 22));
    ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
    const QStringList drawn = fixtures::wordsOf(rows.join(QLatin1Char(' ')));
    EXPECT_EQ(wordsNotDrawn(result, drawn), QStringList());
    EXPECT_GE(fixtures::wordRecall(drawn, joined(result)), 0.95) << qPrintable(joined(result));
}

namespace {

// A grainy wallpaper of coloured clouds: smooth colour drifting across the screen, and every pixel
// jittered, so that no colour repeats as a window's paper or a glyph's ink would.
QImage cloudyWallpaper(QSize size, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(0, 255);
    std::uniform_int_distribution<int> grain(-40, 40);
    QImage coarse(size.width() / 64 + 2, size.height() / 64 + 2, QImage::Format_RGB32);
    for (int y = 0; y < coarse.height(); ++y)
        for (int x = 0; x < coarse.width(); ++x) coarse.setPixel(x, y, qRgb(level(random), level(random), level(random)));
    QImage wallpaper = coarse.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < wallpaper.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(wallpaper.scanLine(y));
        for (int x = 0; x < wallpaper.width(); ++x)
            line[x] = qRgb(std::clamp(qRed(line[x]) + grain(random), 0, 255), std::clamp(qGreen(line[x]) + grain(random), 0, 255),
                           std::clamp(qBlue(line[x]) + grain(random), 0, 255));
    }
    return wallpaper;
}

} // namespace

// A terminal showing only its prompt and its cursor, in a window over a busy wallpaper, its text flush
// with the window's edges: neither the wallpaper, nor the window's edge, nor the cursor (filled or hollow)
// reads as words or as ink glued to the prompt, on either paper and on the service's path (its grey copy
// read again).
TEST(TextRecognitionLayer, ReadsAPromptOverAWallpaperAndNothingOfTheWallpaper) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    const QString prompt = QStringLiteral("maria@harbor:~/projects/garden-notes$");
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(17);
    const QFontMetrics metrics(mono);
    for (const bool dark : {false, true})
        for (const bool hollow : {false, true}) {
            QImage screen = cloudyWallpaper({1440, 900}, dark ? 7 : 3);
            QPainter p(&screen);
            const QRect window(240, 180, 720, 276);
            const QColor ink = dark ? QColor(0xd8, 0xd8, 0xd8) : QColor(Qt::black);
            p.fillRect(window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(Qt::white));
            p.setFont(mono);
            p.setPen(ink);
            p.drawText(window.topLeft() + QPoint(0, metrics.ascent()), prompt);
            const int cell = metrics.horizontalAdvance(QLatin1Char('m'));
            const QRect cursor(window.left() + cell * int(prompt.size() + 1), window.top(), cell, metrics.height());
            if (hollow) {
                p.setPen(QPen(ink, 1));
                p.drawRect(cursor.adjusted(0, 0, -1, -1));
            } else {
                p.fillRect(cursor, ink);
            }
            p.end();
            for (const bool serviceCopy : {false, true}) {
                const auto result = readOnWorker(serviceCopy ? TextContrastImage::of(screen) : screen);
                ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
                const QStringList drawn = fixtures::wordsOf(prompt);
                EXPECT_EQ(wordsNotDrawn(result, drawn), QStringList())
                    << "dark " << dark << " hollow " << hollow << " service copy " << serviceCopy;
                EXPECT_EQ(fixtures::wordRecall(drawn, joined(result)), 1.0) << qPrintable(joined(result));
            }
        }
}

namespace {

struct TerminalColours {
    QColor paper, ink, selection;
};

// A terminal's empty view of `size`, the DejaVu fonts loaded.
QImage emptyTerminal(QSize size, const QColor& paper) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    QImage view(size, QImage::Format_RGB32);
    view.fill(paper);
    return view;
}

// A terminal of `mono` text: a command, its output with one word selected, and the prompt again with the
// cursor after it, filled or (unfocused) only its outline.

QImage terminalWithCursor(const QStringList& rows, const QFont& mono, const TerminalColours& colours, bool hollow) {
    QImage view = emptyTerminal({1280, 800}, colours.paper);
    QPainter p(&view);
    p.setFont(mono);
    const QFontMetrics metrics(mono);
    const int cell = metrics.horizontalAdvance(QLatin1Char('m'));
    const QPoint origin(24, 30);
    auto cellAt = [&](int column, int row) { return QRect(origin.x() + column * cell, origin.y() + row * metrics.height(), cell, metrics.height()); };
    const qsizetype selected = rows[1].indexOf(QStringLiteral("Install"));
    p.fillRect(cellAt(int(selected), 1).united(cellAt(int(selected) + 6, 1)), colours.selection);
    p.setPen(colours.ink);
    for (qsizetype i = 0; i < rows.size(); ++i) p.drawText(cellAt(0, int(i)).topLeft() + QPoint(0, metrics.ascent()), rows[i]);
    const QRect cursor = cellAt(int(rows.last().size()) + 1, int(rows.size()) - 1);
    if (hollow) {
        p.setPen(QPen(colours.ink, 1));
        p.drawRect(cursor.adjusted(0, 0, -1, -1));
    } else {
        p.fillRect(cursor, colours.ink);
    }
    return view;
}

} // namespace

// A terminal's cursor after its prompt is a box of one character cell; filled or hollow, on light or dark
// paper, it is not read as a letter, and the bars of the text ("l", "I", "|") and a selected word are read.
TEST(TextRecognitionLayer, ReadsNoLetterInATerminalsCursor) {
    const QString prompt = QStringLiteral("kim@laptop:~/src/weather-station$");
    const QStringList rows = {prompt + QStringLiteral(" ls -l | grep I"), QStringLiteral("drwxr-xr-x 2 kim kim 4096 Install notes"),
                              prompt};
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(17);
    const TerminalColours light{Qt::white, Qt::black, QColor(0xb5, 0xd5, 0xff)};
    const TerminalColours dark{QColor(0x1e, 0x1e, 0x1e), QColor(0xd8, 0xd8, 0xd8), QColor(0x3e, 0x44, 0x51)};
    for (const TerminalColours& colours : {light, dark})
        for (const bool hollow : {false, true}) {
            const auto result = readOnWorker(terminalWithCursor(rows, mono, colours, hollow));
            ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
            const QStringList drawn = fixtures::wordsOf(rows.join(QLatin1Char(' ')));
            EXPECT_EQ(wordsNotDrawn(result, drawn), QStringList()) << "dark " << (colours.paper != light.paper) << " hollow " << hollow;
            EXPECT_EQ(fixtures::wordRecall(drawn, joined(result)), 1.0) << qPrintable(joined(result));
            ASSERT_EQ(result.observations.size(), 3);
            EXPECT_TRUE(result.observations[2].candidates.value(0).endsWith(QLatin1Char('$'))) << qPrintable(joined(result));
        }
}

// Only a cursor's box is painted over: bars of text in any weight and size, a full stop, a box with a
// letter under it and a selected word keep every pixel.
TEST(TextRecognitionLayer, PaintsOverACursorOnlyAndNoGlyph) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    QImage page(900, 400, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    int y = 0;
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("DejaVu Serif")})
        for (const bool bold : {false, true}) {
            QFont font(family);
            font.setBold(bold);
            font.setPixelSize(bold ? 40 : 16);
            font.setStyleStrategy(QFont::NoAntialias); // bars drawn in one colour, as a cursor is
            p.setFont(font);
            p.setPen(Qt::black);
            const QFontMetrics metrics(font);
            y += metrics.ascent();
            p.drawText(QPoint(10, y), QStringLiteral("l I | i . Il1 ill"));
            y += metrics.descent() + 4;
        }
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(16);
    p.setFont(mono);
    p.fillRect(QRect(600, 40, 120, 22), QColor(0xb5, 0xd5, 0xff));
    p.drawText(QPoint(604, 58), QStringLiteral("lilt"));
    p.fillRect(QRect(600, 100, 10, 20), Qt::black);
    p.setPen(Qt::white);
    p.drawText(QPoint(600, 116), QStringLiteral("l"));
    p.end();
    QImage erased = page.copy();
    CursorBlock::erase(erased);
    EXPECT_EQ(erased, page);

    QImage withCursors = page.copy();
    QPainter c(&withCursors);
    c.fillRect(QRect(760, 40, 10, 20), Qt::black);
    c.setPen(QPen(Qt::black, 1));
    c.drawRect(QRect(760, 100, 9, 19));
    c.end();
    CursorBlock::erase(withCursors);
    EXPECT_EQ(withCursors, page);
}

namespace {

// Three lines of `mono` text on `colours.paper`, the word "Install" selected at the first line's start, in
// the second's middle and at the third's end, one character cell per letter as a terminal draws it.
QImage selectedWords(const QStringList& rows, const QFont& mono, const TerminalColours& colours) {
    QImage view = emptyTerminal({800, 200}, colours.paper);
    QPainter p(&view);
    p.setFont(mono);
    const QFontMetrics metrics(mono);
    const int cell = metrics.horizontalAdvance(QLatin1Char('m'));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const int top = 30 + int(i) * metrics.height();
        p.fillRect(QRect(24 + int(rows[i].indexOf(QStringLiteral("Install"))) * cell, top, 7 * cell, metrics.height()), colours.selection);
        p.setPen(colours.ink);
        p.drawText(QPoint(24, top + metrics.ascent()), rows[i]);
    }
    return view;
}

} // namespace

// A selected word is read in the colours terminals and editors select with, on dark and light paper, at a
// line's start, middle and end, and its box is read as no bracket or letter.
TEST(TextRecognitionLayer, ReadsSelectedWordsOnEitherPaper) {
    const QStringList rows = {QStringLiteral("Install the package before you start"),
                              QStringLiteral("drwxr-xr-x 2 kim kim 4096 Install notes"), QStringLiteral("remember to run make Install")};
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(17);
    const QColor darkPaper(0x1e, 0x1e, 0x1e);
    const QColor lightInk(0xd8, 0xd8, 0xd8);
    const QList<TerminalColours> selections = {
        {darkPaper, lightInk, QColor(0x26, 0x4f, 0x78)},
        {darkPaper, lightInk, QColor(0x51, 0x5c, 0x6a)},
        {darkPaper, lightInk, QColor(0x44, 0x47, 0x5a)},
        {darkPaper, lightInk, QColor(0x3e, 0x44, 0x51)},
        {darkPaper, lightInk, QColor(0x21, 0x42, 0x83)},
        {QColor(0x28, 0x2a, 0x36), QColor(0xf8, 0xf8, 0xf2), QColor(0x62, 0x72, 0xa4)},
        {QColor(0x00, 0x2b, 0x36), QColor(0x83, 0x94, 0x96), QColor(0x58, 0x6e, 0x75)}, // text close to its box
        {Qt::black, Qt::white, QColor(0x55, 0x55, 0x55)},
        {Qt::black, Qt::white, QColor(0x00, 0x00, 0xaa)},
        {Qt::white, Qt::black, QColor(0xad, 0xd6, 0xff)},
        {Qt::white, Qt::black, QColor(0x33, 0x99, 0xff)},
        {Qt::white, Qt::black, QColor(0xcc, 0xcc, 0xcc)},
    };
    const QStringList drawn = fixtures::wordsOf(rows.join(QLatin1Char(' ')));
    for (const TerminalColours& colours : selections) {
        const auto result = readOnWorker(selectedWords(rows, mono, colours));
        ASSERT_EQ(result.status, TextRecognitionResult::Status::recognized);
        const QString box = colours.selection.name();
        EXPECT_EQ(wordsNotDrawn(result, drawn), QStringList()) << qPrintable(box);
        ASSERT_EQ(result.observations.size(), 3) << qPrintable(box) << " " << qPrintable(joined(result));
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_EQ(result.observations[i].candidates.value(0), rows[i]) << qPrintable(box);
    }
}

// Within a large heading's strokes, which are boxes of one colour with the paper and shading in their
// corners, every pixel of the ink's own colour stays ink.
TEST(TextRecognitionLayer, KeepsEveryStrokeOfAHeadingInk) {
    fixtures::renderLines({QStringLiteral("x")}, {10, 10}); // loads the DejaVu fonts
    QImage page(1000, 240, QImage::Format_RGB32);
    page.fill(QColor(0x20, 0x21, 0x24));
    QPainter p(&page);
    p.fillRect(QRect(0, 120, 1000, 120), Qt::white);
    QFont heading(QStringLiteral("DejaVu Sans"));
    heading.setBold(true);
    heading.setPixelSize(48);
    p.setFont(heading);
    const QColor inks[2] = {QColor(0xd8, 0xd8, 0xd8), QColor(0x1a, 0x0d, 0xab)};
    p.setPen(inks[0]);
    p.drawText(QPoint(20, 80), QStringLiteral("Parser Release rs Hill"));
    p.setPen(inks[1]);
    p.drawText(QPoint(20, 200), QStringLiteral("Parser Release rs Hill"));
    p.end();
    const QImage grey = TextContrastImage::of(page);
    int strokes = 0;
    QList<QPoint> lost;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (QColor(page.pixel(x, y)) == inks[y / 120]) {
                ++strokes;
                if (qGray(grey.pixel(x, y)) >= 96) lost << QPoint(x, y);
            }
    EXPECT_GT(strokes, 1000);
    EXPECT_TRUE(lost.isEmpty()) << lost.size() << " lost, the first at " << lost.value(0).x() << "," << lost.value(0).y();
}
