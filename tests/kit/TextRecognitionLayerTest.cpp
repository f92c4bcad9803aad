#include "platform/textrecognition/LiveTextRecognizer.h"
#include "support/TextImageFixtures.h"

#include <QPainter>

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
