/*
 * Publishes an endpoint record by writing a temporary file and renaming it over the real one, so a
 * bridge that is already looking sees either no new file or a whole one.
 */
#include "BridgeEndpointFolder.h"

#include "engines/mcp/CachedMCPEndpointRecord.h"
#include "engines/mcp/MCPEndpointLocation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace glimmerdeck::bridge::test {

void publishEndpoint(const std::string& home, const std::string& record) {
    const auto location = mcp::MCPEndpointLocation::underHome(home);
    std::filesystem::create_directories(location.folder());
    // Set explicitly, because the umask affects the mode of a newly created folder and an existing
    // folder keeps its own.
    ASSERT_EQ(::chmod(location.folder().c_str(), 0700), 0);
    const std::string temporary = location.folder() + "/.endpoint.tmp";
    const int file = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    ::close(file);
    ASSERT_EQ(::rename(temporary.c_str(), location.file().c_str()), 0);
}

void publishEndpointPort(const std::string& home, std::uint16_t port) {
    publishEndpoint(home, mcp::CachedMCPEndpointRecord::forServerPort(port).encode());
}

} // namespace glimmerdeck::bridge::test
