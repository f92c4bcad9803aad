/*
 * Checks how a screenshot gets its title and how text recognition uses its two passes. title()
 * feeds scripted lines to generateScreenshotTitle(), and scripted text and image requests write
 * what they were asked into one log, so the order of the sources is tested along with the result.
 * With a heading the order is text request, image request, heading. Without one it is image
 * request, text request with the stored description, the description itself, and last a recognised
 * line. Cancellation ends this chain, but an answer already given is kept.
 */
#include "naming/ScreenshotTitle.h"
#include "naming/TitleRig.h"
#include "naming/TitleTextRecognition.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::naming;
using namespace glimmerdeck::naming::test;

namespace {

// What the scripted model requests were asked, in order: "text:<prompt>" or "image:<w>x<h>:<prompt>".
struct RequestLog {
    QStringList calls;
};

// A free coroutine, because its parameters are kept in the coroutine's own frame while a lambda's
// captures are not. The log and the cancellation source are pointers and must outlive the request.
QCoro::Task<std::optional<QString>> answerText(RequestLog* log, std::optional<QString> answer, QString prompt,
                                               CancellationSource* cancelWhileAnswering) {
    log->calls << QStringLiteral("text:") + prompt;
    // Cancels after the call is logged and before the answer is returned, so the caller receives
    // the answer with its token already cancelled.
    if (cancelWhileAnswering) cancelWhileAnswering->cancel();
    co_return answer;
}

QCoro::Task<std::optional<QString>> answerImage(RequestLog* log, std::optional<QString> answer, QImage image,
                                                QString prompt, CancellationSource* cancelWhileAnswering) {
    // The size is logged so that a test can tell the scaled image from the full one.
    log->calls << QStringLiteral("image:%1x%2:").arg(image.width()).arg(image.height()) + prompt;
    if (cancelWhileAnswering) cancelWhileAnswering->cancel();
    co_return answer;
}

// An answer of nullopt stands for a request that has none to give. The returned function keeps a
// reference to the log, which the fixture owns for the length of the test.
TextTitleRequest textRequest(RequestLog& log, std::optional<QString> answer, CancellationSource* cancel = nullptr) {
    return [&log, answer, cancel](QString prompt) { return answerText(&log, answer, std::move(prompt), cancel); };
}

ImageTitleRequest imageRequest(RequestLog& log, std::optional<QString> answer, CancellationSource* cancel = nullptr) {
    return [&log, answer, cancel](QImage image, QString prompt) {
        return answerImage(&log, answer, std::move(image), std::move(prompt), cancel);
    };
}

const QString kHeading = QStringLiteral("Quarterly Budget Review");
const QString kSentence = QStringLiteral("The shipment left the warehouse this morning and arrives on Friday");
// The heading is named first and then appears again among the visible lines, which keep their
// order on the page.
const QString kHeadingPrompt = QStringLiteral("Prominent heading: Quarterly Budget Review\nVisible text:\n"
                                              "Inbox\nQuarterly Budget Review\nDue Friday");

QList<TextObservation> pageWithHeading() {
    // The middle line is 52 high against 20 for the others, and it has three words, so it
    // qualifies as the heading.
    return {observedLine(QStringLiteral("Inbox"), 20, 0), observedLine(kHeading, 52, 40),
            observedLine(QStringLiteral("Due Friday"), 20, 120)};
}

// Equal heights: the one-word first line is the tallest and is no heading.
QList<TextObservation> pageWithoutHeading() {
    return {observedLine(QStringLiteral("OK"), 24, 0), observedLine(kSentence, 24, 40)};
}

class ScreenshotTitleTest : public TitleRigTest {
protected:
    void SetUp() override {
        TitleRigTest::SetUp();
        // Larger than the thumbnail, so that the two can be told apart: 2400 by 1000 becomes 1200
        // by 500.
        file = writeBlankPng(QStringLiteral("shots/Screenshot 2024-03-05 at 10.11.12.png"), {2400, 1000});
    }

    QString title(QList<TextObservation> lines, ScreenshotTitleRequests requests = {}, CancellationToken token = {}) {
        // Each call makes a new recogniser, so calls() afterwards covers the latest title alone.
        recognizer = std::make_shared<ScriptedRecognizer>(QList<TextRecognitionResult>{recognized(std::move(lines))});
        return blockingWait(generateScreenshotTitle(QUrl::fromLocalFile(file), std::move(requests),
                                                    services(recognizer), token));
    }

