/*
 * Holds the app's side and the worker's side of their exchange against each other, so that neither
 * can change the format alone. The first tests pass a request through its JSON form and check
 * which fields may be absent. The next ones encode replies as the worker does, parse them as the
 * app does, and probe the size limit at its exact edge. The last test joins both halves: the app's
 * writer lays out a batch on disk, the worker runs it with a fake model, and the app's parser
 * reads the encoded response.
 */
#include "FakeVisualModel.h"

#include "core/LowOCRVisualWorkerRequest.h"
#include "core/LowOCRVisualWorkerResponse.h"
#include "core/RecordJSON.h"
#include "core/VisualWorkerWorkspace.h"
#include "core/WorkerContractJSON.h"
#include "descriptions/ParseWorkerOutput.h"
#include "descriptions/WorkerJPEG.h"
#include "descriptions/WriteWorkerRequest.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"
#include "worker/EncodeWorkerReplyLine.h"
#include "worker/RunVisualWorker.h"

#include <gtest/gtest.h>

#include <string>

using namespace glimmerdeck;
using worker::test::FakeTurn;
using worker::test::FakeVisualModelRunner;
using Json = nlohmann::ordered_json;

namespace {

// The request as the app writes it, read by the worker.
LowOCRVisualWorkerRequest throughTheRequestFile(const LowOCRVisualWorkerRequest& request) {
    // Going through dumped text, not just a JSON value, also puts the escaping and the printed
    // form of numbers to the test.
    return Json::parse(RecordJSON::dump(Json(request))).get<LowOCRVisualWorkerRequest>();
}

// No test opens these paths, so they need not exist. The ids run from "b" to "a" so that a reader
// which sorted the items would be noticed.
LowOCRVisualWorkerRequest appRequest() {
    LowOCRVisualWorkerRequest request;
    request.modelPath = QStringLiteral("/support/Models/model.gguf");
    request.projectorPath = QStringLiteral("/support/Models/projector.gguf");
    request.systemPrompt = QStringLiteral("You describe screenshots.");
    request.maximumOutputTokens = 64;
    request.modelInputMaxLongSide = 512;
    request.generationTemperature = 0.1f;
    request.enableThinking = true;
    request.parentProcessID = 31337;
    request.items = {{QStringLiteral("b"), QStringLiteral("/ws/2.jpg"), QStringLiteral("second")},
                     {QStringLiteral("a"), QStringLiteral("/ws/1.jpg"), QStringLiteral("first")}};
    return request;
}

} // namespace

TEST(WorkerContract, TheWorkerReadsTheRequestTheAppWrites) {
    const auto request = appRequest();
    const auto read = throughTheRequestFile(request);
    EXPECT_EQ(read.modelPath, request.modelPath);
    EXPECT_EQ(read.projectorPath, request.projectorPath);
    EXPECT_EQ(read.systemPrompt, request.systemPrompt);
    EXPECT_EQ(read.maximumOutputTokens, 64);
    EXPECT_EQ(read.modelInputMaxLongSide, 512);
    // An exact comparison is meant: 0.1f has to survive being printed as decimal text and read
    // back as the same float.
    EXPECT_EQ(read.generationTemperature, 0.1f);
    EXPECT_TRUE(read.enableThinking);
    EXPECT_EQ(read.parentProcessID, 31337);
    ASSERT_EQ(read.items.size(), 2);
    EXPECT_EQ(read.items[0].id, QStringLiteral("b"));
    EXPECT_EQ(read.items[0].jpegPath, QStringLiteral("/ws/2.jpg"));
    EXPECT_EQ(read.items[0].prompt, QStringLiteral("second"));
    EXPECT_EQ(read.items[1].id, QStringLiteral("a"));
}

TEST(WorkerContract, TheWorkerRunsWithoutAParentWhenTheIdIsAbsentOrNull) {
    Json json = Json(appRequest());
    // The three steps reuse one object: the key is first absent, then null, then a fraction.
    // Absent and null both mean no parent.
    json.erase("parentProcessID");
    EXPECT_FALSE(json.get<LowOCRVisualWorkerRequest>().parentProcessID);
    json["parentProcessID"] = nullptr;
    EXPECT_FALSE(json.get<LowOCRVisualWorkerRequest>().parentProcessID);
    // A fraction must be refused; cut down to an integer it would silently name process 1.
    json["parentProcessID"] = 1.25;
    EXPECT_THROW(json.get<LowOCRVisualWorkerRequest>(), nlohmann::json::exception);

    // An empty batch still reads: refusing it is the worker program's decision.
    json = Json(appRequest());
    json["items"] = Json::array();
    EXPECT_TRUE(json.get<LowOCRVisualWorkerRequest>().items.isEmpty());
    for (const char* key : {"modelPath", "systemPrompt", "maximumOutputTokens", "generationTemperature",
                            "enableThinking", "items"}) {
        // Each round starts from a complete request, so the erased key is the only possible reason
        // for the exception.
        Json missing = Json(appRequest());
        missing.erase(key);
        EXPECT_THROW(missing.get<LowOCRVisualWorkerRequest>(), nlohmann::json::exception) << key;
    }
    Json itemWithoutPath = Json(appRequest());
    // The second item is the damaged one, which shows that the check reaches past the first.
    itemWithoutPath["items"][1].erase("jpegPath");
    EXPECT_THROW(itemWithoutPath.get<LowOCRVisualWorkerRequest>(), nlohmann::json::exception);
}

