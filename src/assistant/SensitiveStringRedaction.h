#pragma once

#include "engines/mcp/JsonValue.h"

namespace glimmerdeck::assistant {

// The value with the secrets and account numbers the privacy filter finds in its strings replaced
// by "[PII_SECRET]" and "[PII_ACCOUNT]", at any depth. Object keys, numbers and every other kind of
// value stay as they are, so the value keeps its shape; so do the "assetId", "filename" and
// "failedScreenshots" members, which name screenshots for the tools and the person. Pure; any thread.
mcp::JsonValue redactSensitiveStrings(mcp::JsonValue value);

} // namespace glimmerdeck::assistant