    QString file;
    std::shared_ptr<ScriptedRecognizer> recognizer;
    RequestLog log;
};

TEST_F(ScreenshotTitleTest, NoModelHereSoTheHeadingIsTheTitle) {
    const ScreenshotTitleRequests none = availableTitleRequests();
    EXPECT_FALSE(none.text);
    EXPECT_FALSE(none.image);
    EXPECT_EQ(title(pageWithHeading(), none), kHeading);
    // The recogniser reads the image at its own resolution, not the 1200 px thumbnail.
    ASSERT_EQ(recognizer->calls().size(), 1);
    EXPECT_EQ(recognizer->calls()[0].imageSize, QSize(2400, 1000));
    EXPECT_EQ(recognizer->calls()[0].level, TextRecognitionLevel::accurate);
    EXPECT_FALSE(recognizer->calls()[0].sparseText);
}

TEST_F(ScreenshotTitleTest, ALongHeadingGivesItsFirstEightWords) {
    const QString heading = QStringLiteral("One Two Three Four Five Six Seven Eight Nine Ten");
    // Ten words go in and "Nine Ten" is cut off. The smaller second line is there to make the
    // first one stand out.
    EXPECT_EQ(title({observedLine(heading, 40, 0), observedLine(QStringLiteral("small print"), 20, 60)}),
              QStringLiteral("One Two Three Four Five Six Seven Eight"));
}

TEST_F(ScreenshotTitleTest, WithAHeadingTheTextRequestAnswersFirstAndIsTakenAsGiven) {
    // The underscore and the full stop must survive: an answer from a request is not cleaned up or
    // shortened like a recognised line.
    const QString answer = QStringLiteral("Budget_Review.");
    EXPECT_EQ(title(pageWithHeading(), {textRequest(log, answer), imageRequest(log, QStringLiteral("Image"))}), answer);
    EXPECT_EQ(log.calls, QStringList{QStringLiteral("text:") + kHeadingPrompt});
}

TEST_F(ScreenshotTitleTest, WithAHeadingTheImageRequestFollowsAnEmptyTextAnswer) {
    // An empty string is treated like no answer. The image request then gets the same prompt as
    // the text request, along with the thumbnail.
    EXPECT_EQ(title(pageWithHeading(), {textRequest(log, QString()), imageRequest(log, QStringLiteral("Budget Sheet"))}),
              QStringLiteral("Budget Sheet"));
    EXPECT_EQ(log.calls, (QStringList{QStringLiteral("text:") + kHeadingPrompt,
                                      QStringLiteral("image:1200x500:") + kHeadingPrompt}));
}

TEST_F(ScreenshotTitleTest, WithAHeadingAndNoAnswerTheHeadingIsTheTitleAndNoDescriptionIsRead) {
    storeDescription(file, QStringLiteral("A spreadsheet of numbers"));
    EXPECT_EQ(title(pageWithHeading(), {textRequest(log, std::nullopt), imageRequest(log, std::nullopt)}), kHeading);
    // Both requests were tried before the heading was used, and the stored description came into
    // neither the prompts nor the title.
    EXPECT_EQ(log.calls.size(), 2);
}

TEST_F(ScreenshotTitleTest, WithoutAHeadingTheImageComesFirstThenTextAndDescriptionTogether) {
    const QString description = QStringLiteral("A delivery notice from a courier about a parcel for the office");
    // The surrounding blanks must be gone both from the prompt and from the title.
    storeDescription(file, QStringLiteral("  ") + description + QStringLiteral("\n"));
    const QString visible = QStringLiteral("OK\n") + kSentence;
    // The description has twelve words and is cut after the eighth, "a".
    EXPECT_EQ(title(pageWithoutHeading(), {textRequest(log, std::nullopt), imageRequest(log, std::nullopt)}),
              QStringLiteral("A delivery notice from a courier about a"));
    // The image request sees the visible lines only; the description is added for the text
    // request. Without a heading the prompt has no introductory line.
    EXPECT_EQ(log.calls, (QStringList{QStringLiteral("image:1200x500:") + visible,
                                      QStringLiteral("text:") + visible + QLatin1Char('\n') + description}));
}

TEST_F(ScreenshotTitleTest, NoTextAndTheImageRequestGetsTheThumbnailAndAnEmptyPrompt) {
    EXPECT_EQ(title({}, {textRequest(log, QStringLiteral("Unused")), imageRequest(log, QStringLiteral("Mountain Lake"))}),
              QStringLiteral("Mountain Lake"));
    // The text request has an answer ready, but the image request comes first and its answer ends
    // the search.
    EXPECT_EQ(log.calls, QStringList{QStringLiteral("image:1200x500:")});
}

TEST_F(ScreenshotTitleTest, NoTextWithoutImageRequestTheTextRequestGetsTheDescriptionAlone) {
    storeDescription(file, QStringLiteral("\tA bowl of ramen with a soft egg \n"));
    EXPECT_EQ(title({}, {textRequest(log, QStringLiteral("Ramen Bowl")), {}}), QStringLiteral("Ramen Bowl"));
    EXPECT_EQ(log.calls, QStringList{QStringLiteral("text:A bowl of ramen with a soft egg")});
}

TEST_F(ScreenshotTitleTest, NothingToSayMeansNoRequestAndNoTitle) {
    // The request would answer "Invented", so the empty title shows that it is not called with
    // nothing to go on.
    EXPECT_EQ(title({}, {textRequest(log, QStringLiteral("Invented")), {}}), QString());
    EXPECT_TRUE(log.calls.isEmpty());
}

struct FallbackCase {
    const char* name;
    QList<TextObservation> lines;
    // With nullopt nothing is stored, whereas a blank string is stored and must count as no
    // description.
    std::optional<QString> description;
    QString expected;
};

class FallbackTitles : public ScreenshotTitleTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTitles, ComeFromTheFirstSourceThatApplies) {
    const FallbackCase& c = GetParam();
    if (c.description) storeDescription(file, *c.description);
    EXPECT_EQ(title(c.lines), c.expected);
}

