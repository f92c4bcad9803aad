#pragma once

#include "engines/mcp/MCPEndpointLocation.h"

#include <cstdint>

namespace glimmerdeck::assistant {

// Publishes the server's loopback port for the bridge: the file "mcp-endpoint.json" in the endpoint
// folder, {"host":"127.0.0.1","port":<port>,"serviceName":"Glimmerdeck"} with no whitespace and no
// newline. The folder must be a real directory of the effective user, mode 0700 after every write; the
// file has mode 0600 and is replaced in one step, so a reader never sees part of it.
//
// Every step works on the folder's descriptor, opened without following a symbolic link, so a folder
// swapped for a link between the check and the write is never written through. Failures throw
// std::system_error in the generic category with the POSIX error number: ENOTDIR for a link or a
// file in the folder's place, EPERM for a folder of another user, EACCES for one still writable by
// group or others.
class MCPEndpointFile {
public:
    explicit MCPEndpointFile(mcp::MCPEndpointLocation location) : m_location(std::move(location)) {}

    const mcp::MCPEndpointLocation& location() const noexcept { return m_location; }

    // Prepares the folder (made with missing parents at 0700, or an existing one of the user set to
    // 0700) and writes the file for `port`.
    void writeEndpointFile(std::uint16_t port) const;
    // Removes the file when the folder passes the strict check; reports nothing.
    void removeEndpointFile() const noexcept;

private:
    mcp::MCPEndpointLocation m_location;
};

} // namespace glimmerdeck::assistant
