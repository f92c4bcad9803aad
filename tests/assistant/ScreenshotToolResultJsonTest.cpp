/*
 * Pins down two views of the screenshot tool results: the JSON text that toolResultJson and
 * mcp::encodeJson produce, and the schemas that toolOutputSchema and searchEnvelopeSchema describe
 * them with. The encoding cases start from small builder functions, set the fields of interest and
 * compare the full text, so a change in key order or number format shows up. The schema tests read
 * either the C++ form, where field order is visible, or the rendered JSON, where types and closed
 * objects are visible. A last test compares pointers to prove that nested schemas are shared
 * rather than rebuilt.
 */
#include "assistant/ScreenshotToolResultJson.h"
#include "engines/mcp/JsonEncoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace glimmerdeck::assistant {
namespace {

using mcp::JsonSchema;

// Sets the plain fields and leaves the optional ones empty, so a case can add just what it needs.
// The expected texts repeat these values literally; changing one here means changing those
// literals too. The score 0.5 is exact in binary, so its text involves no rounding.
ScreenshotServiceSearchResult bareSearchResult() {
    ScreenshotServiceSearchResult result;
    result.filename = QStringLiteral("shot.png");
    result.score = 0.5;
    result.createdAt = QStringLiteral("2024-05-01T09:30:00Z");
    result.assetId = QStringLiteral("/shots/a/shot.png");
    result.instructions = screenshotOpenInstructions();
    return result;
}

// Counterpart for fetch results. Used both on its own and nested inside a batch item, so its
// values appear in two expected texts.
EnhancedScreenshotFetchResult bareFetchResult() {
    EnhancedScreenshotFetchResult result;
    result.filename = QStringLiteral("shot.png");
    result.createdAt = QStringLiteral("2024-05-01T09:30:00Z");
    result.assetId = QStringLiteral("photos://X");
    result.instructions = screenshotOpenInstructions();
    result.alternativeAccess = QStringLiteral("Screenshot can only be opened using the 'screenshot_open' tool.");
    return result;
}

// The values are positional and must follow the field order of ScreenshotReference. The four empty
// optionals stay out of the encoded object: in EmptyRelatedList the source holds only assetId,
// createdAt, filename and sourceKind.
ScreenshotReference reference(const char* id) {
    return ScreenshotReference{QString::fromUtf8(id),
                               QStringLiteral("f.png"),
                               QStringLiteral("folder"),
                               QStringLiteral("2024-05-01T09:30:00Z"),
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               std::nullopt};
}

struct EncodingCase {
    // Becomes part of the gtest name through the generator at the end of the table, so it must be
    // unique and made of letters, digits or underscores.
    const char* name;
    // A callable instead of a finished value, so the conversion runs inside the test body and an
    // exception is reported against its own case, not while the table is being built.
    std::function<mcp::JsonValue()> encode;
    const char* text; // the encoder's text
};

class ScreenshotToolResultEncodingTest : public testing::TestWithParam<EncodingCase> {};

// Compares text, not parsed values, because parsing would hide key order and spacing.
TEST_P(ScreenshotToolResultEncodingTest, WritesTheRecordsJsonForm) {
    EXPECT_EQ(mcp::encodeJson(GetParam().encode()), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenshotToolResultEncodingTest,
    testing::Values(
        // Optional fields without a value are left out, never null; keys come out sorted; "/" stays plain.
        EncodingCase{"SearchResultWithoutOptionals", [] { return toolResultJson(bareSearchResult()); },
                     R"({"assetId":"/shots/a/shot.png","createdAt":"2024-05-01T09:30:00Z","filename":"shot.png",)"
                     R"("instructions":"Use the 'screenshot_open' tool to open a screenshot in the Glimmerdeck app.",)"
                     R"("matchedTerms":[],"score":0.5})"},
        EncodingCase{"SearchResultWithEmptyOptionalTexts",
                     [] {
                         ScreenshotServiceSearchResult result = bareSearchResult();
                         // A null QString still counts as a value here: the key is written with an
                         // empty string, just like the empty ocrText. Only an optional without a
                         // value drops its key.
                         result.description = QString();
                         result.ocrText = QStringLiteral("");
                         result.sourceKind = QStringLiteral("folder");
                         result.matchSource = QStringLiteral("ocr");
                         // Written with escapes here but expected as the raw characters, so the
                         // encoder has to pass non-ASCII text through as UTF-8.
                         result.matchSnippet = QStringLiteral("\u2026error 404\u2026");
                         result.appName = QStringLiteral("Web/Browser");
                         // Sorting applies to object keys only; list elements keep their order, so
                         // "error" stays ahead of "404".
                         result.matchedTerms = {QStringLiteral("error"), QStringLiteral("404")};
                         // A whole number held in a double keeps its decimal point: the expected
                         // text is 1.0, not 1.
                         result.score = 1.0;
                         return toolResultJson(result);
                     },
                     R"({"appName":"Web/Browser","assetId":"/shots/a/shot.png","createdAt":"2024-05-01T09:30:00Z",)"
                     R"("description":"","filename":"shot.png",)"
                     R"("instructions":"Use the 'screenshot_open' tool to open a screenshot in the Glimmerdeck app.",)"
                     R"("matchSnippet":"…error 404…","matchSource":"ocr","matchedTerms":["error","404"],)"
                     R"("ocrText":"","score":1.0,"sourceKind":"folder"})"},
        EncodingCase{"EmptySearchList", [] { return toolResultJson(QList<ScreenshotServiceSearchResult>{}); }, "[]"},
        EncodingCase{
            "FetchResultWithoutOptionals", [] { return toolResultJson(bareFetchResult()); },
            R"({"alternativeAccess":"Screenshot can only be opened using the 'screenshot_open' tool.",)"
            R"("assetId":"photos://X","createdAt":"2024-05-01T09:30:00Z","filename":"shot.png",)"
            R"("instructions":"Use the 'screenshot_open' tool to open a screenshot in the Glimmerdeck app."})"},
        EncodingCase{"NotFoundBatchItemWithoutMessage",
                     [] {
                         // The status enum is written as the text not_found, and with screenshot
                         // and message both empty just two keys remain.
                         return toolResultJson(ScreenshotBatchFetchItem{
                             QStringLiteral("gone"), ScreenshotBatchFetchStatus::notFound, std::nullopt, std::nullopt});
                     },
                     R"({"assetId":"gone","status":"not_found"})"},
        EncodingCase{
            "BatchWithNestedScreenshot",
            [] {
                EnhancedScreenshotFetchResult details = bareFetchResult();
                // One optional field is set to show that a nested record follows the same presence
                // rule: sourceURL appears, while description, ocrText and appName stay absent.
                details.sourceURL = QStringLiteral("https://example.org/a/b");
                // The trailing numbers are the counts, 2 requested with 1 returned and 1 not
                // found, in line with the two items. Items keep their list order while the keys
                // within each are sorted.
                return toolResultJson(ScreenshotBatchFetchResult{
                    {ScreenshotBatchFetchItem{QStringLiteral("photos://X"), ScreenshotBatchFetchStatus::success,
                                              details, std::nullopt},
                     ScreenshotBatchFetchItem{QStringLiteral("gone"), ScreenshotBatchFetchStatus::notFound,
                                              std::nullopt, QStringLiteral("Screenshot not found.")}},
                    2,
                    1,
                    1});
            },
            R"({"items":[{"assetId":"photos://X","screenshot":{"alternativeAccess":"Screenshot can only be )"
            R"(opened using the 'screenshot_open' tool.","assetId":"photos://X","createdAt":)"
            R"("2024-05-01T09:30:00Z","filename":"shot.png","instructions":"Use the 'screenshot_open' tool )"
            R"(to open a screenshot in the Glimmerdeck app.","sourceURL":"https://example.org/a/b"},)"
            R"("status":"success"},{"assetId":"gone","message":"Screenshot not found.","status":"not_found"}],)"
            R"("notFoundCount":1,"requestedCount":2,"returnedCount":1})"},
        EncodingCase{"CountWithoutFolderCount",
                     [] {
                         return toolResultJson(ScreenshotCountResult{10, std::nullopt});
                     },
                     R"({"totalCount":10})"},
        EncodingCase{"CountWithFolderCount",
                     [] {
                         // Zero is a value, not an absence, so the folder count is written as 0,
                         // unlike the case above where the optional is empty.
                         return toolResultJson(ScreenshotCountResult{10, 0});
                     },
                     R"({"folderScreenshotsCount":0,"totalCount":10})"},
        EncodingCase{"EmptyRelatedList",
                     [] {
                         // An empty list, a zero count and a null QString are each still written,
                         // as [], 0 and "".
                         return toolResultJson(
                             RelatedScreenshotsResult{reference("a"), {}, 0, QStringLiteral("visual"), QString()});
                     },
                     R"({"mode":"visual","related":[],"source":{"assetId":"a","createdAt":"2024-05-01T09:30:00Z",)"
                     R"("filename":"f.png","sourceKind":"folder"},"suggestion":"","totalFound":0})"},
        EncodingCase{
            "OpenAndCopyResults",
            [] {
                // Puts two small records into one array so a single case covers both, with
                // different success flags so that true and false are both seen.
                mcp::JsonValue both = mcp::JsonValue::array();
                both.push_back(toolResultJson(ScreenshotOpenResult{true, QStringLiteral("a"), QStringLiteral("m")}));
                both.push_back(toolResultJson(CopyTextResult{false, QStringLiteral("a"), QStringLiteral("m"), 0}));
                return both;
            },
            R"([{"assetId":"a","message":"m","success":true},)"
            R"({"assetId":"a","message":"m","success":false,"textLength":0}])"}),
    [](const testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.name); });

