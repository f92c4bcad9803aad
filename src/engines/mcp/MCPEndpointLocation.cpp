/*
 * Builds the endpoint folder from a given home path or from the effective user's password entry.
 */
#include "engines/mcp/MCPEndpointLocation.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace glimmerdeck::mcp {

MCPEndpointLocation MCPEndpointLocation::underHome(std::string_view home) {
    std::string folder(home);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // "/home/a//" was trimmed to "/home/a" and gains one slash; "/" already ends in one.
    if (folder != "/") folder += '/';
    folder += folderUnderHome;
    return MCPEndpointLocation(std::move(folder));
}

std::optional<MCPEndpointLocation> MCPEndpointLocation::forEffectiveUser() {
    // getpwuid_r: the server calls this off the main thread too.
    std::vector<char> scratch(16384);
    passwd entry{};
    passwd* found = nullptr;
    int status = 0;
    while ((status = getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found)) == ERANGE &&
           scratch.size() < (1u << 20))
        scratch.resize(scratch.size() * 2);
    // A status of 0 with a null found means there is no such user. The strings point into scratch,
    // so underHome copies the path before it goes.
    if (status != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return std::nullopt;
    return underHome(found->pw_dir);
}

} // namespace glimmerdeck::mcp
