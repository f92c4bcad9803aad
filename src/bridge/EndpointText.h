#pragma once

#include "engines/mcp/PeerOwnerLookup.h"

#include <string>

namespace glimmerdeck::bridge {

// An endpoint as log lines show it: "127.0.0.1:54321".
std::string endpointText(mcp::Ipv4Endpoint endpoint);

} // namespace glimmerdeck::bridge
