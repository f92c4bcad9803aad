#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace glimmerdeck::mcp {

// One end of an IPv4 TCP connection; address and port in host byte order.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// Finds which user owns the socket at the far end of a TCP connection on this machine, so that each
// side of the loopback connection between the bridge and the server can refuse a peer run by another
// user. The lookup asks the kernel's socket diagnostics (NETLINK_SOCK_DIAG, inet_diag) for the socket
// whose own end is `remote` and whose peer is `local`, and falls back to /proc/net/tcp and tcp6 when
// netlink does not answer. Sockets of IPv6 family holding IPv4-mapped addresses are found too.
// An accepted socket belongs to whoever owns its listener. None when no such socket is found: callers
// treat that as a stranger.
class PeerOwnerLookup {
public:
    // `local` and `remote` as the caller's own socket sees them (getsockname, getpeername).
    static std::optional<uid_t> ownerOfPeer(Ipv4Endpoint local, Ipv4Endpoint remote);

    // The two ways, for the tests.
    static std::optional<uid_t> bySocketDiagnostics(Ipv4Endpoint local, Ipv4Endpoint remote);
    static std::optional<uid_t> byProcNetTcp(Ipv4Endpoint local, Ipv4Endpoint remote,
                                             const std::string& procNetFolder = "/proc/net");
};

} // namespace glimmerdeck::mcp
