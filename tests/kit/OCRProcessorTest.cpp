/*
 * Tests text recognition at two levels. Some tests render text and read it back through the
 * processor's default recognizer; the others inject a scripted one, which shows what image and
 * options the processor passes on and how it turns observations into a string. An image is first
 * scaled into the configured box and turned grey, unless the caller switches that off, and then
 * handed to the recognizer. Calls are asynchronous, so the tests wait on each result, and a
 * missing value stands for no text, failure and cancellation alike. The last tests drive the work
 * queue directly to check cancellation and normal completion.
 */
#include "core/AsyncKit.h"
#include "kit/KitLogger.h"
#include "kit/OCRProcessor.h"
#include "support/TextImageFixtures.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>

using namespace glimmerdeck;

namespace {

// Fast recognition without language correction, one candidate per observation, and optimising
// switched on with a box of 1200 by 900. The scaling tests take their expected sizes from this
// box.
OCRProcessor::Configuration serviceConfiguration() {
    return {OCRProcessor::RecognitionLevel::fast, false, 1, true, 1200, 900};
}

// Records what the processor hands to the platform and answers with scripted observations.
class ScriptedRecognizer : public TextRecognizer {
public:
    TextRecognitionResult recognize(const QImage& image, const TextRecognitionOptions& options,
                                    const CancellationToken&) override {
        // The lock covers the recording done inside this call. The tests read the fields directly,
        // after the wait for the result has returned.
        std::lock_guard lock(mutex);
        ++calls;
        lastImage = image;
        lastOptions = options;
        return answer;
    }
    std::mutex mutex;
    int calls = 0;
    QImage lastImage;
    TextRecognitionOptions lastOptions;
    TextRecognitionResult answer;
};

// Leaving optimize empty lets the processor's configuration decide; true or false would override
// it.
std::optional<QString> run(const OCRProcessor& p, const QImage& image, std::optional<bool> optimize = std::nullopt,
                           CancellationToken token = {}) {
    return blockingWait(p.recognize(image, optimize, token));
}

// RGB32 on purpose: an image that went through the scaling step comes out as Grayscale8, so the
// format alone tells whether the step ran.
QImage colourImage(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

} // namespace

// At 1000 by 200 the fixture already fits the box and keeps its size. The two rendered lines come
// back as one string, joined by a space.
TEST(OCRProcessor, RecognisesRenderedWordsOnLightAndDarkBackgrounds) {
    OCRProcessor processor(serviceConfiguration());
    for (bool dark : {false, true}) {
        const auto fixture = fixtures::renderLines({QStringLiteral("Invoice for garden workshop"),
                                                    QStringLiteral("Payment received on Monday")},
                                                   {1000, 200}, dark);
        const auto text = run(processor, fixture.image);
        ASSERT_TRUE(text.has_value()) << "dark=" << dark;
        EXPECT_EQ(*text, QStringLiteral("Invoice for garden workshop Payment received on Monday")) << "dark=" << dark;
    }
}

TEST(OCRProcessor, RecognisesAScreenshotLikeLayoutAtNativeResolution) {
    // A box of 4096 by 4096 leaves a screen of up to that size unscaled, because scaling never
    // enlarges.
    OCRProcessor processor({OCRProcessor::RecognitionLevel::fast, false, 1, true, 4096, 4096});
    for (auto kind : {fixtures::ScreenKind::userInterface, fixtures::ScreenKind::darkCodeEditor}) {
        const auto fixture = fixtures::renderScreen(kind);
        const auto text = run(processor, fixture.image);
        ASSERT_TRUE(text.has_value());
        EXPECT_FALSE(text->contains(QLatin1Char('\n')));
        // Asks for nine words in ten rather than an exact match, as a dense layout may lose some.
        EXPECT_GE(fixtures::wordRecall(fixture.words, *text), 0.9) << int(kind);
    }
}

// The rectangle starts at y 200 with height -145, so it covers y 55 to 200. Only the second line
// of text is expected from it.
TEST(OCRProcessor, RecognisesARegionOnly) {
    OCRProcessor processor(serviceConfiguration());
    const auto fixture = fixtures::renderLines({QStringLiteral("Harbor journal"), QStringLiteral("Village report")},
                                               {700, 200});
    // Given with a negative height: the standardised rectangle counts.
    const auto text = blockingWait(processor.recognizeRegion(fixture.image, std::nullopt, QRectF(0, 200, 700, -145)));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("Village report"));
}