// JSON has no notation for NaN or infinity. encodeJson is not called here, so the refusal has to
// come from toolResultJson itself.
TEST(ScreenshotToolResultJson, RefusesAScoreThatIsNotFinite) {
    for (const double score : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        ScreenshotServiceSearchResult result = bareSearchResult();
        result.score = score;
        // The bad score sits second, behind a valid result, so one such element must fail the
        // whole list instead of being skipped. A try block is used because the reason is checked
        // as well as the type.
        try {
            (void)toolResultJson(QList<ScreenshotServiceSearchResult>{bareSearchResult(), result});
            // Reached only if nothing was thrown; without it a silent success would pass.
            ADD_FAILURE() << "encoded " << score;
        } catch (const mcp::JsonEncodingError& error) {
            EXPECT_EQ(error.reason(), mcp::JsonEncodingError::Reason::nonFiniteNumber);
        }
    }
}

// The names of the properties and the required list of an object schema.
struct ObjectShape {
    // Kept in schema order, which is the field order of the record, not the sorted order of the
    // encoded keys.
    std::vector<std::string> properties;
    std::vector<std::string> required;
    friend bool operator==(const ObjectShape&, const ObjectShape&) = default;
};

// std::get throws if the schema is not an object form, so a schema of the wrong kind fails the
// test instead of giving an empty shape.
ObjectShape shapeOf(const mcp::JsonSchemaPointer& schema) {
    const auto& object = std::get<JsonSchema::Object>(schema->form());
    ObjectShape shape;
    for (const auto& [name, property] : object.properties) shape.properties.push_back(name);
    shape.required = object.required;
    return shape;
}

