/*
 * Formats an endpoint for logs; the address is held in host byte order, so htonl must precede
 * inet_ntop.
 */
#include "bridge/EndpointText.h"

#include <arpa/inet.h>

namespace glimmerdeck::bridge {

std::string endpointText(mcp::Ipv4Endpoint endpoint) {
    in_addr address{htonl(endpoint.address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(endpoint.port);
}

} // namespace glimmerdeck::bridge