TEST(OCRProcessor, RegionsWithoutAreaOrOutsideTheImageYieldNothingWithoutRecognition) {
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    recognizer->answer.observations = {TextObservation{{QStringLiteral("Hello")}, {}}};
    OCRProcessor processor(serviceConfiguration(), recognizer);
    const QImage image = colourImage({400, 300});
    // One region without width, one without height, one beyond the lower right corner and one that
    // ends at -50, before the image begins. The call count shows that they are turned away before
    // the recognizer is asked.
    for (const QRectF& region : {QRectF(10, 10, 0, 50), QRectF(10, 10, 50, 0), QRectF(500, 500, 40, 40),
                                 QRectF(-100, -100, 50, 50)}) {
        EXPECT_FALSE(blockingWait(processor.recognizeRegion(image, false, region)).has_value());
    }
    EXPECT_EQ(recognizer->calls, 0);
    EXPECT_EQ(blockingWait(processor.recognizeRegion(image, false, QRectF(350, 250, 100, 100))), QStringLiteral("Hello"));
    // A region that overlaps the image is clipped to it: from 350 to the width of 400 leaves 50,
    // and from 250 to the height of 300 leaves 50.
    EXPECT_EQ(recognizer->lastOptions.region, QRect(350, 250, 50, 50));
}

TEST(OCRProcessor, JoinsFirstCandidatesWithOneSpaceAndSkipsObservationsWithoutCandidates) {
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    OCRProcessor processor(serviceConfiguration(), recognizer);
    const QImage image = colourImage({200, 100});

    // The second candidate "Hallo" is ignored, and the empty observation in the middle adds no
    // extra space.
    recognizer->answer.observations = {TextObservation{{QStringLiteral("Hello"), QStringLiteral("Hallo")}, {}},
                                       TextObservation{}, TextObservation{{QStringLiteral("World")}, {}}};
    EXPECT_EQ(run(processor, image), QStringLiteral("Hello World"));

    // Observations without candidates must give no value rather than an empty string.
    recognizer->answer.observations = {TextObservation{}, TextObservation{}};
    EXPECT_FALSE(run(processor, image).has_value());

    recognizer->answer.observations = {};
    EXPECT_FALSE(run(processor, image).has_value());

    QList<std::pair<KitLogLevel, QString>> logged;
    KitLogger::setHandler([&](KitLogLevel level, const QString& message) { logged.append({level, message}); });
    recognizer->answer = TextRecognitionResult::failure(QStringLiteral("broken"));
    EXPECT_FALSE(run(processor, image).has_value());
    // Taken out before the fatal check below. If that check ended the test with the handler still
    // installed, later messages would write to a list that no longer exists.
    KitLogger::setHandler({});
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].first, KitLogLevel::warning);
    EXPECT_EQ(logged[0].second, QStringLiteral("OCRProcessor Vision request failed: broken"));
    // The recognizer still holds the options of the last call, which shows that the configuration
    // reached it.
    EXPECT_EQ(recognizer->lastOptions.topCandidateCount, 1);
    EXPECT_EQ(recognizer->lastOptions.level, TextRecognitionLevel::fast);
    EXPECT_FALSE(recognizer->lastOptions.usesLanguageCorrection);
}