// Vector equality depends on order, so both lists must match position by position. For the search
// result, six of twelve properties are required, the same six keys that
// SearchResultWithoutOptionals writes.
TEST(ScreenshotToolOutputSchemas, RequireTheAlwaysWrittenFieldsInFieldOrder) {
    EXPECT_EQ(shapeOf(toolOutputSchema<ScreenshotServiceSearchResult>()),
              (ObjectShape{{"filename", "description", "ocrText", "score", "createdAt", "appName", "assetId",
                            "instructions", "sourceKind", "matchSource", "matchSnippet", "matchedTerms"},
                           {"filename", "score", "createdAt", "assetId", "instructions", "matchedTerms"}}));
    EXPECT_EQ(shapeOf(toolOutputSchema<ScreenshotCountResult>()),
              (ObjectShape{{"totalCount", "folderScreenshotsCount"}, {"totalCount"}}));
    EXPECT_EQ(shapeOf(toolOutputSchema<ScreenshotBatchFetchItem>()),
              (ObjectShape{{"assetId", "status", "screenshot", "message"}, {"assetId", "status"}}));
    EXPECT_EQ(shapeOf(toolOutputSchema<GlimmerdeckStatusResult>()).required,
              (std::vector<std::string>{"totalLoadedCount", "processedLoadedCount", "notFullyIndexedCount",
                                        "photosLibrary", "search", "failedLoadedCount", "failedScreenshots",
                                        "updatedAt"}));
    // The bare list encodes as a JSON array; the envelope makes it an object with one required
    // key.
    EXPECT_EQ(shapeOf(searchEnvelopeSchema()), (ObjectShape{{"results"}, {"results"}}));
}

