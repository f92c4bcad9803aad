#pragma once

#include "engines/mcp/JsonValue.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace glimmerdeck::assistant {

// The "arguments" object of a tool call, by argument name (exact, case-sensitive). A name the map
// lacks is absent; a name mapped to null is present with a value of no expected kind.
using MCPToolArguments = mcp::JsonObject;

// How handlers read their arguments. The schema check has run before, but it converts nothing and
// fills in no default, so these check kinds again and apply defaults; none clamps a value. Every one
// throws MCPToolArgumentDecodingError: `missingRequiredValue` for an absent required argument,
// `invalidValueType` for a present one of another kind (null included).

// The text exactly as sent, untrimmed.
QString requiredStringArgument(const std::string& name, const MCPToolArguments& arguments);
// Nothing when absent.
std::optional<QString> optionalStringArgument(const std::string& name, const MCPToolArguments& arguments);
// The texts in array order; the empty list when absent. Every element must be a text.
QStringList stringListArgument(const std::string& name, const MCPToolArguments& arguments);
QStringList requiredStringListArgument(const std::string& name, const MCPToolArguments& arguments);

// Limits and counts: the integer as sent, or `defaultValue` when absent. An integer that does not fit
// an int cannot be passed on unchanged and counts as another kind.
int integerArgument(const std::string& name, const MCPToolArguments& arguments, int defaultValue);
// Flags: false when absent.
bool booleanArgument(const std::string& name, const MCPToolArguments& arguments);
// Mode texts: the text as sent, or `defaultMode` when absent.
QString modeArgument(const std::string& name, const MCPToolArguments& arguments, const QString& defaultMode);

} // namespace glimmerdeck::assistant
