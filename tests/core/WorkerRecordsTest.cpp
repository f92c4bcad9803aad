/*
 * Pins the JSON exchanged with the visual worker: exact output text, tolerant reading and strict
 * refusal. A sample request and its hand-written text form a pair that the request tests compare
 * in both directions, and also edit to build bad or shortened input. The response tests do the
 * same with inline texts. Reading accepts keys in any order and skips unknown ones, and null
 * stands for absent on optional members, but a missing required member or a wrong kind of value
 * must throw a JSON exception.
 */
#include "core/LowOCRVisualWorkerRequest.h"
#include "core/LowOCRVisualWorkerResponse.h"
#include "core/RecordJSON.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace glimmerdeck;
using glimmerdeck::RecordJSON::dump;
using Json = nlohmann::ordered_json;

namespace {

// Has to stay in step with kSampleRequestText, value for value. The quotes, the slashes and the
// "ü" are there to exercise escaping and UTF-8 output.
LowOCRVisualWorkerRequest sampleRequest() {
    LowOCRVisualWorkerRequest request;
    request.modelPath = QStringLiteral("/models/model.gguf");
    request.projectorPath = QStringLiteral("/models/projector.gguf");
    request.systemPrompt = QStringLiteral("Describe \"this\" image.");
    request.maximumOutputTokens = 96;
    request.modelInputMaxLongSide = 512;
    request.generationTemperature = 0.1f;
    request.enableThinking = false;
    request.parentProcessID = 4242;
    request.items = {{QStringLiteral("asset-1"), QStringLiteral("/tmp/w/A.jpg"), QStringLiteral("first")},
                     {QStringLiteral("asset-2"), QStringLiteral("/tmp/w/B.jpg"), QStringLiteral("zweite ü")}};
    return request;
}

// Slashes are written as \/ and "ü" stays plain UTF-8. The temperature must appear as 0.1: a float
// 0.1f simply widened to double would print as 0.10000000149011612. Key order matters too, as
// ordered_json keeps the order of insertion and the comparison is on the whole text.
const std::string kSampleRequestText =
    R"({"modelPath":"\/models\/model.gguf","projectorPath":"\/models\/projector.gguf",)"
    R"("systemPrompt":"Describe \"this\" image.","maximumOutputTokens":96,"modelInputMaxLongSide":512,)"
    R"("generationTemperature":0.1,"enableThinking":false,"parentProcessID":4242,"items":[)"
    R"({"id":"asset-1","jpegPath":"\/tmp\/w\/A.jpg","prompt":"first"},)"
    R"({"id":"asset-2","jpegPath":"\/tmp\/w\/B.jpg","prompt":"zweite ü"}]})";

} // namespace

TEST(WorkerRequestRecord, WritesEveryKeyCompactlyAndReadsBackTheSameRequest) {
    const auto request = sampleRequest();
    const std::string text = dump(Json(request));
    EXPECT_EQ(text, kSampleRequestText);
    const auto decoded = Json::parse(text).get<LowOCRVisualWorkerRequest>();
    EXPECT_EQ(decoded, request);
    // Exact equality is intended: the text 0.1 read back and narrowed to float must give the same
    // bits as 0.1f.
    EXPECT_EQ(decoded.generationTemperature, 0.1f);
}

TEST(WorkerRequestRecord, ReadsAnyKeyOrderIgnoresUnknownKeysAndKeepsThe32BitExtremes) {
    // The items come first and the paths second to last, extra keys appear at both levels, slashes
    // are unescaped, and the temperature is the integer 1, which must still read as a float.
    const auto decoded = Json::parse(R"({"items":[{"prompt":"p","extra":1,"jpegPath":"/j.jpg","id":"x"}],)"
                                     R"("parentProcessID":-2147483648,"enableThinking":true,"unknown":[1,2],)"
                                     R"("generationTemperature":1,"modelInputMaxLongSide":2147483647,)"
                                     R"("maximumOutputTokens":0,"systemPrompt":"","projectorPath":"p","modelPath":"m"})")
                             .get<LowOCRVisualWorkerRequest>();
    // Both values are the outermost that fit in 32 bits; the next ones out, -2147483649 and
    // 2147483648, are refused in the test below.
    EXPECT_EQ(decoded.parentProcessID, -2147483648);
    EXPECT_EQ(decoded.modelInputMaxLongSide, 2147483647);
    EXPECT_TRUE(decoded.enableThinking);
    EXPECT_EQ(decoded.generationTemperature, 1.0f);
    ASSERT_EQ(decoded.items.size(), 1);
    EXPECT_EQ(decoded.items[0], (LowOCRVisualWorkerRequest::Item{QStringLiteral("x"), QStringLiteral("/j.jpg"), QStringLiteral("p")}));
}