// Equality covers the whole rendering, so an added keyword such as a title would fail. Object key
// order does not matter, as message stands before screenshot in this literal, but the required and
// enum arrays must match in sequence.
TEST(ScreenshotToolOutputSchemas, RenderOnlyTypesAndTheStatusEnum) {
    EXPECT_EQ(toolOutputSchema<ScreenshotBatchFetchItem>()->toJson(), mcp::JsonValue::parse(R"({
        "type": "object", "additionalProperties": false, "required": ["assetId", "status"],
        "properties": {
            "assetId": {"type": "string"},
            "status": {"type": "string", "enum": ["success", "not_found"]},
            "message": {"type": "string"},
            "screenshot": {"type": "object", "additionalProperties": false,
                "required": ["filename", "createdAt", "assetId", "instructions", "alternativeAccess"],
                "properties": {
                    "filename": {"type": "string"}, "description": {"type": "string"}, "ocrText": {"type": "string"},
                    "createdAt": {"type": "string"}, "appName": {"type": "string"}, "sourceURL": {"type": "string"},
                    "assetId": {"type": "string"}, "instructions": {"type": "string"},
                    "alternativeAccess": {"type": "string"}}}}})"));
    // An optional field has the same type as a required one, without a null alternative; being
    // optional shows only in its absence from required.
    EXPECT_EQ(toolOutputSchema<ScreenshotCountResult>()->toJson(), mcp::JsonValue::parse(R"({
        "type": "object", "additionalProperties": false, "required": ["totalCount"],
        "properties": {"totalCount": {"type": "integer"}, "folderScreenshotsCount": {"type": "integer"}}})"));
}

// Every object level of a rendered schema forbids other members.
void expectClosedObjects(const mcp::JsonValue& schema, const std::string& path) {
    if (!schema.is_object()) return;
    // A properties map has no type string of its own, so it is walked but not checked. Even a
    // field named type would hold a schema object there, which does not equal "object".
    if (schema.contains("type") && schema.at("type") == "object") {
        // The fallback is null, which differs from false, so a missing keyword fails just as true
        // would.
        EXPECT_EQ(schema.value("additionalProperties", mcp::JsonValue()), mcp::JsonValue(false)) << path;
    }
    for (const auto& [key, member] : schema.items()) {
        // The path grows with each key, so a failure in a batch element reads like
        // batch.properties.items.items.
        if (member.is_object()) expectClosedObjects(member, path + "." + key);
    }
}

TEST(ScreenshotToolOutputSchemas, CloseEveryObjectLevel) {
    const std::vector<std::pair<const char*, mcp::JsonSchemaPointer>> schemas = {
        {"envelope", searchEnvelopeSchema()},
        {"fetch", toolOutputSchema<EnhancedScreenshotFetchResult>()},
        {"batch", toolOutputSchema<ScreenshotBatchFetchResult>()},
        {"open", toolOutputSchema<ScreenshotOpenResult>()},
        {"byDate", toolOutputSchema<ScreenshotsByDateResult>()},
        {"count", toolOutputSchema<ScreenshotCountResult>()},
        {"status", toolOutputSchema<GlimmerdeckStatusResult>()},
        {"related", toolOutputSchema<RelatedScreenshotsResult>()},
        {"window", toolOutputSchema<ScreenshotContextWindowResult>()},
        {"copy", toolOutputSchema<CopyTextResult>()},
        {"relevance", toolOutputSchema<ContextualRelevanceResult>()},
    };
    // Nested records are reached through their parents; StatusSearch, for one, is covered by
    // status.
    for (const auto& [name, schema] : schemas) expectClosedObjects(schema->toJson(), name);
}

TEST(ScreenshotToolOutputSchemas, AreBuiltOnceAndShared) {
    // Comparing addresses shows that both calls return a reference to the same stored pointer, not
    // equal copies.
    EXPECT_EQ(&toolOutputSchema<ScreenshotReference>(), &toolOutputSchema<ScreenshotReference>());
    const auto& related = std::get<JsonSchema::Object>(toolOutputSchema<RelatedScreenshotsResult>()->form());
    EXPECT_EQ(related.properties.front().second, toolOutputSchema<ScreenshotReference>());
    const auto& status = std::get<JsonSchema::Object>(toolOutputSchema<GlimmerdeckStatusResult>()->form());
    // The indexes follow field order: three counts come first, then photosLibrary at 3 and search
    // at 4. A field inserted ahead of them shifts both.
    EXPECT_EQ(status.properties[3].second, toolOutputSchema<StatusPhotosLibrary>());
    EXPECT_EQ(status.properties[4].second, toolOutputSchema<StatusSearch>());
    const auto& envelope = std::get<JsonSchema::Object>(searchEnvelopeSchema()->form());
    // Goes two levels down: the envelope's only property is an array, and its items pointer must
    // be the search result schema itself.
    const auto& results = std::get<JsonSchema::Array>(envelope.properties.front().second->form());
    EXPECT_EQ(results.items, toolOutputSchema<ScreenshotServiceSearchResult>());
}

} // namespace
} // namespace glimmerdeck::assistant
