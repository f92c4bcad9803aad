/*
 * Finds the user id that owns the far end of a TCP connection between two sockets of this machine.
 * It asks the kernel over netlink first and reads the /proc/net tables when that gives no answer,
 * trying IPv4 before IPv6 each way. Both ways look for the peer's own socket, so local and remote
 * swap roles in the query. Failures along the way become an empty result, which lets the next
 * source be tried.
 */
#include "engines/mcp/PeerOwnerLookup.h"

#include "core/FileDescriptor.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace glimmerdeck::mcp {

namespace {

// The address words of an inet_diag socket id (network byte order) for an IPv4 address in `family`.
void putAddress(__be32 (&words)[4], std::uint32_t address, int family) {
    std::memset(words, 0, sizeof words);
    if (family == AF_INET) {
        words[0] = htonl(address);
    } else {
        // An IPv6 socket holds an IPv4 peer as ::ffff:a.b.c.d, so the third word is the marker and
        // the fourth the address. Addresses arrive here in host order.
        words[2] = htonl(0xFFFFu);
        words[3] = htonl(address);
    }
}

std::optional<uid_t> askSocketDiagnostics(Ipv4Endpoint local, Ipv4Endpoint remote, int family) {
    FileDescriptor socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (socket.get() < 0) return std::nullopt;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // an exact lookup, not a dump
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<__u8>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    // Sets each state bit, so the request excludes no TCP state.
    message.request.idiag_states = ~0u;
    // The far end's socket: its own end is `remote`, its peer `local`.
    message.request.id.idiag_sport = htons(remote.port);
    message.request.id.idiag_dport = htons(local.port);
    putAddress(message.request.id.idiag_src, remote.address, family);
    putAddress(message.request.id.idiag_dst, local.address, family);
    // The kernel's cookie for the socket is unknown here; this value tells it not to compare
    // cookies.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    // The port id stays 0, which addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    // Aligned because the bytes are read in place as an nlmsghdr.
    alignas(nlmsghdr) std::array<char, 8192> reply{};
    ssize_t received = 0;
    do received = ::recv(socket.get(), reply.data(), reply.size(), 0);
    while (received < 0 && errno == EINTR);
    if (received <= 0) return std::nullopt;

    int remaining = static_cast<int>(received);
    // The first message decides: the loop body returns on each path, so later messages are not
    // read.
    for (auto* header = reinterpret_cast<nlmsghdr*>(reply.data()); NLMSG_OK(header, remaining);
         header = NLMSG_NEXT(header, remaining)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt; // NLMSG_ERROR: no such socket
        // The length must cover the whole inet_diag_msg before the payload is read as one.
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        return static_cast<uid_t>(found->idiag_uid);
    }
    return std::nullopt;
}

// "0100007F:1F90" (tcp) or 32 hex digits and a port (tcp6), each 32-bit word printed as the kernel holds
// it in network order; the IPv4 address of that field, or none for a field of another address.
std::optional<Ipv4Endpoint> parseProcEndpoint(const std::string& field) {
    const std::size_t colon = field.find(':');
    if (colon == std::string::npos || (colon != 8 && colon != 32)) return std::nullopt;
    std::array<std::uint32_t, 4> words{};
    // One word for tcp, four for tcp6. On a little-endian machine "0100007F" parses as 0x0100007F,
    // and ntohl turns it into 0x7F000001, which is 127.0.0.1.
    for (std::size_t index = 0; index < colon / 8; ++index)
        words[index] = ntohl(static_cast<std::uint32_t>(std::stoul(field.substr(index * 8, 8), nullptr, 16)));
    Ipv4Endpoint endpoint;
    // The port is printed as an ordinary number and needs no swap: 1F90 is 8080.
    endpoint.port = static_cast<std::uint16_t>(std::stoul(field.substr(colon + 1), nullptr, 16));
    if (colon == 8) {
        endpoint.address = words[0];
        return endpoint;
    }
    // Only IPv4-mapped addresses can match an Ipv4Endpoint; other IPv6 addresses yield none.
    if (words[0] != 0 || words[1] != 0 || words[2] != 0xFFFFu) return std::nullopt;
    endpoint.address = words[3];
    return endpoint;
}

bool sameEndpoint(const std::optional<Ipv4Endpoint>& left, Ipv4Endpoint right) {
    return left && left->address == right.address && left->port == right.port;
}

// A row describes a socket from its owner's side, so its own address must equal remote and its
// peer local. A file that cannot be opened yields no rows and thus no owner.
std::optional<uid_t> searchProcTable(const std::string& path, Ipv4Endpoint local, Ipv4Endpoint remote) {
    std::ifstream table(path);
    std::string line;
    std::getline(table, line); // the column titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        // The uid is the eighth column. The two queue sizes are joined by a colon, as are the
        // timer fields, so each pair reads as one word.
        std::string slot, own, peer, state, queues, timer, retransmits, uid;
        if (!(fields >> slot >> own >> peer >> state >> queues >> timer >> retransmits >> uid)) continue;
        // std::stoul throws on text that is not a number or is out of range; such a row is skipped
        // and the search goes on.
        try {
            if (sameEndpoint(parseProcEndpoint(own), remote) && sameEndpoint(parseProcEndpoint(peer), local))
                return static_cast<uid_t>(std::stoul(uid));
        } catch (const std::exception&) {
            continue; // a line this reader does not understand
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<uid_t> PeerOwnerLookup::ownerOfPeer(Ipv4Endpoint local, Ipv4Endpoint remote) {
    if (auto owner = bySocketDiagnostics(local, remote)) return owner;
    return byProcNetTcp(local, remote);
}

std::optional<uid_t> PeerOwnerLookup::bySocketDiagnostics(Ipv4Endpoint local, Ipv4Endpoint remote) {
    if (auto owner = askSocketDiagnostics(local, remote, AF_INET)) return owner;
    // A dual-stack IPv6 socket can carry an IPv4 connection, which the AF_INET query does not
    // cover.
    return askSocketDiagnostics(local, remote, AF_INET6);
}

// The folder is a parameter, so the tables can be read from another directory; both file names are
// appended to it.
std::optional<uid_t> PeerOwnerLookup::byProcNetTcp(Ipv4Endpoint local, Ipv4Endpoint remote,
                                                   const std::string& procNetFolder) {
    if (auto owner = searchProcTable(procNetFolder + "/tcp", local, remote)) return owner;
    return searchProcTable(procNetFolder + "/tcp6", local, remote);
}

} // namespace glimmerdeck::mcp
