#include "platform/textrecognition/LiveTextRecognizer.h"
#include "support/TextImageFixtures.h"

#include <QPainter>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <thread>

using namespace glimmerdeck;

namespace {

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

TEST(TextRecognitionLayer, InvertsDarkImagesOnly) {
    const auto light = fixtures::renderLines({QStringLiteral("Morning")}, {400, 100});
    const auto dark = fixtures::renderLines({QStringLiteral("Evening")}, {400, 100}, true);
    const QImage preparedLight = LiveTextRecognizer::preparedImage(light.image);
    const QImage preparedDark = LiveTextRecognizer::preparedImage(dark.image);
    EXPECT_EQ(preparedLight.format(), QImage::Format_Grayscale8);
    EXPECT_GT(meanGreyLevel(preparedLight), LiveTextRecognizer::darkMeanThreshold);
    EXPECT_LT(meanGreyLevel(dark.image), LiveTextRecognizer::darkMeanThreshold);
    EXPECT_GT(meanGreyLevel(preparedDark), LiveTextRecognizer::darkMeanThreshold);
    EXPECT_EQ(joined(LiveTextRecognizer::shared()->recognize(dark.image, {}, {})), QStringLiteral("Evening"));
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
    EXPECT_EQ(qgetenv("OMP_THREAD_LIMIT"), QByteArray("1"));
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

