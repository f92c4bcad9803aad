/*
 * Covers where the endpoint file lives and what its bytes look like. The location tests derive
 * folder and file from a home directory, either given or looked up for the effective user. The
 * record tests encode one port to exact bytes, decode a loosely formatted record, and check that
 * malformed ones are refused with the right kind of error.
 */
#include "engines/mcp/CachedMCPEndpointRecord.h"
#include "engines/mcp/MCPEndpointLocation.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace glimmerdeck::mcp {
namespace {

TEST(MCPEndpointLocationTest, PlacesTheFileUnderTheGivenHome) {
    // A trailing slash must not be doubled, and the root directory must not produce a leading
    // double slash.
    const struct {
        const char* home;
        const char* folder;
    } cases[] = {
        {"/tmp/home", "/tmp/home/.local/share/Glimmerdeck"},
        {"/tmp/home/", "/tmp/home/.local/share/Glimmerdeck"},
        {"/", "/.local/share/Glimmerdeck"},
    };
    for (const auto& testCase : cases) {
        const auto location = MCPEndpointLocation::underHome(testCase.home);
        EXPECT_EQ(location.folder(), testCase.folder) << testCase.home;
        EXPECT_EQ(location.file(), std::string(testCase.folder) + "/mcp-endpoint.json") << testCase.home;
    }
}

TEST(MCPEndpointLocationTest, TakesTheHomeFromThePasswordDatabaseNotTheEnvironment) {
    const passwd* entry = getpwuid(geteuid());
    ASSERT_NE(entry, nullptr);
    const char* savedHome = std::getenv("HOME");
    // Copied before the variable is changed, because the pointer from getenv may no longer be
    // valid after setenv.
    const std::string saved = savedHome ? savedHome : "";
    ::setenv("HOME", "/nonexistent/elsewhere", 1);
    const auto location = MCPEndpointLocation::forEffectiveUser();
    // Restored before the first assertion that can leave the test, so a failure does not leak the
    // false home into later tests. A variable that was unset before is unset again.
    if (savedHome) ::setenv("HOME", saved.c_str(), 1); else ::unsetenv("HOME");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->folder(), MCPEndpointLocation::underHome(entry->pw_dir).folder());
}

TEST(CachedMCPEndpointRecordTest, EncodesTheServerRecordExactly) {
    const std::string bytes = CachedMCPEndpointRecord::forServerPort(54321).encode();
    EXPECT_EQ(bytes, R"({"host":"127.0.0.1","port":54321,"serviceName":"Glimmerdeck"})");
    // The count follows from the text above: 61 bytes, with no line feed at the end.
    EXPECT_EQ(bytes.size(), 61u);
}

TEST(CachedMCPEndpointRecordTest, DecodesInAnyMemberOrderAndIgnoresOtherMembers) {
    const auto record =
        CachedMCPEndpointRecord::decode(R"( {"serviceName":"glimmerdeck","extra":[1],"port":65535,"host":" 127.0.0.1\n"} )");
    // Decoding keeps the host exactly as written, with its surrounding space and line feed, and
    // keeps the lower-case service name. Any trimming or case folding is left to the caller.
    EXPECT_EQ(record.host, " 127.0.0.1\n");
    EXPECT_EQ(record.port, 65535);
    EXPECT_EQ(record.serviceName, "glimmerdeck");
}

TEST(CachedMCPEndpointRecordTest, RefusesWhatIsNoRecord) {
    using Kind = CachedMCPEndpointRecord::DecodingError::Kind;
    // A missing member and a null one are told apart. For the port, the wrong sort of value,
    // including 80.5, is a type mismatch, while an integer outside 0 to 65535 counts as corrupted
    // data.
    const struct {
        const char* bytes;
        Kind kind;
    } cases[] = {
        {"not json", Kind::dataCorrupted},
        {"[1]", Kind::typeMismatch},
        {R"({"host":"127.0.0.1","serviceName":"Glimmerdeck"})", Kind::keyNotFound},
        {R"({"host":"127.0.0.1","port":null,"serviceName":"Glimmerdeck"})", Kind::valueNotFound},
        {R"({"host":1,"port":80,"serviceName":"Glimmerdeck"})", Kind::typeMismatch},
        {R"({"host":"127.0.0.1","port":"80","serviceName":"Glimmerdeck"})", Kind::typeMismatch},
        {R"({"host":"127.0.0.1","port":80.5,"serviceName":"Glimmerdeck"})", Kind::typeMismatch},
        {R"({"host":"127.0.0.1","port":65536,"serviceName":"Glimmerdeck"})", Kind::dataCorrupted},
        {R"({"host":"127.0.0.1","port":-1,"serviceName":"Glimmerdeck"})", Kind::dataCorrupted},
        {R"({"host":"127.0.0.1","port":80})", Kind::keyNotFound},
    };
    for (const auto& testCase : cases) {
        // Caught by hand because the kind has to be read from the exception. ADD_FAILURE lets the
        // loop carry on with the remaining rows.
        try {
            CachedMCPEndpointRecord::decode(testCase.bytes);
            ADD_FAILURE() << "decoded " << testCase.bytes;
        } catch (const CachedMCPEndpointRecord::DecodingError& error) {
            EXPECT_EQ(error.kind(), testCase.kind) << testCase.bytes;
        }
    }
}

} // namespace
} // namespace glimmerdeck::mcp
