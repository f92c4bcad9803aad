/*
 * Turns the tool result records into JSON and into the schemas that describe that JSON, both
 * driven by one table per record. A `Fields` specialization pairs each JSON key with a member
 * pointer, and `Value<T>` picks by type how a member is encoded and which schema it gets.
 * `toolResultJson` enters `Value`, which recurses through lists and nested records;
 * `toolOutputSchema` keeps one schema per record, built by `buildSchema` from the same table. The
 * templates are defined here, so other translation units can link only against the instantiations
 * at the end: a new record needs its table and a line there.
 */
#include "assistant/ScreenshotToolResultJson.h"

#include "engines/mcp/JsonEncoder.h"

#include <cmath>
#include <tuple>

namespace glimmerdeck::assistant {

namespace {

using mcp::JsonSchema;
using mcp::JsonSchemaPointer;
using mcp::JsonValue;

// One row of a record's table. It keeps only the pointer to the key, so the name must outlive the
// table, as the string literals below do.
template <typename Record, typename Value> struct Field {
    const char* name;
    Value Record::*member;
};

// Deduces the record and member types from the member pointer, so a table row names just the key
// and the member. A member whose type changes needs no edit in its row.
template <typename Record, typename Value>
constexpr Field<Record, Value> field(const char* name, Value Record::*member) {
    return {name, member};
}

// The fields of each record in declaration order, which is also the order of its schema's
// properties and "required" list.
template <typename Record> struct Fields;

template <> struct Fields<ScreenshotServiceSearchResult> {
    using R = ScreenshotServiceSearchResult;
    // A tuple, not an array, because each row's type depends on its member's type. A member added
    // to the record but not listed here compiles and is silently missing from both the JSON and
    // the schema.
    static constexpr auto list =
        std::tuple{field("filename", &R::filename),         field("description", &R::description),
                   field("ocrText", &R::ocrText),           field("score", &R::score),
                   field("createdAt", &R::createdAt),       field("appName", &R::appName),
                   field("assetId", &R::assetId),           field("instructions", &R::instructions),
                   field("sourceKind", &R::sourceKind),     field("matchSource", &R::matchSource),
                   field("matchSnippet", &R::matchSnippet), field("matchedTerms", &R::matchedTerms)};
};

template <> struct Fields<EnhancedScreenshotFetchResult> {
    using R = EnhancedScreenshotFetchResult;
    // `createdAt` is a plain text in the record and so required, while `sourceURL` is an optional
    // and may be absent; the table itself does not say which is which, the member types do.
    static constexpr auto list = std::tuple{field("filename", &R::filename),
                                            field("description", &R::description),
                                            field("ocrText", &R::ocrText),
                                            field("createdAt", &R::createdAt),
                                            field("appName", &R::appName),
                                            field("sourceURL", &R::sourceURL),
                                            field("assetId", &R::assetId),
                                            field("instructions", &R::instructions),
                                            field("alternativeAccess", &R::alternativeAccess)};
};

template <> struct Fields<ScreenshotBatchFetchItem> {
    using R = ScreenshotBatchFetchItem;
    // `screenshot` is an optional record: when it is set, its whole object is nested under the
    // key, and when it is not, the key is missing and `status` and `message` have to tell the
    // outcome.
    static constexpr auto list = std::tuple{field("assetId", &R::assetId), field("status", &R::status),
                                            field("screenshot", &R::screenshot), field("message", &R::message)};
};

template <> struct Fields<ScreenshotBatchFetchResult> {
    using R = ScreenshotBatchFetchResult;
    // `items` leads three levels down: the list, its batch items, and the fetch result inside a
    // found one.
    static constexpr auto list =
        std::tuple{field("items", &R::items), field("requestedCount", &R::requestedCount),
                   field("returnedCount", &R::returnedCount), field("notFoundCount", &R::notFoundCount)};
};

template <> struct Fields<ScreenshotOpenResult> {
    using R = ScreenshotOpenResult;
    static constexpr auto list =
        std::tuple{field("success", &R::success), field("assetId", &R::assetId), field("message", &R::message)};
};

template <> struct Fields<ScreenshotsByDateResult> {
    using R = ScreenshotsByDateResult;
    // The rows of `screenshots` are the same record the search tools answer with, so a change to
    // that record's table changes this tool's output as well.
    static constexpr auto list = std::tuple{field("screenshots", &R::screenshots), field("totalCount", &R::totalCount),
                                            field("dateRange", &R::dateRange), field("query", &R::query)};
};

template <> struct Fields<ScreenshotCountResult> {
    using R = ScreenshotCountResult;
    // An unset folder count and a count of zero differ: with `totalCount` 12, unset gives
    // {"totalCount": 12}, while a set 0 adds "folderScreenshotsCount": 0.
    static constexpr auto list =
        std::tuple{field("totalCount", &R::totalCount), field("folderScreenshotsCount", &R::folderScreenshotsCount)};
};

template <> struct Fields<StatusPhotosLibrary> {
    using R = StatusPhotosLibrary;
    // Written only as the nested `photosLibrary` object of the status result; `loadedRange` is the
    // one key here that can be missing.
    static constexpr auto list = std::tuple{field("enabled", &R::enabled),
                                            field("loadedCount", &R::loadedCount),
                                            field("hasLoadedAllPhotos", &R::hasLoadedAllPhotos),
                                            field("canLoadMorePhotos", &R::canLoadMorePhotos),
                                            field("isInitialLoad", &R::isInitialLoad),
                                            field("loadedDays", &R::loadedDays),
                                            field("loadedRange", &R::loadedRange)};
};

template <> struct Fields<StatusSearch> {
    using R = StatusSearch;
    // The two state texts are described as plain strings, so the schema does not limit them to the
    // values listed at the record.
    static constexpr auto list = std::tuple{field("semanticReady", &R::semanticReady),
                                            field("semanticModelLoaded", &R::semanticModelLoaded),
                                            field("semanticPendingLoad", &R::semanticPendingLoad),
                                            field("semanticRegisteredAssetCount", &R::semanticRegisteredAssetCount),
                                            field("semanticQueryCacheCount", &R::semanticQueryCacheCount),
                                            field("siglip2ModelLoaded", &R::siglip2ModelLoaded),
                                            field("siglip2Unavailable", &R::siglip2Unavailable),
                                            field("siglip2IndexedAssetCount", &R::siglip2IndexedAssetCount),
                                            field("semanticSearchState", &R::semanticSearchState),
                                            field("visualSearchState", &R::visualSearchState)};
};

template <> struct Fields<GlimmerdeckStatusResult> {
    using R = GlimmerdeckStatusResult;
    // `photosLibrary` and `search` are records held by value, so both objects are always present.
    // `failedScreenshots` is a list and stays as an empty array when no file failed; the warnings
    // are optionals and vanish when unset.
    static constexpr auto list = std::tuple{field("totalLoadedCount", &R::totalLoadedCount),
                                            field("processedLoadedCount", &R::processedLoadedCount),
                                            field("notFullyIndexedCount", &R::notFullyIndexedCount),
                                            field("photosLibrary", &R::photosLibrary),
                                            field("search", &R::search),
                                            field("searchCoverageWarning", &R::searchCoverageWarning),
                                            field("photoCoverageWarning", &R::photoCoverageWarning),
                                            field("searchReadinessWarning", &R::searchReadinessWarning),
                                            field("failedLoadedCount", &R::failedLoadedCount),
                                            field("failedScreenshots", &R::failedScreenshots),
                                            field("indexingWarning", &R::indexingWarning),
                                            field("indexRebuild", &R::indexRebuild),
                                            field("updatedAt", &R::updatedAt)};
};

template <> struct Fields<ScreenshotReference> {
    using R = ScreenshotReference;
    // Shared by the related and context window results, for their single screenshots and their
    // lists alike, so one edit here reaches both tools.
    static constexpr auto list = std::tuple{field("assetId", &R::assetId),       field("filename", &R::filename),
                                            field("sourceKind", &R::sourceKind), field("createdAt", &R::createdAt),
                                            field("appName", &R::appName),       field("sourceURL", &R::sourceURL),
                                            field("summary", &R::summary),       field("ocrPreview", &R::ocrPreview)};
};

template <> struct Fields<RelatedScreenshotsResult> {
    using R = RelatedScreenshotsResult;
    // `source` is encoded as one object and `related` as an array of objects of the same shape.
    static constexpr auto list =
        std::tuple{field("source", &R::source), field("related", &R::related), field("totalFound", &R::totalFound),
                   field("mode", &R::mode), field("suggestion", &R::suggestion)};
};

template <> struct Fields<ScreenshotContextWindowResult> {
    using R = ScreenshotContextWindowResult;
    // Both lists are always written: a target with nothing before it gives "before": [].
    static constexpr auto list =
        std::tuple{field("target", &R::target), field("before", &R::before), field("after", &R::after),
                   field("totalFound", &R::totalFound), field("suggestion", &R::suggestion)};
};

template <> struct Fields<CopyTextResult> {
    using R = CopyTextResult;
    static constexpr auto list = std::tuple{field("success", &R::success), field("assetId", &R::assetId),
                                            field("message", &R::message), field("textLength", &R::textLength)};
};

template <> struct Fields<ContextItem> {
    using R = ContextItem;
    // `timestamp` is this record's key for a time; the search and reference records use
    // `createdAt`.
    static constexpr auto list = std::tuple{field("assetId", &R::assetId),
                                            field("summary", &R::summary),
                                            field("appName", &R::appName),
                                            field("sourceURL", &R::sourceURL),
                                            field("timestamp", &R::timestamp),
                                            field("ocrPreview", &R::ocrPreview),
                                            field("relevanceHint", &R::relevanceHint)};
};

template <> struct Fields<ContextualRelevanceResult> {
    using R = ContextualRelevanceResult;
    static constexpr auto list =
        std::tuple{field("topic", &R::topic), field("matchingScreenshots", &R::matchingScreenshots),
                   field("totalFound", &R::totalFound), field("suggestion", &R::suggestion)};
};

// True for a type that has a table: `Fields` has no general definition, so naming `list` for any
// other type fails and the concept is false. A table must be declared before its type is first
// checked, so keep the tables above this point.
template <typename T>
concept Record = requires {
    Fields<T>::list;
};

// How one field value is written and described.
template <typename T> struct Value;

// JSON text is UTF-8, which is what `toStdString` produces from the UTF-16 of a `QString`.
template <> struct Value<QString> {
    static JsonValue encode(const QString& text) { return text.toStdString(); }
    static JsonSchemaPointer schema() { return JsonSchema::make(JsonSchema::String{}); }
};

template <> struct Value<bool> {
    static JsonValue encode(bool flag) { return flag; }
    static JsonSchemaPointer schema() { return JsonSchema::make(JsonSchema::Boolean{}); }
};

// Limited to exactly these two types, so `bool` and `double` keep their own specializations.
// Another integer type in a record fails to compile until it is added here.
template <typename T>
requires std::is_same_v<T, int> || std::is_same_v<T, qint64>
struct Value<T> {
    // Widening both to one signed 64-bit type gives every integer the same JSON form, whatever the
    // member's width.
    static JsonValue encode(T integer) { return std::int64_t(integer); }
    static JsonSchemaPointer schema() { return JsonSchema::make(JsonSchema::Integer{}); }
};

template <> struct Value<double> {
    static JsonValue encode(double number) {
        // JSON has no form for NaN or infinity. The exception leaves `toolResultJson` altogether,
        // so one such score in a list of results fails the whole answer and no partial JSON is
        // returned.
        if (!std::isfinite(number)) throw mcp::JsonEncodingError(mcp::JsonEncodingError::Reason::nonFiniteNumber);
        return number;
    }
    static JsonSchemaPointer schema() { return JsonSchema::make(JsonSchema::Number{}); }
};

template <> struct Value<ScreenshotBatchFetchStatus> {
    static JsonValue encode(ScreenshotBatchFetchStatus status) { return rawValue(status).toStdString(); }
    static JsonSchemaPointer schema() {
        JsonSchema::String schema;
        // These texts must stay equal to those `rawValue` returns, since nothing ties them
        // together: a new or renamed status has to be changed in both places, or the output breaks
        // its own schema.
        schema.enumValues = std::vector<JsonValue>{"success", "not_found"};
        return JsonSchema::make(std::move(schema));
    }
};

// Also serves `QStringList`, which in Qt 6 is an alias of `QList<QString>`.
template <typename Element> struct Value<QList<Element>> {
    static JsonValue encode(const QList<Element>& list) {
        // Starts as an array rather than a null value, so an empty list is written as [].
        JsonValue array = JsonValue::array();
        array.get_ref<mcp::JsonArray&>().reserve(std::size_t(list.size()));
        for (const Element& element : list) array.push_back(Value<Element>::encode(element));
        return array;
    }
    static JsonSchemaPointer schema() {
        JsonSchema::Array schema;
        // Comes from the element type alone, so the schema describes the elements even if a list
        // is empty.
        schema.items = Value<Element>::schema();
        return JsonSchema::make(std::move(schema));
    }
};

template <Record R> JsonSchemaPointer buildSchema();

// Chosen for any type with a table, which is how records nest: a member that is itself a record,
// or a list of records, ends up here again.
template <Record R> struct Value<R> {
    static JsonValue encode(const R& record) {
        JsonValue object = JsonValue::object();
        // Unpacks the table into a fold over the comma operator, which runs left to right, so the
        // fields are written in table order. Overload resolution on the member's type picks the
        // `write` that fits.
        std::apply([&](const auto&... fields) { (write(object, fields.name, record.*(fields.member)), ...); },
                   Fields<R>::list);
        return object;
    }
    // Goes through `toolOutputSchema` instead of `buildSchema`, so a nested record reuses the one
    // shared schema and is not built again for each record that holds it.
    static JsonSchemaPointer schema() { return toolOutputSchema<R>(); }

private:
    template <typename T> static void write(JsonValue& object, const char* name, const T& value) {
        object.emplace(name, Value<T>::encode(value));
    }
    // Overload resolution prefers this more specialized form for optionals. An empty one adds no
    // key at all, which matches `buildSchema` leaving such fields out of "required".
    template <typename T> static void write(JsonValue& object, const char* name, const std::optional<T>& value) {
        if (value) object.emplace(name, Value<T>::encode(*value));
    }
};

// Separates a member's value type from whether it may be absent: `std::optional<QString>` gives
// `QString` and true, plain `QString` gives `QString` and false.
template <typename T> struct Optionality {
    using Base = T;
    static constexpr bool optional = false;
};
template <typename T> struct Optionality<std::optional<T>> {
    using Base = T;
    static constexpr bool optional = true;
};

// Walks the same table as the encoder. For the count result this yields two integer properties and
// "required" with `totalCount` alone.
template <Record R> JsonSchemaPointer buildSchema() {
    JsonSchema::Object object;
    std::apply(
        [&](const auto&... fields) {
            // A generic lambda, since each row passes a member pointer of another type; the
            // pointer is used only to find the field's type, and no record is created.
            const auto add = [&](const char* name, auto member) {
                using FieldType = std::remove_cvref_t<decltype(std::declval<R>().*member)>;
                object.properties.emplace_back(name, Value<typename Optionality<FieldType>::Base>::schema());
                // Must follow the same rule as `write`: requiring a field that the encoder may
                // leave out would make valid answers fail their schema.
                if (!Optionality<FieldType>::optional) object.required.emplace_back(name);
            };
            (add(fields.name, fields.member), ...);
        },
        Fields<R>::list);
    return JsonSchema::make(std::move(object));
}

} // namespace

// Picks the encoder by the static type of the result; a list gives a bare array, a record an
// object.
template <typename Result> JsonValue toolResultJson(const Result& result) { return Value<Result>::encode(result); }

// The parameter hides the concept of the same name here; `buildSchema` still checks that the type
// has a table.
template <typename Record> const JsonSchemaPointer& toolOutputSchema() {
    // The language makes this initialisation run once even when threads race for it, and repeats
    // it on the next call if it throws. Nested records initialise their own statics meanwhile, so
    // no record may contain itself, even through a list: re-entering a running initialisation is
    // undefined behaviour.
    static const JsonSchemaPointer schema = buildSchema<Record>();
    return schema;
}

// Built by hand because the envelope has no record or table. `toolResultJson` of the list gives
// only the array, so the "results" object around it must be added separately under this same key.
const JsonSchemaPointer& searchEnvelopeSchema() {
    // The lambda is called at once, so the schema can be put together in steps and still be a
    // constant static.
    static const JsonSchemaPointer schema = [] {
        JsonSchema::Object envelope;
        envelope.properties.emplace_back("results", Value<QList<ScreenshotServiceSearchResult>>::schema());
        envelope.required.emplace_back("results");
        return JsonSchema::make(std::move(envelope));
    }();
    return schema;
}

// Emits both functions for one record. It has to come after their definitions; a record left out
// still compiles where it is used but fails to link there.
#define GLIMMERDECK_TOOL_RECORD(R)                                                                                     \
    template JsonValue toolResultJson<R>(const R&);                                                                    \
    template const JsonSchemaPointer& toolOutputSchema<R>();

// Nested records are listed beside the top-level results, so each can also be encoded or described
// alone. The list of search results further down gets only the encoder, as its tools use
// `searchEnvelopeSchema`.
GLIMMERDECK_TOOL_RECORD(ScreenshotServiceSearchResult)
GLIMMERDECK_TOOL_RECORD(EnhancedScreenshotFetchResult)
GLIMMERDECK_TOOL_RECORD(ScreenshotBatchFetchItem)
GLIMMERDECK_TOOL_RECORD(ScreenshotBatchFetchResult)
GLIMMERDECK_TOOL_RECORD(ScreenshotOpenResult)
GLIMMERDECK_TOOL_RECORD(ScreenshotsByDateResult)
GLIMMERDECK_TOOL_RECORD(ScreenshotCountResult)
GLIMMERDECK_TOOL_RECORD(StatusPhotosLibrary)
GLIMMERDECK_TOOL_RECORD(StatusSearch)
GLIMMERDECK_TOOL_RECORD(GlimmerdeckStatusResult)
GLIMMERDECK_TOOL_RECORD(ScreenshotReference)
GLIMMERDECK_TOOL_RECORD(RelatedScreenshotsResult)
GLIMMERDECK_TOOL_RECORD(ScreenshotContextWindowResult)
GLIMMERDECK_TOOL_RECORD(CopyTextResult)
GLIMMERDECK_TOOL_RECORD(ContextItem)
GLIMMERDECK_TOOL_RECORD(ContextualRelevanceResult)
#undef GLIMMERDECK_TOOL_RECORD

template JsonValue toolResultJson<QList<ScreenshotServiceSearchResult>>(const QList<ScreenshotServiceSearchResult>&);

} // namespace glimmerdeck::assistant