TEST(WorkerRequestRecord, RefusesAMissingOrNullKeyAndAValueOfTheWrongKind) {
    const Json valid = Json::parse(kSampleRequestText);
    // Makes sure the unchanged text decodes, so that each throw below is caused by the one change
    // made to it.
    ASSERT_NO_THROW(valid.get<LowOCRVisualWorkerRequest>());
    struct Case {
        const char* name;
        std::string pointer; // JSON pointer of the member to change
        // An engaged Json(nullptr) differs from nullopt: the first writes a JSON null into the
        // member, the second takes the member out.
        std::optional<Json> value; // nothing: remove the member
    };
    // parentProcessID has no removal case because it is optional; it appears only with a value
    // below the 32-bit range. 1e300 is a valid double but overflows a float, so it must be refused
    // and not turned into infinity.
    const std::vector<Case> cases = {
        {"no modelPath", "/modelPath", std::nullopt},
        {"no projectorPath", "/projectorPath", std::nullopt},
        {"no systemPrompt", "/systemPrompt", std::nullopt},
        {"no maximumOutputTokens", "/maximumOutputTokens", std::nullopt},
        {"no modelInputMaxLongSide", "/modelInputMaxLongSide", std::nullopt},
        {"no generationTemperature", "/generationTemperature", std::nullopt},
        {"no enableThinking", "/enableThinking", std::nullopt},
        {"no items", "/items", std::nullopt},
        {"no item id", "/items/1/id", std::nullopt},
        {"no item jpegPath", "/items/0/jpegPath", std::nullopt},
        {"no item prompt", "/items/0/prompt", std::nullopt},
        {"fraction", "/maximumOutputTokens", Json(1.5)},
        {"above 32 bits", "/maximumOutputTokens", Json(2147483648LL)},
        {"below 32 bits", "/parentProcessID", Json(-2147483649LL)},
        {"integer as text", "/modelInputMaxLongSide", Json("512")},
        {"temperature beyond float", "/generationTemperature", Json(1e300)},
        {"temperature as text", "/generationTemperature", Json("0.1")},
        {"flag as number", "/enableThinking", Json(1)},
        {"items as object", "/items", Json::object()},
        {"item id as number", "/items/0/id", Json(7)},
        {"path as null", "/modelPath", Json(nullptr)},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps changes from piling up.
        Json changed = valid;
        const Json::json_pointer pointer(c.pointer);
        // A value is written through the full pointer, while a removal needs the enclosing object:
        // for /items/1/id the parent is /items/1 and the erased key is id, so the first item stays
        // intact.
        if (c.value) changed[pointer] = *c.value;
        else changed[pointer.parent_pointer()].erase(pointer.back());
        EXPECT_THROW(changed.get<LowOCRVisualWorkerRequest>(), nlohmann::json::exception) << c.name;
    }
    EXPECT_THROW(Json::parse(R"([1,2])").get<LowOCRVisualWorkerRequest>(), nlohmann::json::exception);
}

// The worker runs without watching the app when the request names no parent; the app always names it.
TEST(WorkerRequestRecord, AnAbsentOrNullParentReadsAsNoneAndNoneIsLeftOut) {
    Json json = Json::parse(kSampleRequestText);
    json.erase("parentProcessID");
    auto expected = sampleRequest();
    expected.parentProcessID.reset();
    EXPECT_EQ(json.get<LowOCRVisualWorkerRequest>(), expected);
    json["parentProcessID"] = nullptr;
    EXPECT_EQ(json.get<LowOCRVisualWorkerRequest>(), expected);

    // Cutting the key together with its trailing comma leaves valid JSON, so the comparison shows
    // that nothing else in the output moves. If the key were not in the sample text, find() would
    // return npos and erase() would throw.
    std::string withoutParent = kSampleRequestText;
    const std::string parentKey = R"("parentProcessID":4242,)";
    withoutParent.erase(withoutParent.find(parentKey), parentKey.size());
    EXPECT_EQ(dump(Json(expected)), withoutParent);
}

TEST(WorkerResponseRecord, OmitsAbsentOptionalsAndKeepsAnEmptyDescription) {
    LowOCRVisualWorkerResponse response;
    // The first result holds a null QString inside an engaged optional, so it is written as "" and
    // not left out. It reads back as equal because Qt treats null and empty strings as equal in
    // comparisons.
    response.results = {{QStringLiteral("a"), QString(), std::nullopt},
                        {QStringLiteral("b"), std::nullopt, QStringLiteral("unreadable")},
                        {QStringLiteral("c"), QStringLiteral("A chart"), std::nullopt}};
    const std::string text = dump(Json(response));
    EXPECT_EQ(text, R"({"results":[{"id":"a","rawDescription":""},{"id":"b","error":"unreadable"},)"
                    R"({"id":"c","rawDescription":"A chart"}]})");
    EXPECT_EQ(Json::parse(text).get<LowOCRVisualWorkerResponse>(), response);

    // An empty id is still written, since the id is required, and a fatal error can travel
    // together with results.
    response.results = {{QString(), std::nullopt, QStringLiteral("load failed")}};
    response.fatalError = QStringLiteral("modelLoad");
    EXPECT_EQ(dump(Json(response)), R"({"results":[{"id":"","error":"load failed"}],"fatalError":"modelLoad"})");
    EXPECT_EQ(Json::parse(dump(Json(response))).get<LowOCRVisualWorkerResponse>(), response);
}

TEST(WorkerResponseRecord, ReadsNullAsAbsentAndRefusesMissingRequiredKeys) {
    const auto decoded =
        Json::parse(R"({"fatalError":null,"other":1,"results":[{"error":null,"rawDescription":null,"id":"x"}]})")
            .get<LowOCRVisualWorkerResponse>();
    // An explicit null for rawDescription, error or fatalError compares equal to a member that was
    // not given at all.
    EXPECT_EQ(decoded, (LowOCRVisualWorkerResponse{{{QStringLiteral("x"), std::nullopt, std::nullopt}}, std::nullopt}));

    // In turn: results missing, results null, an id missing, an id null, then an error and a
    // fatalError of the wrong type. Null passes for optional members only.
    for (const char* text : {R"({})", R"({"results":null})", R"({"results":[{"rawDescription":"d"}]})",
                             R"({"results":[{"id":null}]})", R"({"results":[{"id":"x","error":3}]})",
                             R"({"results":[],"fatalError":false})"}) {
        EXPECT_THROW(Json::parse(text).get<LowOCRVisualWorkerResponse>(), nlohmann::json::exception) << text;
    }
}
