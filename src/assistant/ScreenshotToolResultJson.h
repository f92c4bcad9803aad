#pragma once

#include "assistant/ScreenshotToolHandlerRecords.h"
#include "assistant/ScreenshotToolRecords.h"
#include "engines/mcp/JsonSchema.h"
#include "engines/mcp/JsonValue.h"

#include <QList>

namespace glimmerdeck::assistant {

// The JSON form of the tool result records and their output schemas, both from one list of fields
// per record. Defined for every record the tools answer with, and for the list of search results of
// the two search tools.
//
// A record becomes an object keyed by its field names; an optional field without a value is left
// out (never null), every other field is always written, empty texts and lists included. The status
// of a batch item is its raw text. Throws mcp::JsonEncodingError for a number that is not finite.
template <typename Result> mcp::JsonValue toolResultJson(const Result& result);

// The record's schema: an object with one property per field in field order, the always-written
// fields required, no other members allowed (at every level). Built once, on first use from any
// thread, and shared: a nested record's schema is the same value as its own.
template <typename Record> const mcp::JsonSchemaPointer& toolOutputSchema();

// The output schema of the two search tools: {"results": [search result, …]}, "results" required.
const mcp::JsonSchemaPointer& searchEnvelopeSchema();

} // namespace glimmerdeck::assistant