// These cases pass no requests, so only the fallbacks decide. A description wins over the lines.
// Otherwise the first line of at least eight characters is taken: "Profile" has seven and is
// passed over for "Settings", which has eight. If all are shorter, the first line is used, as with
// "Menu". A tall line without letters is no heading but still serves as a line, and its colons
// turn into spaces. Lines are cut to eight words, so the sentence ends at "and".
INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackTitles,
    ::testing::Values(
        FallbackCase{"FirstLineOfEightCharacters", pageWithoutHeading(), std::nullopt,
                     QStringLiteral("The shipment left the warehouse this morning and")},
        FallbackCase{"DescriptionBeforeLines", pageWithoutHeading(), QStringLiteral("Courier notice on a phone"),
                     QStringLiteral("Courier notice on a phone")},
        FallbackCase{"BlankDescriptionIsNone", pageWithoutHeading(), QStringLiteral(" \n\t "),
                     QStringLiteral("The shipment left the warehouse this morning and")},
        FallbackCase{"ShortLinesOnlyGiveTheFirst",
                     {observedLine(QStringLiteral("Menu"), 20, 0), observedLine(QStringLiteral("Exit"), 20, 30)},
                     std::nullopt, QStringLiteral("Menu")},
        FallbackCase{"SevenCharactersAreShort",
                     {observedLine(QStringLiteral("Profile"), 20, 0), observedLine(QStringLiteral("Settings"), 20, 30)},
                     std::nullopt, QStringLiteral("Settings")},
        FallbackCase{"DigitsOnlyHeadingIsJustALine",
                     {observedLine(QStringLiteral("2024-03-05 10:11:12"), 60, 0), observedLine(QStringLiteral("Hi"), 20, 80)},
                     std::nullopt, QStringLiteral("2024-03-05 10 11 12")},
        FallbackCase{"NothingAtAll", {}, std::nullopt, QString()}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(ScreenshotTitleTest, TheDescriptionIsFoundThroughALinkedFolder) {
    storeDescription(file, QStringLiteral("Courier notice on a phone"));
    // The description was stored under the real path and is now looked up through the link, so
    // both paths must lead to the same entry.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("shots")), path(QStringLiteral("linked"))));
    file = path(QStringLiteral("linked/Screenshot 2024-03-05 at 10.11.12.png"));
    EXPECT_EQ(title(pageWithoutHeading()), QStringLiteral("Courier notice on a phone"));
}

TEST_F(ScreenshotTitleTest, AFileThatIsNoImageHasNoTitleAndIsNotRead) {
    // The name still ends in .png, so it is the content that rules the file out, before the
    // recogniser or a request is reached.
    glimmerdeck::test::writeBytes(file, QByteArrayLiteral("not an image at all"));
    EXPECT_EQ(title(pageWithHeading(), {textRequest(log, QStringLiteral("Invented")), {}}), QString());
    EXPECT_TRUE(recognizer->calls().isEmpty());
    EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(ScreenshotTitleTest, AMissingFileHasNoTitle) {
    QFile::remove(file);
    // The recogniser has a heading ready, so the empty title is due to the deleted file alone.
    EXPECT_EQ(title(pageWithHeading()), QString());
}

TEST_F(ScreenshotTitleTest, CancelledBeforeTheImageIsReadGivesNoTitle) {
    CancellationSource cancellation;
    cancellation.cancel();
    EXPECT_EQ(title(pageWithHeading(), {textRequest(log, QStringLiteral("Invented")), {}}, cancellation.token()), QString());
    EXPECT_TRUE(recognizer->calls().isEmpty());
    EXPECT_TRUE(log.calls.isEmpty());
}

TEST_F(ScreenshotTitleTest, ATitleARequestGivesAfterCancellationIsKept) {
    CancellationSource cancellation;
    // The request cancels the token itself and then answers. Work already done is used, and
    // cancellation only prevents further steps.
    EXPECT_EQ(title(pageWithHeading(), {textRequest(log, QStringLiteral("Budget Review"), &cancellation), {}},
                    cancellation.token()),
              QStringLiteral("Budget Review"));
}

TEST_F(ScreenshotTitleTest, CancelledDuringAnUnansweredRequestEndsWithoutFallback) {
    CancellationSource withHeading;
    // The heading would be a ready fallback here, yet a cancelled call without an answer returns
    // nothing.
    EXPECT_EQ(title(pageWithHeading(), {textRequest(log, std::nullopt, &withHeading), imageRequest(log, QStringLiteral("x"))},
                    withHeading.token()),
              QString());
    EXPECT_EQ(log.calls.size(), 1); // no image request after the cancellation

    // Emptied so that the count below covers the second half alone, which uses a source of its own
    // because the first is already cancelled.
    log.calls.clear();
    storeDescription(file, QStringLiteral("A parcel notice"));
    CancellationSource withoutHeading;
    EXPECT_EQ(title(pageWithoutHeading(), {textRequest(log, QStringLiteral("x")), imageRequest(log, std::nullopt, &withoutHeading)},
                    withoutHeading.token()),
              QString());
    EXPECT_EQ(log.calls.size(), 1); // neither the description nor the text request
}

// recognizeTitleText: the sparse-text pass runs only when the accurate pass fails or finds no text.
struct PassCase {
    const char* name;
    // One result for each pass, in the order in which the passes ask.
    QList<TextRecognitionResult> answers;
    int expectedCalls;
    QStringList expectedLines;
};

class RecognitionPasses : public ::testing::TestWithParam<PassCase> {};

TEST_P(RecognitionPasses, RunTheSecondPassOnlyWhenNeeded) {
    const PassCase& c = GetParam();
    ScriptedRecognizer recognizer(c.answers);
    const QList<TextObservation> lines = recognizeTitleText(QImage(64, 32, QImage::Format_RGB32), recognizer, {});
    QStringList texts;
    // first() needs at least one candidate, so this also relies on lines without candidates being
    // left out of the result.
    for (const TextObservation& line : lines) texts << line.candidates.first();
    EXPECT_EQ(texts, c.expectedLines);
    const auto calls = recognizer.calls();
    // Stops the test on a wrong count, since the checks below index into the calls.
    ASSERT_EQ(calls.size(), c.expectedCalls);
    EXPECT_EQ(calls[0].level, TextRecognitionLevel::accurate);
    EXPECT_FALSE(calls[0].sparseText);
    if (calls.size() > 1) {
        EXPECT_EQ(calls[1].level, TextRecognitionLevel::fast);
        EXPECT_TRUE(calls[1].sparseText);
    }
}

// A line without candidates counts as no text, so it brings on the second pass just as an empty
// result or a failure does. When both passes fail the result is an empty list and not an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecognitionPasses,
    ::testing::Values(
        PassCase{"FirstPassFindsText", {recognized({observedLine(QStringLiteral("Total"), 20)})}, 1, {QStringLiteral("Total")}},
        PassCase{"FirstPassFindsNothing", {recognized({}), recognized({observedLine(QStringLiteral("Label"), 20)})}, 2,
                 {QStringLiteral("Label")}},
        PassCase{"FirstPassFindsOnlyEmptyLines",
                 {recognized({TextObservation{{}, QRect(0, 0, 10, 90)}}), recognized({observedLine(QStringLiteral("Label"), 20)})},
                 2, {QStringLiteral("Label")}},
        PassCase{"FirstPassFails",
                 {TextRecognitionResult::failure(QStringLiteral("broken")), recognized({observedLine(QStringLiteral("Label"), 20)})},
                 2, {QStringLiteral("Label")}},
        PassCase{"BothPassesFail",
                 {TextRecognitionResult::failure(QStringLiteral("broken")), TextRecognitionResult::failure(QStringLiteral("broken"))},
                 2, {}}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST(RecognitionPassesCancelled, NoSecondPassAfterACancellation) {
    CancellationSource cancellation;
    cancellation.cancel();
    ScriptedRecognizer recognizer({TextRecognitionResult::cancellation()});
    EXPECT_TRUE(recognizeTitleText(QImage(64, 32, QImage::Format_RGB32), recognizer, cancellation.token()).isEmpty());
    // The first pass is still started with a cancelled token. Its cancelled result, unlike a
    // failure, does not lead to the second.
    EXPECT_EQ(recognizer.calls().size(), 1);
}

} // namespace
