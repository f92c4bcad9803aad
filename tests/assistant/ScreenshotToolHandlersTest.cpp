/*
 * Feeds decoded JSON arguments to the tool handlers and checks their results, the errors they
 * throw, the calls that reach the scripted providers and the lines in the "mcp" log. A test fills
 * the rig first, then runs a handler's task to its end with a blocking wait. Two helpers turn
 * expected exceptions into optional values that can be compared. The table of opening cases uses a
 * service of its own, whose wall clock can move apart from its running time. Fetch, batch fetch,
 * open and copy are also called below their JSON entry points.
 */
#include "assistant/MCPToolArgumentDecodingError.h"
#include "assistant/ScreenshotError.h"
#include "assistant/ScreenshotToolHandlers.h"
#include "core/AsyncKit.h"
#include "engines/mcp/JsonDecoder.h"
#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/TempRoot.h"
#include "support/TestGate.h"
#include "support/assistant/FakeScreenshotProviders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace glimmerdeck::assistant {
namespace {

using namespace std::chrono_literals;
using test::fileShot;
using test::photoShot;
using test::utc;
namespace Handlers = ScreenshotToolHandlers;

// No schema check takes place here, so wrong types such as a null assetId reach the handler and
// test its own decoding.
MCPToolArguments arguments(const char* json) { return mcp::decodeJson(json).get<MCPToolArguments>(); }

// The handlers over scripted providers, with the log recorded.
class ScreenshotToolHandlersTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    ScreenshotToolHandlersTest() : LoggedTempRootTest(false) {}

    // The messages of the category "mcp" that reached the platform log, with their kinds.
    std::vector<std::pair<SystemLogType, QString>> mcpLines() const {
        std::vector<std::pair<SystemLogType, QString>> lines;
        for (const SystemLogEntry& entry : logs->systemLog->entries()) {
            // Lines of other categories are left out, so tests can compare the whole list without
            // being upset by unrelated logging.
            if (entry.category == QLatin1String("mcp")) lines.emplace_back(entry.type, entry.message);
        }
        return lines;
    }
    QStringList mcpMessages() const {
        QStringList messages;
        for (const auto& [type, message] : mcpLines()) messages.append(message);
        return messages;
    }

    // Gives the error's code, or nothing when the task succeeds, so comparing with a code also
    // fails if no error came. Other exception types pass through and fail the test.
    template <typename T> static std::optional<ScreenshotError::Code> screenshotErrorOf(QCoro::Task<T> task) {
        try {
            blockingWait(std::move(task));
        } catch (const ScreenshotError& error) {
            return error.code();
        }
        return std::nullopt;
    }
    // The counterpart for arguments that could not be decoded. Keeping the two apart shows whether
    // a call failed on its arguments or in the service.
    template <typename T>
    static std::optional<MCPToolArgumentDecodingError::Case> decodingErrorOf(QCoro::Task<T> task) {
        try {
            blockingWait(std::move(task));
        } catch (const MCPToolArgumentDecodingError& error) {
            return error.errorCase();
        }
        return std::nullopt;
    }

    test::ServiceRig rig;
};

const auto dated = photoShot(QStringLiteral("DATED"), utc(2024, 5, 1, 9, 30));
const auto file = fileShot(QStringLiteral("/shots/Screen Shot.png"), utc(2024, 5, 2, 10, 0, 5));
const auto undated = fileShot(QStringLiteral("/shots/undated.png"));