TEST(WorkerContract, TheAppReadsTheReplyLineTheWorkerPrints) {
    LowOCRVisualWorkerResponse response;
    // The three results cover a text, an empty text and an error. The empty text must stay
    // distinct from an absent one, since it marks an image that was described with nothing.
    response.results = {{QStringLiteral("b"), QStringLiteral("A terminal with a stack trace"), std::nullopt},
                        {QStringLiteral("a"), QString(), std::nullopt},
                        {QStringLiteral("c"), std::nullopt, QStringLiteral("The file could not be read")}};
    const QByteArray line = worker::encodeWorkerReplyLine(response);
    const QByteArray prefix = "GLIMMERDECK_VISUAL_DESCRIPTION_RESULT=";
    ASSERT_TRUE(line.startsWith(prefix));
    ASSERT_TRUE(line.endsWith('\n'));
    // The app reads by line, so the only line break allowed is the final one. Base64 keeps any
    // line break inside a description out of the way.
    EXPECT_EQ(line.count('\n'), 1);
    // Removing the prefix in front and the one line break at the end leaves pure Base64. In the
    // decoded JSON an absent optional has no key at all, while the empty description is written as
    // "".
    EXPECT_EQ(QByteArray::fromBase64(line.sliced(prefix.size()).chopped(1)),
              R"({"results":[{"id":"b","rawDescription":"A terminal with a stack trace"},)"
              R"({"id":"a","rawDescription":""},{"id":"c","error":"The file could not be read"}]})");

    // The model runtime may print to the same output, so the parser has to find the reply line
    // after other text.
    const auto read = descriptions::parseWorkerOutput("runtime chatter\n" + line);
    ASSERT_TRUE(read);
    const LowOCRVisualWorkerResponse expected{
        {{QStringLiteral("b"), QStringLiteral("A terminal with a stack trace"), std::nullopt},
         {QStringLiteral("a"), QString(), std::nullopt},
         {QStringLiteral("c"), std::nullopt, QStringLiteral("The file could not be read")}},
        std::nullopt};
    EXPECT_EQ(*read, expected);

    const LowOCRVisualWorkerResponse failed{
        {{QString(), std::nullopt, QStringLiteral("The worker request did not contain any images")}},
        QStringLiteral("worker")};
    // A fatal reply uses the same line format; only its fatalError sets it apart from an ordinary
    // batch with one failed item.
    const auto readFailure = descriptions::parseWorkerOutput(worker::encodeWorkerReplyLine(failed));
    ASSERT_TRUE(readFailure);
    EXPECT_EQ(readFailure->fatalError, QStringLiteral("worker"));
    EXPECT_EQ(readFailure->results.at(0).error, QStringLiteral("The worker request did not contain any images"));
}

TEST(WorkerContract, TheWorkerNeverPrintsAReplyLargerThanTheAppReads) {
    // Base64 grows in steps of four characters, so the largest line within the cap is a few bytes
    // short of it and the next larger one is over it.
    const auto responseWithDescriptionOf = [](qsizetype length) {
        // The letter takes one byte in UTF-8 and needs no escaping, so each further character
        // makes the JSON exactly one byte longer.
        return LowOCRVisualWorkerResponse{{{QStringLiteral("a"), QString(length, QLatin1Char('d')), std::nullopt}},
                                          std::nullopt};
    };
    // The size with an empty description is everything around the text. Measuring it keeps the
    // sums right if the JSON's keys change.
    const qsizetype jsonOverhead = qsizetype(RecordJSON::dump(Json(responseWithDescriptionOf(0))).size());
    // The prefix has 38 characters and the final line break adds one, so 39 bytes of each line are
    // not Base64.
    const qsizetype fixed = qsizetype(WorkerContractJSON::kReplyPrefix.size()) + 1;
    // The integer division rounds down to whole groups of four. With a limit of 1 048 576, 1 048
    // 537 bytes remain, which hold 262 134 groups or 1 048 536 characters.
    const qsizetype largestBase64 = (WorkerContractJSON::kMaxOutputBytes - fixed) / 4 * 4;
    // Each group of four characters carries three bytes, so 262 134 groups hold 786 402 bytes of
    // JSON. Filling them exactly leaves no padding.
    const qsizetype largestJson = largestBase64 / 4 * 3;

    const QByteArray largest = worker::encodeWorkerReplyLine(responseWithDescriptionOf(largestJson - jsonOverhead));
    EXPECT_EQ(largest.size(), fixed + largestBase64);
    EXPECT_LE(largest.size(), WorkerContractJSON::kMaxOutputBytes);
    // One more group would take the line from 1 048 575 to 1 048 579 bytes, which proves that this
    // really is the largest line that fits.
    EXPECT_GT(largest.size() + 4, WorkerContractJSON::kMaxOutputBytes);
    const auto read = descriptions::parseWorkerOutput(largest);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->results.at(0).rawDescription->size(), largestJson - jsonOverhead);

    // One more character starts a new group, which is padded to four characters and pushes the
    // line over the limit. The encoder must throw here and not cut the text short.
    EXPECT_THROW(worker::encodeWorkerReplyLine(responseWithDescriptionOf(largestJson - jsonOverhead + 1)),
                 worker::WorkerReplyEncodingError);
}

