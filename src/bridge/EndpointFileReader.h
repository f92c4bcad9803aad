#pragma once

#include "engines/mcp/MCPEndpointLocation.h"
#include "engines/mcp/PeerOwnerLookup.h"

#include <optional>
#include <string>

namespace glimmerdeck::bridge {

// Reads the server's endpoint file and trusts it only when nobody but our effective user can have
// written it: its folder is a real directory, the file a regular file (opened without following a
// symbolic link, and without blocking on a FIFO), both ours and writable by neither group nor others,
// the file at most 4,096 bytes; and when it names host 127.0.0.1 (after trimming white space), service
// "Glimmerdeck" (letter case ignored) and a port from 1 to 65535. Only a record that cannot be decoded
// is reported, straight to standard error and once for each distinct content, since the bridge rereads
// the file several times a second while it looks for the server.
class EndpointFileReader {
public:
    static constexpr long maximumFileBytes = 4096;

    EndpointFileReader(std::optional<mcp::MCPEndpointLocation> location, int errorDescriptor = 2)
        : m_location(std::move(location)), m_errorDescriptor(errorDescriptor) {}

    static bool isPrivateOwnedDirectory(const std::string& folder);
    std::optional<std::string> readCachedEndpointFile() const;
    std::optional<mcp::Ipv4Endpoint> loadCachedMCPEndpoint();

private:
    std::optional<mcp::MCPEndpointLocation> m_location;
    int m_errorDescriptor;
    std::optional<std::string> m_reportedUndecodable;
};

} // namespace glimmerdeck::bridge