TEST(OCRProcessor, ScalesIntoTheBoxInGreyAndNeverEnlarges) {
    struct Case {
        QSize input;
        QSize expected;
    };
    // 2400x1800 is halved, and 600x400 stays. For 1x5000 the factor is 900/5000 = 0.18, which
    // would leave no width, so a side is kept at 1 or more. For 1201x901 the height decides: 1201
    // * 900/901 is about 1199.7, which must round to 1200 and not be cut to 1199.
    for (const Case& c : {Case{{2400, 1800}, {1200, 900}}, Case{{600, 400}, {600, 400}}, Case{{1, 5000}, {1, 900}},
                          Case{{5000, 1}, {1200, 1}}, Case{{1201, 901}, {1200, 900}}}) {
        const auto scaled = OCRProcessor::scaledForRecognition(colourImage(c.input), 1200, 900);
        ASSERT_TRUE(scaled.has_value());
        EXPECT_EQ(scaled->size(), c.expected) << c.input.width() << "x" << c.input.height();
        EXPECT_EQ(scaled->format(), QImage::Format_Grayscale8);
    }
    EXPECT_FALSE(OCRProcessor::scaledForRecognition(QImage(), 1200, 900).has_value());
}

TEST(OCRProcessor, TheOptimiseFlagOverridesTheConfiguration) {
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    recognizer->answer.observations = {TextObservation{{QStringLiteral("x")}, {}}};
    OCRProcessor processor(serviceConfiguration(), recognizer);
    // With false the recognizer gets the image in its own size and format, although the
    // configuration asks for optimising. The second call passes no flag and gets the scaled grey
    // one.
    run(processor, colourImage({2400, 1800}), false);
    EXPECT_EQ(recognizer->lastImage.size(), QSize(2400, 1800));
    EXPECT_EQ(recognizer->lastImage.format(), QImage::Format_RGB32);
    run(processor, colourImage({2400, 1800}));
    EXPECT_EQ(recognizer->lastImage.size(), QSize(1200, 900));
    EXPECT_EQ(recognizer->lastImage.format(), QImage::Format_Grayscale8);
}

TEST(OCRProcessor, ACancelledCallYieldsNothing) {
    auto recognizer = std::make_shared<ScriptedRecognizer>();
    recognizer->answer.observations = {TextObservation{{QStringLiteral("x")}, {}}};
    OCRProcessor processor(serviceConfiguration(), recognizer);
    CancellationSource source;
    // Cancelled before the call starts, so the recognizer must not be reached at all.
    source.cancel();
    EXPECT_FALSE(run(processor, colourImage({100, 100}), std::nullopt, source.token()).has_value());
    EXPECT_EQ(recognizer->calls, 0);
}

TEST(OCRProcessor, WorkCancelledWhileQueuedNeverRuns) {
    QThreadPool queue;
    // With a single thread, the blocking job below keeps the work waiting in the queue for as long
    // as the latch is closed.
    queue.setMaxThreadCount(1);
    std::latch release(1);
    queue.start([&] { release.wait(); }); // occupies the only thread
    CancellationSource source;
    std::atomic<bool> ran{false};
    const auto text = blockingWait(OCRProcessor::performOnVisionQueue(
        &queue,
        [&] {
            // Cancels first and frees the thread second. In the other order the work could start
            // before the token was cancelled, and the test would pass or fail by chance.
            source.cancel();
            release.count_down();
        },
        [&]() -> std::optional<QString> {
            ran = true;
            return QStringLiteral("text");
        },
        source.token()));
    EXPECT_FALSE(text.has_value());
    EXPECT_FALSE(ran.load());
    // The jobs refer to locals declared after the queue, which are destroyed before it, so the
    // queue has to be idle by the end of the test.
    queue.waitForDone();
}

// Without a hook and with a default token the work's value comes back unchanged.
TEST(OCRProcessor, UncancelledWorkRunsOnTheQueue) {
    QThreadPool queue;
    const auto text = blockingWait(OCRProcessor::performOnVisionQueue(
        &queue, {}, [&]() -> std::optional<QString> { return QStringLiteral("text"); }, {}));
    EXPECT_EQ(text, QStringLiteral("text"));
    EXPECT_EQ(OCRProcessor::visionQueue()->objectName(), QStringLiteral("com.qvx.glimmerdeck.vision-ocr"));
}
