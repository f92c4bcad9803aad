#pragma once

#include "assistant/MCPTool.h"

#include <QString>

namespace glimmerdeck::assistant {

// One entry of the tool registry: the tool, the service it came from and whether it may be listed
// and called.
struct MCPRegisteredTool {
    QString serviceID; // the unqualified type name of the service, the key its availability is switched by
    MCPTool tool;
    bool isEnabled = false;
};

} // namespace glimmerdeck::assistant