TEST_F(ScreenshotToolHandlersTest, FetchAnswersTheScreenshotsDetailsWithItsWholeText) {
    rig.library->assets = {dated, file};
    // Both texts have outer white space, which shows below that the two are treated differently:
    // the description is trimmed and the OCR text is left as it is.
    rig.library->texts.insert(dated.id(),
                              library::SearchResult{dated, QStringLiteral("  line one\n"),
                                                    QStringLiteral(" \n A dialog \t\n"), std::nullopt, 1.0, 0});
    rig.metadata->contexts.insert(dated.id(),
                                  test::capturedIn(QStringLiteral("Browser"), QStringLiteral("https://a.example/b")));

    const EnhancedScreenshotFetchResult result =
        blockingWait(Handlers::handleFetch(arguments(R"({"assetId":"photos://DATED"})"), *rig.service));
    // A Photos item without a file gets a name made from its capture time, with 09:30:00 written
    // as 09.30.00.
    EXPECT_EQ(result,
              (EnhancedScreenshotFetchResult{
                  QStringLiteral("Photos screenshot 2024-05-01 09.30.00"), QStringLiteral("A dialog"),
                  QStringLiteral("  line one\n"), QStringLiteral("2024-05-01T09:30:00Z"), QStringLiteral("Browser"),
                  QStringLiteral("https://a.example/b"), QStringLiteral("photos://DATED"),
                  QStringLiteral("Use the 'screenshot_open' tool to open a screenshot in the Glimmerdeck app."),
                  QStringLiteral("Screenshot can only be opened using the 'screenshot_open' tool.")}));

    // Without texts or context: those fields stay absent; a blank description becomes empty.
    rig.library->texts.insert(file.id(),
                              library::SearchResult{file, std::nullopt, QStringLiteral(" \n"), std::nullopt, 1.0, 0});
    // The flag asks for the OCR text, so its absence below means that none is stored and not that
    // it was held back.
    const EnhancedScreenshotFetchResult bare = blockingWait(Handlers::fetchScreenshot(file.id(), true, *rig.service));
    EXPECT_EQ(bare.filename, QStringLiteral("Screen Shot.png"));
    EXPECT_EQ(bare.description, QString());
    EXPECT_EQ(bare.ocrText, std::nullopt);
    EXPECT_EQ(bare.appName, std::nullopt);
    EXPECT_EQ(bare.sourceURL, std::nullopt);
    EXPECT_EQ(bare.createdAt, QStringLiteral("2024-05-02T10:00:05Z"));
    // Neither of the two successful fetches writes a line to this log.
    EXPECT_TRUE(mcpLines().empty());
}

TEST_F(ScreenshotToolHandlersTest, FetchFailsForAnUnknownIdAndAnUndatedScreenshot) {
    rig.library->assets = {dated, undated};
    // The id differs from the stored one only in case, so this also shows that ids are matched
    // exactly.
    EXPECT_EQ(screenshotErrorOf(Handlers::handleFetch(arguments(R"({"assetId":"photos://dated"})"), *rig.service)),
              ScreenshotError::Code::notFound);
    EXPECT_EQ(screenshotErrorOf(Handlers::handleFetch(arguments(R"({"assetId":"/shots/undated.png"})"), *rig.service)),
              ScreenshotError::Code::captureDateUnavailable);
    // There is one line for two failures: the unknown id logs nothing, and only the missing date
    // does.
    EXPECT_EQ(mcpMessages(),
              QStringList{QStringLiteral("MCP capture-date integrity check failed: requested=1, missing=1")});
    // A null value counts as a value of the wrong type; only an absent key counts as missing, as
    // the next check shows.
    EXPECT_EQ(decodingErrorOf(Handlers::handleFetch(arguments(R"({"assetId":null})"), *rig.service)),
              MCPToolArgumentDecodingError::Case::invalidValueType);
    EXPECT_EQ(decodingErrorOf(Handlers::handleFetch(arguments("{}"), *rig.service)),
              MCPToolArgumentDecodingError::Case::missingRequiredValue);
    // The failures above all come before a screenshot's texts are asked for.
    EXPECT_EQ(rig.library->makeSearchResultCalls, 0);
}

TEST_F(ScreenshotToolHandlersTest, BatchKeepsRequestOrderWhateverOrderItsItemsFinishIn) {
    const auto second = fileShot(QStringLiteral("/shots/2.png"), utc(2024, 5, 3));
    const auto third = fileShot(QStringLiteral("/shots/3.png"), utc(2024, 5, 4));
    // The library holds the found screenshots in the reverse of the requested order, so a result
    // in library order would be noticed.
    rig.library->assets = {third, second, dated};
    rig.library->texts.insert(
        dated.id(), library::SearchResult{dated, QStringLiteral("words"), std::nullopt, std::nullopt, 1.0, 0});
    const QStringList requested{dated.id(), QStringLiteral("missing"), second.id(), third.id()};
    // Each found screenshot's view waits at its own latch.
    QHash<QString, std::shared_ptr<glimmerdeck::test::TestGate>> latches;
    for (const QString& id : {dated.id(), second.id(), third.id()}) {
        latches.insert(id, std::make_shared<glimmerdeck::test::TestGate>());
    }
    QStringList finished;
    // The hook is a coroutine, so the id is taken by value and stays in its frame while it waits.
    // The latches and the list are held by reference and must outlive the batch.
    rig.library->beforeSearchResult = [&](QString assetId) -> QCoro::Task<> {
        co_await latches.value(assetId)->pass();
        finished.append(assetId);
    };

    // Not waited for yet, because the three views stay blocked until the latches are opened below.
    auto running = Handlers::batchFetchScreenshots(requested, false, *rig.service);
    // All three must have started before a latch opens; otherwise the finishing order would depend
    // on timing.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return rig.library->makeSearchResultCalls == 3; }));
    // All three run at once; they finish last to first.
    EXPECT_EQ(rig.library->searchResultsInFlight, 3);
    for (const QString& id : {third.id(), second.id(), dated.id()}) {
        // Waiting for one more finished item before opening the next latch makes the order
        // certain: third, second, dated.
        const qsizetype before = finished.size();
        latches.value(id)->open();
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return finished.size() == before + 1; }));
    }
    const ScreenshotBatchFetchResult result = blockingWait(std::move(running));

    EXPECT_EQ(finished, (QStringList{third.id(), second.id(), dated.id()}));
    QStringList order;
    for (const ScreenshotBatchFetchItem& item : result.items) order.append(item.assetId);
    // The missing id keeps its place in the list, so a client can pair answers with its request by
    // position.
    EXPECT_EQ(order, requested);
    EXPECT_EQ(result.items[0].status, ScreenshotBatchFetchStatus::success);
    EXPECT_EQ(result.items[0].screenshot->assetId, dated.id());
    // Without "includeOCR" no text is returned.
    EXPECT_EQ(result.items[0].screenshot->ocrText, std::nullopt);
    EXPECT_EQ(result.items[1],
              (ScreenshotBatchFetchItem{QStringLiteral("missing"), ScreenshotBatchFetchStatus::notFound, std::nullopt,
                                        QStringLiteral("Screenshot not found.")}));
    // A date built without a time stands for midnight UTC.
    EXPECT_EQ(result.items[3].screenshot->createdAt, QStringLiteral("2024-05-04T00:00:00Z"));
    // The counts add up: 4 requested are 3 returned and 1 not found.
    EXPECT_EQ(result.requestedCount, 4);
    EXPECT_EQ(result.returnedCount, 3);
    EXPECT_EQ(result.notFoundCount, 1);
}

TEST_F(ScreenshotToolHandlersTest, BatchCountsFoundAndMissingIdsAndPassesTheTextFlag) {
    rig.library->assets = {file, dated};
    rig.library->texts.insert(
        dated.id(), library::SearchResult{dated, QStringLiteral("words"), std::nullopt, std::nullopt, 1.0, 0});
    // The found id stands between two unknown ones, so an unknown id before or after it must not
    // stop the batch.
    const ScreenshotBatchFetchResult result = blockingWait(Handlers::handleBatchFetch(
        arguments(R"({"assetIds":["nope","photos://DATED","/shots/other.png"],"includeOCR":true})"), *rig.service));
    ASSERT_EQ(result.items.size(), 3);
    EXPECT_EQ(result.items[0].status, ScreenshotBatchFetchStatus::notFound);
    EXPECT_EQ(result.items[1].status, ScreenshotBatchFetchStatus::success);
    EXPECT_EQ(result.items[1].screenshot->ocrText, QStringLiteral("words"));
    // A message belongs to items that failed; a found item has none.
    EXPECT_EQ(result.items[1].message, std::nullopt);
    EXPECT_EQ(result.items[2].status, ScreenshotBatchFetchStatus::notFound);
    EXPECT_EQ(result.requestedCount, 3);
    EXPECT_EQ(result.returnedCount, 1);
    EXPECT_EQ(result.notFoundCount, 2);
    // One look at the library for the whole batch.
    EXPECT_EQ(rig.library->allSourcesCalls, 1);
}

TEST_F(ScreenshotToolHandlersTest, OneUndatedScreenshotFailsTheWholeBatchBeforeAnyItemIsBuilt) {
    rig.library->assets = {dated, undated};
    EXPECT_EQ(screenshotErrorOf(Handlers::batchFetchScreenshots({QStringLiteral("gone"), dated.id(), undated.id()},
                                                                true, *rig.service)),
              ScreenshotError::Code::captureDateUnavailable);
    // The dated screenshot could have been built, but the dates are checked for the whole batch
    // first.
    EXPECT_EQ(rig.library->makeSearchResultCalls, 0);
    // Three ids were asked for, but the line says requested=2: the unknown id is not counted, only
    // the two screenshots found in the library.
    EXPECT_EQ(mcpMessages(),
              QStringList{QStringLiteral("MCP capture-date integrity check failed: requested=2, missing=1")});
    // A single string is not accepted as a list of one id.
    EXPECT_EQ(decodingErrorOf(Handlers::handleBatchFetch(arguments(R"({"assetIds":"photos://DATED"})"), *rig.service)),
              MCPToolArgumentDecodingError::Case::invalidValueType);
    // Nor is the word "yes" turned into a boolean.
    EXPECT_EQ(decodingErrorOf(
                  Handlers::handleBatchFetch(arguments(R"({"assetIds":["a"],"includeOCR":"yes"})"), *rig.service)),
              MCPToolArgumentDecodingError::Case::invalidValueType);
}

// A clock whose wall time can be set back while uptime runs on.
class SettableWallClock final : public Clock {
public:
    // Both running times come straight from the virtual clock, so moving the wall time leaves them
    // untouched.
    Nanoseconds continuousNow() const override { return virtualClock.continuousNow(); }
    Nanoseconds uptimeNow() const override { return virtualClock.uptimeNow(); }
    // The offset is applied here only. Code that measured an interval by wall time would see it
    // jump.
    QDateTime wallNow() const override { return virtualClock.wallNow().addSecs(wallOffsetSeconds); }
    // Sleeping follows the virtual clock too, so a changed wall time neither shortens nor
    // lengthens a wait.
    QCoro::Task<> sleep(Nanoseconds duration, CancellationToken token) override {
        return virtualClock.sleep(duration, std::move(token));
    }
    QCoro::Task<> sleepUntil(Nanoseconds deadline, CancellationToken token) override {
        return virtualClock.sleepUntil(deadline, std::move(token));
    }

    VirtualClock virtualClock;
    // Negative values put the wall time behind the virtual clock.
    qint64 wallOffsetSeconds = 0;
};

// One call to the open tool, with the time that passes before it and the outcome expected from it.
struct OpenStep {
    Nanoseconds after; // since the previous step
    const char* assetId;
    // True when the screenshot must really be opened, false when the call must be turned down as a
    // repeat.
    bool opens;
    // Comes last and has a default, so rows that leave the wall time alone can omit it.
    qint64 setWallBackBySeconds = 0; // before the step
};

struct OpenCase {
    // Becomes part of the test's name, so it has to be unique in the table and free of spaces and
    // punctuation.
    const char* name;
    std::vector<OpenStep> steps;
};

class ScreenshotOpenToolTest : public ScreenshotToolHandlersTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(ScreenshotOpenToolTest, OpensUnlessTheSameScreenshotWasOpenedWithinASecond) {
    // The service is built here because it needs this clock, but it shares the rig's library and
    // opening provider, so their records can still be read.
    auto clock = std::make_shared<SettableWallClock>();
    ScreenshotService::Dependencies dependencies;
    dependencies.library = rig.library;
    dependencies.opening = rig.opening;
    dependencies.clock = clock;
    ScreenshotService service(std::move(dependencies));
    // Neither screenshot has a date: opening does not need one, unlike fetching.
    rig.library->assets = {photoShot(QStringLiteral("A")), photoShot(QStringLiteral("B"))};

    QStringList expectedOpened;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const OpenStep& step = GetParam().steps[i];
        // Time moves before the call, so the values in a step describe the moment at which its
        // request arrives.
        clock->virtualClock.advance(step.after);
        // The offset adds up over the steps, so a wall time once set back stays behind for the
        // rest of the case.
        clock->wallOffsetSeconds -= step.setWallBackBySeconds;
        const QString assetId = QString::fromUtf8(step.assetId);
        const ScreenshotOpenResult result = blockingWait(
            Handlers::handleOpen(arguments(("{\"assetId\":\"" + assetId.toStdString() + "\"}").c_str()), service));
        // A refused repeat also reports success; the client can tell the two apart only by the
        // message.
        EXPECT_TRUE(result.success) << "step " << i;
        EXPECT_EQ(result.assetId, assetId);
        EXPECT_EQ(result.message, step.opens ? QStringLiteral("Successfully opened screenshot in Glimmerdeck app")
                                             : QStringLiteral("Screenshot is already open or was recently opened"))
            << "step " << i;
        if (step.opens) expectedOpened.append(assetId);
    }
    // Messages alone would not prove it, so the provider's own record must list exactly the
    // accepted steps in order.
    EXPECT_EQ(rig.opening->opened, expectedOpened);
}

// These must stay equal to the ids of the two Photos items that the test above puts in the
// library.
const char* const a = "photos://A";
const char* const b = "photos://B";

// A repeat after 400 ms is refused and one after exactly 1 s opens. Alternating opens at 0, 100
// and 200 ms because only the latest opened screenshot is remembered: the second has replaced the
// first. In the case with the wall time set back an hour, the calls fall at 0, 1, 1.5 and 2 s of
// running time; the one at 1.5 s is refused, being 0.5 s after the opening at 1 s, and the one at
// 2 s opens.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenshotOpenToolTest,
    testing::Values(OpenCase{"SameScreenshotTwiceWithinHalfASecond", {{0s, a, true}, {400ms, a, false}}},
                    OpenCase{"SameScreenshotOneSecondLater", {{0s, a, true}, {1s, a, true}}},
                    OpenCase{"AlternatingScreenshotsAllOpen", {{0s, a, true}, {100ms, b, true}, {100ms, a, true}}},
                    // The refusal at 0.9 s does not move the reference: 1.0 s after the first opens again.
                    OpenCase{"RefusalDoesNotExtendTheWindow", {{0s, a, true}, {900ms, a, false}, {100ms, a, true}}},
                    OpenCase{"WallClockSetBackChangesNothing",
                             {{0s, a, true}, {1s, a, true, 3600}, {500ms, a, false}, {500ms, a, true}}},
                    OpenCase{"WallClockSetBackDoesNotRefuse", {{0s, a, true}, {1s, a, true, 60}}}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(ScreenshotToolHandlersTest, OpenLogsItsStepsAndAnUnknownIdLeavesTheGuardAlone) {
    const auto shotA = photoShot(QStringLiteral("A"));
    rig.library->assets = {shotA};
    EXPECT_EQ(blockingWait(Handlers::openScreenshot(shotA.id(), *rig.service)).message,
              QStringLiteral("Successfully opened screenshot in Glimmerdeck app"));
    EXPECT_EQ(screenshotErrorOf(Handlers::openScreenshot(QStringLiteral("photos://Z"), *rig.service)),
              ScreenshotError::Code::notFound);
    // Moves a full second past the first opening, so the next call is no longer a repeat.
    rig.clock->advance(1s);
    EXPECT_EQ(blockingWait(Handlers::openScreenshot(shotA.id(), *rig.service)).message,
              QStringLiteral("Successfully opened screenshot in Glimmerdeck app"));
    // No time has passed since the opening just before, so this one is refused.
    EXPECT_EQ(blockingWait(Handlers::openScreenshot(shotA.id(), *rig.service)).message,
              QStringLiteral("Screenshot is already open or was recently opened"));
    EXPECT_EQ(rig.opening->opened, (QStringList{shotA.id(), shotA.id()}));

    const auto opened = std::pair{SystemLogType::info, QStringLiteral("Processing screenshot open request")};
    const auto callback = std::pair{SystemLogType::info, QStringLiteral("Screenshot open callback result: true")};
    // The unknown id leaves no line at all. Each real opening gives a request line and a result
    // line, while the refusal gives a single error line with no request line before it.
    const std::vector<std::pair<SystemLogType, QString>> expected = {
        opened,
        callback,
        opened,
        callback,
        {SystemLogType::error,
         QStringLiteral("Screenshot open request rejected because the asset was recently opened")}};
    EXPECT_EQ(mcpLines(), expected);
    // A warning reaches no crash report.
    EXPECT_TRUE(logs->reporter->captures.empty());
}

TEST_F(ScreenshotToolHandlersTest, CopyTextPutsTheWholeStoredTextOnTheServicesClipboard) {
    rig.library->assets = {dated};
    rig.metadata->ocr.insert(dated.id(), QStringLiteral("  hello \n"));
    const CopyTextResult result =
        blockingWait(Handlers::handleCopyText(arguments(R"({"assetId":"photos://DATED"})"), *rig.service));
    // The text is copied untrimmed and counted whole: two spaces, five letters, a space and a line
    // break make 9.
    EXPECT_EQ(result, (CopyTextResult{true, dated.id(), QStringLiteral("Text copied to clipboard successfully"), 9}));
    EXPECT_EQ(rig.clipboard->written, QStringList{QStringLiteral("  hello \n")});
    // Stored text is enough; recognition must not be started for it.
    EXPECT_TRUE(rig.metadata->recognizedIds.isEmpty());
}

TEST_F(ScreenshotToolHandlersTest, CopyTextCountsCharactersAndReportsARefusingClipboard) {
    rig.library->assets = {dated};
    // A family emoji and an e with a combining accent: two characters, ten UTF-16 code units.
    const QString text = QString::fromUtf16(u"\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301");
    rig.metadata->ocr.insert(dated.id(), text);
    rig.clipboard->accepts = false;
    // The count is reported even though nothing was copied. It is 2 and not 10: three emoji of two
    // units each with two joiners form one character, and the e with its accent forms the other.
    EXPECT_EQ(blockingWait(Handlers::copyScreenshotText(dated.id(), *rig.service)),
              (CopyTextResult{false, dated.id(), QStringLiteral("Failed to copy text to clipboard"), 2}));
}

TEST_F(ScreenshotToolHandlersTest, CopyTextRecognisesOnlyWhenNothingUsableIsStored) {
    const auto unread = fileShot(QStringLiteral("/shots/unread.png"), utc(2024, 1, 1));
    const auto blank = fileShot(QStringLiteral("/shots/blank.png"), utc(2024, 1, 1));
    rig.library->assets = {dated, unread, blank};
    // Nothing stored: recognised now.
    rig.metadata->recognized.insert(unread.id(), QStringLiteral("fresh text"));
    EXPECT_EQ(blockingWait(Handlers::copyScreenshotText(unread.id(), *rig.service)),
              (CopyTextResult{true, unread.id(), QStringLiteral("Text copied to clipboard successfully"), 10}));
    // An empty entry is not recognised again: the recognition finds the entry and leaves it.
    rig.metadata->ocr.insert(dated.id(), QString());
    rig.metadata->recognized.insert(dated.id(), QStringLiteral("would be new"));
    // Text is ready for recognition, yet the answer is that none was found, because the empty
    // stored entry stands.
    EXPECT_EQ(blockingWait(Handlers::copyScreenshotText(dated.id(), *rig.service)),
              (CopyTextResult{false, dated.id(), QStringLiteral("No text found in screenshot"), 0}));
    // Only white space and line ends, before and after recognition.
    rig.metadata->ocr.insert(blank.id(), QStringLiteral(" \n\t "));
    EXPECT_EQ(blockingWait(Handlers::copyScreenshotText(blank.id(), *rig.service)).message,
              QStringLiteral("No text found in screenshot"));
    // Recognition was asked for in each of the three cases, once per screenshot, including the one
    // whose empty entry was then kept.
    EXPECT_EQ(rig.metadata->recognizedIds, (QStringList{unread.id(), dated.id(), blank.id()}));
    // Only the first copy wrote anything, so a screenshot without text leaves the clipboard as it
    // was.
    EXPECT_EQ(rig.clipboard->written, QStringList{QStringLiteral("fresh text")});
    EXPECT_EQ(screenshotErrorOf(Handlers::copyScreenshotText(QStringLiteral("/shots/gone.png"), *rig.service)),
              ScreenshotError::Code::notFound);
}

TEST_F(ScreenshotToolHandlersTest, CountTellsFolderScreenshotsApartOnRequest) {
    for (int i = 0; i < 7; ++i) rig.library->assets.append(photoShot(QStringLiteral("P%1").arg(i)));
    for (int i = 0; i < 3; ++i) rig.library->assets.append(fileShot(QStringLiteral("/shots/%1.png").arg(i)));
    // Seven Photos items and three files make 10. They have no dates, so counting does not depend
    // on one. Without a breakdown the second number is absent, not zero.
    EXPECT_EQ(blockingWait(Handlers::handleCount(arguments("{}"), *rig.service)),
              (ScreenshotCountResult{10, std::nullopt}));
    EXPECT_EQ(blockingWait(Handlers::handleCount(arguments(R"({"breakdown":false})"), *rig.service)),
              (ScreenshotCountResult{10, std::nullopt}));
    // The second number counts the folder screenshots only, here 3 of the 10.
    EXPECT_EQ(blockingWait(Handlers::handleCount(arguments(R"({"breakdown":true})"), *rig.service)),
              (ScreenshotCountResult{10, 3}));
    // The text "true" is not accepted in place of the boolean.
    EXPECT_EQ(decodingErrorOf(Handlers::handleCount(arguments(R"({"breakdown":"true"})"), *rig.service)),
              MCPToolArgumentDecodingError::Case::invalidValueType);
}

TEST_F(ScreenshotToolHandlersTest, RelatedPassesItsDefaults) {
    rig.library->assets = {dated};
    const RelatedScreenshotsResult result =
        blockingWait(Handlers::handleRelated(arguments(R"({"assetId":"photos://DATED"})"), *rig.service));
    EXPECT_EQ(result.source.assetId, dated.id());
    // No mode was given in the arguments, so the provider must have been asked exactly once, with
    // "auto".
    EXPECT_EQ(rig.related->askedModes, QStringList{QStringLiteral("auto")});
    EXPECT_EQ(decodingErrorOf(
                  Handlers::handleRelated(arguments(R"({"assetId":"photos://DATED","limit":"5"})"), *rig.service)),
              MCPToolArgumentDecodingError::Case::invalidValueType);
    // The context window has the same rule for its source: an id not in the library is an error
    // and not an empty answer.
    EXPECT_EQ(
        screenshotErrorOf(Handlers::handleContextWindow(arguments(R"({"assetId":"photos://gone"})"), *rig.service)),
        ScreenshotError::Code::notFound);
}

TEST_F(ScreenshotToolHandlersTest, SearchUsesItsDefaultsAndReturnsEveryHitWithItsTextAndMatch) {
    const auto hello = fileShot(QStringLiteral("/shots/greeting.png"), utc(2024, 5, 2, 10, 0, 5));
    rig.library->assets = {hello, dated};
    // The scripted hit is what the library returns for a word search, so this test covers the
    // handler's conversion and not the matching in the library.
    rig.library->lexicalHits = {library::SearchResult{hello, QStringLiteral("say hello world"),
                                                      QStringLiteral(" A greeting \n"), std::nullopt, 2.0, 5}};
    const QList<ScreenshotServiceSearchResult> results =
        blockingWait(Handlers::handleSearch(arguments(R"({"query":"hello","searchType":"ocr"})"), *rig.service));
    // The arguments hold no limit, so 10 is the default passed down, and the list shows that the
    // library was asked once.
    EXPECT_EQ(rig.library->lexicalLimits, QList<int>{10});
    ASSERT_EQ(results.size(), 1);
    const ScreenshotServiceSearchResult& result = results[0];
    EXPECT_EQ(result.assetId, hello.id());
    EXPECT_EQ(result.filename, QStringLiteral("greeting.png"));
    // The text comes back whatever the client asked, with the match explained by any term.
    EXPECT_EQ(result.ocrText, QStringLiteral("say hello world"));
    EXPECT_EQ(result.description, QStringLiteral("A greeting"));
    EXPECT_EQ(result.matchedTerms, QStringList{QStringLiteral("hello")});
    EXPECT_TRUE(result.matchSnippet);
    EXPECT_EQ(result.createdAt, QStringLiteral("2024-05-02T10:00:05Z"));
    EXPECT_EQ(result.instructions, screenshotOpenInstructions());
    // The log gives the length of the query, 5 for "hello", and not its words.
    EXPECT_TRUE(mcpMessages().contains(QStringLiteral("Screenshot search request: queryLength=5, limit=10, type=ocr")));
}

TEST_F(ScreenshotToolHandlersTest, SearchLogsTheQueryLengthInCharactersAndConvertsNothingWithoutHits) {
    rig.library->assets = {undated};
    // The query is a family emoji, a space and an e with a combining accent, which is three
    // characters however many code units they take. No search type is given, so the line below
    // says auto.
    const QList<ScreenshotServiceSearchResult> results = blockingWait(Handlers::handleSearch(
        arguments("{\"query\":\"\U0001F468\u200D\U0001F469\u200D\U0001F467 e\u0301\"}"), *rig.service));
    EXPECT_TRUE(results.isEmpty());
    EXPECT_TRUE(
        mcpMessages().contains(QStringLiteral("Screenshot search request: queryLength=3, limit=10, type=auto")));
    // No conversion ran: the undated screenshot would have failed it.
    EXPECT_EQ(rig.metadata->captureDatesCalls, 0);
}

TEST_F(ScreenshotToolHandlersTest, SearchArgumentsFailBeforeTheLogLineAndTheSearch) {
    rig.library->assets = {dated};
    // A number written as text is refused, although it would read as the default limit.
    EXPECT_EQ(decodingErrorOf(Handlers::handleSearch(arguments(R"({"query":"q","limit":"10"})"), *rig.service)),
              MCPToolArgumentDecodingError::Case::invalidValueType);
    // A date without a time decodes well as text and fails only as a filter, so the error is the
    // service's own and not a decoding error.
    EXPECT_EQ(screenshotErrorOf(
                  Handlers::handleSearch(arguments(R"({"query":"q","createdAfter":"2024-05-31"})"), *rig.service)),
              ScreenshotError::Code::invalidSearchFilter);
    // A null is not treated as an option left out; the default applies only when the key is
    // absent.
    EXPECT_EQ(
        decodingErrorOf(Handlers::handleTextSearch(arguments(R"({"query":"q","includeOCR":null})"), *rig.service)),
        MCPToolArgumentDecodingError::Case::invalidValueType);
    EXPECT_EQ(decodingErrorOf(
                  Handlers::handleRelevantContext(arguments(R"({"topic":"q","excludeAssetIds":[1]})"), *rig.service)),
              MCPToolArgumentDecodingError::Case::invalidValueType);
    // With no log line, no query and no reading of the library, the four calls above must have
    // failed on their arguments alone.
    EXPECT_TRUE(mcpLines().empty());
    EXPECT_TRUE(rig.library->lexicalQueries.isEmpty());
    EXPECT_EQ(rig.library->allSourcesCalls, 0);
}

TEST_F(ScreenshotToolHandlersTest, SearchFailsWholeWhenAHitsDateCannotBeVerified) {
    rig.library->assets = {dated, undated};
    // The first hit has a date and ranks higher, so the test would notice if the handler returned
    // it and dropped the second.
    rig.library->lexicalHits = {library::SearchResult{dated, QStringLiteral("invoice"), {}, {}, 3.0, 5},
                                library::SearchResult{undated, QStringLiteral("invoice"), {}, {}, 2.0, 5}};
    EXPECT_EQ(
        screenshotErrorOf(Handlers::handleSearch(arguments(R"({"query":"invoice","searchType":"ocr"})"), *rig.service)),
        ScreenshotError::Code::captureDateUnavailable);
}

TEST_F(ScreenshotToolHandlersTest, TextSearchReturnsTheServicesListWithItsDefaults) {
    const auto shot = fileShot(QStringLiteral("/shots/a.png"), utc(2025, 3, 7, 14, 5, 9));
    rig.library->assets = {shot};
    rig.library->texts.insert(shot.id(), library::SearchResult{shot, QStringLiteral("error 404 page"), {}, {}, 1, 0});
    // "all_terms" by default: both words must match.
    EXPECT_TRUE(
        blockingWait(Handlers::handleTextSearch(arguments(R"({"query":"error 500"})"), *rig.service)).isEmpty());
    // The stored text has "error" but not "500". That is too little when both words are needed and
    // enough when one will do.
    const QList<ScreenshotServiceSearchResult> anyTerm = blockingWait(
        Handlers::handleTextSearch(arguments(R"({"query":"error 500","matchMode":"any_term"})"), *rig.service));
    ASSERT_EQ(anyTerm.size(), 1);
    // Without the option the text is held back, although the match was found in it.
    EXPECT_EQ(anyTerm[0].ocrText, std::nullopt);
    EXPECT_EQ(anyTerm[0].instructions, screenshotOpenInstructions());
    const QList<ScreenshotServiceSearchResult> withText =
        blockingWait(Handlers::handleTextSearch(arguments(R"({"query":"error 404","includeOCR":true})"), *rig.service));
    ASSERT_EQ(withText.size(), 1);
    EXPECT_EQ(withText[0].ocrText, QStringLiteral("error 404 page"));
    // Only the search handler logs its request.
    EXPECT_FALSE(mcpMessages().join(QLatin1Char('\n')).contains(QStringLiteral("request")));
}

TEST_F(ScreenshotToolHandlersTest, FetchByDateRepeatsTheQueryAndReturnsTextWithoutMatchDetails) {
    // Now is 15 June 2024, 16:00 UTC.
    const auto morning = fileShot(QStringLiteral("/shots/morning.png"), utc(2024, 6, 15, 9));
    const auto noon = photoShot(QStringLiteral("NOON"), utc(2024, 6, 15, 12));
    // The two June screenshots fall on the current day, while the shared one is from May and has
    // to be left out of the count.
    rig.library->assets = {noon, morning, dated};
    rig.library->texts.insert(noon.id(), library::SearchResult{noon, QStringLiteral("lunch menu"), {}, {}, 1, 0});
    const ScreenshotsByDateResult result =
        blockingWait(Handlers::handleFetchByDate(arguments(R"({"dateQuery":"today"})"), *rig.service));
    EXPECT_EQ(result.query, QStringLiteral("today"));
    EXPECT_EQ(result.totalCount, 2);
    // The range is written as month, day and two-digit year.
    EXPECT_EQ(result.dateRange, QStringLiteral("Today (6/15/24)"));
    ASSERT_EQ(result.screenshots.size(), 2);
    EXPECT_EQ(result.screenshots[0].assetId, noon.id());
    EXPECT_EQ(result.screenshots[0].ocrText, QStringLiteral("lunch menu"));
    EXPECT_EQ(result.screenshots[1].assetId, morning.id());
    // A date query has no words to look for, so the fields that explain a match stay empty
    // although the text itself is returned.
    for (const ScreenshotServiceSearchResult& item : result.screenshots) {
        EXPECT_EQ(item.instructions, screenshotOpenInstructions());
        EXPECT_EQ(item.matchSource, std::nullopt);
        EXPECT_EQ(item.matchSnippet, std::nullopt);
        EXPECT_TRUE(item.matchedTerms.isEmpty());
    }
    // Checked before the second request, which would add a line of its own. The limit of 20 is the
    // default, as none was given.
    EXPECT_EQ(mcpMessages(), QStringList{QStringLiteral("Screenshot date request: queryLength=5, limit=20")});

    const ScreenshotsByDateResult limited =
        blockingWait(Handlers::handleFetchByDate(arguments(R"({"dateQuery":"today","limit":1})"), *rig.service));
    EXPECT_EQ(limited.screenshots.size(), 1);
    // The limit shortens the list but not the total, so a client can see that a second screenshot
    // exists.
    EXPECT_EQ(limited.totalCount, 2);
}

TEST_F(ScreenshotToolHandlersTest, RelevantContextPassesAnEmptyExclusionListWhenNoneIsGiven) {
    // An absent list and an empty one must act the same, so both go through the same checks.
    for (const char* json : {R"({"topic":"invoice"})", R"({"topic":"invoice","excludeAssetIds":[]})"}) {
        const ContextualRelevanceResult result =
            blockingWait(Handlers::handleRelevantContext(arguments(json), *rig.service));
        EXPECT_EQ(result.topic, QStringLiteral("invoice")) << json;
        EXPECT_EQ(result.totalFound, 0) << json;
    }
    // maxResults 5 by default: retrieval asks for four times at least five.
    EXPECT_EQ(rig.library->semanticLimits, (QList<int>{20, 20}));
}

} // namespace
} // namespace glimmerdeck::assistant
