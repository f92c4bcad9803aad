#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glimmerdeck::mcp {

// Where the server publishes its loopback port and the bridge looks for it: the folder
// "<home>/.local/share/Glimmerdeck" and the file "mcp-endpoint.json" in it. Both programs take the home
// folder from the password database for the effective user, never from the environment, so a client
// that starts the bridge with another HOME cannot point it at a file of its choosing. Tests construct a
// location under a temporary folder instead.
class MCPEndpointLocation {
public:
    static constexpr std::string_view folderUnderHome = ".local/share/Glimmerdeck";
    static constexpr std::string_view fileName = "mcp-endpoint.json";

    explicit MCPEndpointLocation(std::string folder) : m_folder(std::move(folder)) {}

    // The location under `home`, which must be an absolute path.
    static MCPEndpointLocation underHome(std::string_view home);

    // The location under the effective user's home folder from the password database; none when the
    // user has no entry or its home folder is not an absolute path.
    static std::optional<MCPEndpointLocation> forEffectiveUser();

    const std::string& folder() const noexcept { return m_folder; }
    std::string file() const { return m_folder + "/" + std::string(fileName); }

private:
    std::string m_folder;
};

} // namespace glimmerdeck::mcp
