/*
 * Builds the JSON of a tool call's result, with each content item turned into a text or image
 * object in its given order.
 */
#include "engines/mcp/ToolCallResult.h"

#include "engines/mcp/Base64.h"

namespace glimmerdeck::mcp {

namespace {

JsonValue contentJson(const ToolContent& item) {
    if (const auto* text = std::get_if<TextContent>(&item)) return JsonValue{{"type", "text"}, {"text", text->text}};
    // An item that is not text must hold an image here; std::get would throw for another
    // alternative.
    const auto& image = std::get<ImageContent>(item);
    return JsonValue{{"type", "image"}, {"data", encodeBase64(image.data)}, {"mimeType", image.mimeType}};
}

} // namespace

JsonValue ToolCallResult::toJson() const {
    JsonValue items = JsonValue::array();
    for (const ToolContent& item : content) items.push_back(contentJson(item));
    JsonValue json{{"content", std::move(items)}, {"isError", isError}};
    if (structuredContent) json["structuredContent"] = *structuredContent;
    return json;
}

} // namespace glimmerdeck::mcp
