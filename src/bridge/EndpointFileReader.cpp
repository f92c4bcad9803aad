/*
 * Turns the endpoint file into a loopback endpoint, or into nothing when a check fails.
 * loadCachedMCPEndpoint gets the raw bytes from readCachedEndpointFile, which checks the folder,
 * then the opened file, and reads with a size limit; after that it decodes the record and compares
 * its fields. The one state kept between calls is the content last reported as undecodable.
 */
#include "bridge/EndpointFileReader.h"

#include "bridge/BridgeError.h"
#include "bridge/WriteAll.h"
#include "engines/mcp/CachedMCPEndpointRecord.h"
#include "core/FileDescriptor.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace glimmerdeck::bridge {

namespace {

// The effective user id is compared, and one write bit for group or others is enough to refuse.
bool ownedAndPrivate(const struct stat& status) {
    return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view whiteSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(whiteSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

bool equalIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(a) == lower(b);
           });
}

} // namespace

bool EndpointFileReader::isPrivateOwnedDirectory(const std::string& folder) {
    struct stat status {};
    // lstat does not follow a symbolic link, so a link to a directory fails the S_ISDIR test.
    return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && ownedAndPrivate(status);
}

std::optional<std::string> EndpointFileReader::readCachedEndpointFile() const {
    if (!m_location || !isPrivateOwnedDirectory(m_location->folder())) return std::nullopt;
    // O_NONBLOCK: a FIFO put in the file's place must not hang the bridge in open.
    const FileDescriptor file(::open(m_location->file().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return std::nullopt;
    struct stat status {};
    // The checks use the open descriptor, not the path, so they hold for the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || !ownedAndPrivate(status) ||
        status.st_size > maximumFileBytes)
        return std::nullopt;
    // One byte more than allowed tells a file that grew since fstat.
    std::string bytes(static_cast<std::size_t>(maximumFileBytes) + 1, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        filled += static_cast<std::size_t>(count);
    }
    if (filled > static_cast<std::size_t>(maximumFileBytes)) return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

std::optional<mcp::Ipv4Endpoint> EndpointFileReader::loadCachedMCPEndpoint() {
    const std::optional<std::string> bytes = readCachedEndpointFile();
    if (!bytes) return std::nullopt;
    mcp::CachedMCPEndpointRecord record;
    try {
        record = mcp::CachedMCPEndpointRecord::decode(*bytes);
    } catch (const mcp::CachedMCPEndpointRecord::DecodingError& error) {
        // Holding the whole content lets repeated reads of the same broken file stay silent while
        // a changed one is reported.
        if (m_reportedUndecodable != bytes) {
            m_reportedUndecodable = bytes;
            writeAll(m_errorDescriptor,
                     "GlimmerdeckMCPTool: failed to decode cached MCP endpoint record (" + describeBridgeError(error) + ")\n");
        }
        return std::nullopt;
    }
    // A record that decodes clears the memory, so the same broken content is reported again if it
    // comes back later.
    m_reportedUndecodable.reset();
    if (trimmed(record.host) != mcp::CachedMCPEndpointRecord::loopbackHost) return std::nullopt;
    if (!equalIgnoringCase(trimmed(record.serviceName), mcp::CachedMCPEndpointRecord::serverServiceName))
        return std::nullopt;
    if (record.port == 0) return std::nullopt;
    // The address is the constant in host byte order, as endpointText and StdioProxy expect before
    // they call htonl.
    return mcp::Ipv4Endpoint{INADDR_LOOPBACK, record.port};
}

} // namespace glimmerdeck::bridge