using WorkerContractFilesTest = glimmerdeck::test::TempRootTest;

// The whole road between the two programs: the app's writer lays out the batch, the worker's reader
// runs it, and the app reads the worker's reply line.
TEST_F(WorkerContractFilesTest, TheWorkerDescribesTheBatchTheAppWritesAndTheAppReadsTheReply) {
    const QString workspace = VisualWorkerWorkspace::makeWorkspacePath(paths());
    VisualWorkerWorkspace::create(workspace);
    // The ids contain slashes, a colon and a space, so they would not survive being used as plain
    // file names. They must come back unchanged in the results.
    const QList<descriptions::VisualWorkerImage> images = {
        {QStringLiteral("photos://B/L0/001"), *descriptions::encodeWorkerJPEG(glimmerdeck::test::twoToneImage(64, 48))},
        {QStringLiteral("/shots/a shot.png"), *descriptions::encodeWorkerJPEG(glimmerdeck::test::twoToneImage(30, 90))},
    };
    // The space in the model's file name checks that the path reaches the loader in one piece.
    const descriptions::LowOCRVisualModelArtifactPaths artifacts{QStringLiteral("/models/vision model.gguf"),
                                                                 QStringLiteral("/models/projector.gguf")};
    const QString requestPath = descriptions::writeWorkerRequest(images, artifacts, workspace, {});

    std::filesystem::path loadedModel, loadedProjector;
    std::vector<FakeTurn> turns;
    const inference::VisualModelLoader loader = [&](const std::filesystem::path& model,
                                                    const std::filesystem::path& projector, int) {
        loadedModel = model;
        loadedProjector = projector;
        // The turns are copied out through the script because the runner belongs to
        // runVisualWorker and cannot be asked after it returns.
        return std::make_unique<FakeVisualModelRunner>([&](const FakeTurn& turn) {
            turns.push_back(turn);
            return FakeVisualModelRunner::describePromptAndSize(turn);
        });
    };
    const auto response = worker::runVisualWorker({QStringLiteral("worker"), requestPath}, loader);

    namespace values = descriptions::VisualWorkerRequestValues;
    const QString itemPrompt = QString::fromUtf8(values::itemPrompt);
    EXPECT_EQ(loadedModel, std::filesystem::path("/models/vision model.gguf"));
    EXPECT_EQ(loadedProjector, std::filesystem::path("/models/projector.gguf"));
    // This has to be an ASSERT: the loop below indexes turns by image and would read past the end
    // if one were absent.
    ASSERT_EQ(turns.size(), std::size_t(images.size()));
    QList<LowOCRVisualWorkerResponse::Result> expected;
    for (qsizetype i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        const FakeTurn& turn = turns[std::size_t(i)];
        // The image was written to disk by the app and read by the worker, and its bytes must be
        // the same at both ends.
        EXPECT_EQ(turn.jpeg, images[i].jpeg);
        EXPECT_EQ(turn.systemPrompt, QString::fromUtf8(values::systemPrompt));
        EXPECT_EQ(turn.prompt, itemPrompt);
        EXPECT_EQ(turn.maximumLongSide, values::modelInputMaxLongSide);
        EXPECT_EQ(turn.options.maximumTokens, values::maximumOutputTokens);
        EXPECT_EQ(turn.options.temperature, values::generationTemperature);
        EXPECT_FALSE(turn.options.enableThinking);
        // The prompt is the same for both images, so the byte count and the asset id are what tie
        // a result to its image.
        expected.push_back(
            {images[i].assetId, QStringLiteral("%1 (%2 bytes)").arg(itemPrompt).arg(images[i].jpeg.size()), std::nullopt});
    }
    EXPECT_EQ(response, (LowOCRVisualWorkerResponse{expected, std::nullopt}));

    // The response is encoded and parsed once more, so the equality covers the whole way back to
    // the app and not just the worker's own object.
    const auto read = descriptions::parseWorkerOutput(worker::encodeWorkerReplyLine(response));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, response);
}
