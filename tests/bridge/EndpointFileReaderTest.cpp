/*
 * Checks which endpoint files the reader accepts and how often it reports a record it cannot
 * decode. The table test publishes a record under a home of its own, alters the folder or file,
 * reads twice through one reader and compares the outcome with the row. The reader's messages go
 * into a pipe that the test drains afterwards, so their number can be counted by line feeds. A
 * further test feeds a series of bad records to one reader to pin down when a message is repeated.
 */
#include "BridgeEndpointFolder.h"

#include "bridge/EndpointFileReader.h"
#include "engines/mcp/MCPEndpointLocation.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace glimmerdeck::bridge {
namespace {

using namespace std::chrono_literals;

const std::string kValid = R"({"host":"127.0.0.1","port":54321,"serviceName":"Glimmerdeck"})";

// The arguments are raw JSON text, so strings must bring their own quotes: "\"localhost\"" and
// "80" give "host":"localhost","port":80.
std::string recordWith(const std::string& host, const std::string& port, const std::string& serviceName) {
    return "{\"host\":" + host + ",\"port\":" + port + ",\"serviceName\":" + serviceName + "}";
}

// The defaults describe a row that expects no message and runs as any user, so most rows stop
// after the port.
struct AcceptanceCase {
    const char* name;
    std::string record;
    // Changes the published folder and file before the read (folder, file).
    std::function<void(const std::string&, const std::string&)> damage;
    std::optional<std::uint16_t> port; // none: no endpoint
    // Counted over both reads together. A record that is refused without being undecodable, such
    // as one with port 0, expects none.
    int decodeLines = 0;
    bool needsRoot = false;
};

void noDamage(const std::string&, const std::string&) {}

class EndpointAcceptanceTable : public glimmerdeck::test::TempRootTest, public ::testing::WithParamInterface<AcceptanceCase> {};

TEST_P(EndpointAcceptanceTable, TrustsOnlyAPrivateWellFormedFile) {
    const AcceptanceCase& testCase = GetParam();
    if (testCase.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to uid 65534";
    // The row's name becomes part of the folder and also of the test's name, so it has to be
    // unique and made of letters, digits or underscores.
    const std::string home = path("home-" + QString::fromLatin1(testCase.name)).toStdString();
    test::publishEndpoint(home, testCase.record);
    const auto location = mcp::MCPEndpointLocation::underHome(home);
    // Runs after publishing, as the damage works on the existing folder and file, and before the
    // reader looks at them.
    testCase.damage(location.folder(), location.file());

    int errors[2];
    // The write end stays open while the test reads, so an empty pipe would block forever without
    // O_NONBLOCK. Many rows expect exactly that empty pipe.
    ASSERT_EQ(::pipe2(errors, O_NONBLOCK | O_CLOEXEC), 0);
    EndpointFileReader reader(location, errors[1]);
    const auto first = reader.loadCachedMCPEndpoint();
    const auto second = reader.loadCachedMCPEndpoint(); // the same bad record is reported once
    std::string reported(8192, '\0');
    const ssize_t count = ::read(errors[0], reported.data(), reported.size());
    // An empty pipe makes read return -1, which counts here as no text.
    reported.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    ::close(errors[0]);
    ::close(errors[1]);

    // Fatal, because the lines below dereference the result when a port is expected.
    ASSERT_EQ(first.has_value(), testCase.port.has_value()) << reported;
    if (testCase.port) {
        // INADDR_LOOPBACK is in host byte order, so the reader's address must be too.
        EXPECT_EQ(first->address, INADDR_LOOPBACK);
        EXPECT_EQ(first->port, *testCase.port);
    }
    EXPECT_EQ(second.has_value(), first.has_value());
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), testCase.decodeLines) << reported;
    if (testCase.decodeLines > 0) {
        EXPECT_TRUE(reported.starts_with("GlimmerdeckMCPTool: failed to decode cached MCP endpoint record (type=DecodingError, code="))
            << reported;
    }
}

void chmodTo(const std::string& target, mode_t mode) { ASSERT_EQ(::chmod(target.c_str(), mode), 0); }

// The valid original stays intact behind the link, so only the link itself can be the cause of a
// refusal.
void replaceWithSymlinkToCopy(const std::string& target) {
    const std::string real = target + ".real";
    std::filesystem::rename(target, real);
    std::filesystem::create_symlink(real, target);
}

// Each row differs from an acceptable file in one respect. The size rows pad the valid record with
// trailing spaces, which JSON allows, so 4096 bytes pass and 4097 fail on length alone. Port 65536
// does not fit 16 bits and counts as a decoding error with one message, while port 0 is refused
// silently.
INSTANTIATE_TEST_SUITE_P(
    Files, EndpointAcceptanceTable,
    ::testing::Values(
        AcceptanceCase{"Valid", kValid, noDamage, 54321},
        AcceptanceCase{"FolderIsASymlink", kValid, [](const std::string& folder, const std::string&) { replaceWithSymlinkToCopy(folder); },
                       std::nullopt},
        AcceptanceCase{"FileIsASymlink", kValid, [](const std::string&, const std::string& file) { replaceWithSymlinkToCopy(file); },
                       std::nullopt},
        AcceptanceCase{"FolderGroupWritable", kValid, [](const std::string& folder, const std::string&) { chmodTo(folder, 0720); },
                       std::nullopt},
        AcceptanceCase{"FolderOtherWritable", kValid, [](const std::string& folder, const std::string&) { chmodTo(folder, 0702); },
                       std::nullopt},
        AcceptanceCase{"FolderReadableByOthersIsFine", kValid,
                       [](const std::string& folder, const std::string&) { chmodTo(folder, 0755); }, 54321},
        AcceptanceCase{"FileGroupWritable", kValid, [](const std::string&, const std::string& file) { chmodTo(file, 0620); },
                       std::nullopt},
        AcceptanceCase{"FileOtherWritable", kValid, [](const std::string&, const std::string& file) { chmodTo(file, 0602); },
                       std::nullopt},
        AcceptanceCase{"FileOfAnotherOwner", kValid,
                       [](const std::string&, const std::string& file) { ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0); },
                       std::nullopt, 0, true},
        AcceptanceCase{"FolderOfAnotherOwner", kValid,
                       [](const std::string& folder, const std::string&) { ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0); },
                       std::nullopt, 0, true},
        AcceptanceCase{"Exactly4096Bytes", kValid + std::string(4096 - kValid.size(), ' '), noDamage, 54321},
        AcceptanceCase{"Over4096Bytes", kValid + std::string(4097 - kValid.size(), ' '), noDamage, std::nullopt},
        AcceptanceCase{"Fifo", kValid,
                       [](const std::string&, const std::string& file) {
                           // mkfifo fails on an existing path, so the file goes first. Opening a
                           // FIFO for reading normally waits for a writer, so a reader that opened
                           // it plainly would hang here.
                           std::filesystem::remove(file);
                           ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                       },
                       std::nullopt},
        AcceptanceCase{"Missing", kValid, [](const std::string&, const std::string& file) { std::filesystem::remove(file); },
                       std::nullopt},
        AcceptanceCase{"HostWithWhiteSpace", recordWith("\" 127.0.0.1\\n\"", "80", "\"Glimmerdeck\""), noDamage, 80},
        AcceptanceCase{"HostLocalhost", recordWith("\"localhost\"", "80", "\"Glimmerdeck\""), noDamage, std::nullopt},
        AcceptanceCase{"ServiceNameInLowerCase", recordWith("\"127.0.0.1\"", "80", "\"glimmerdeck\""), noDamage, 80},
        AcceptanceCase{"ServiceNameLonger", recordWith("\"127.0.0.1\"", "80", "\"GlimmerdeckX\""), noDamage, std::nullopt},
        AcceptanceCase{"PortZero", recordWith("\"127.0.0.1\"", "0", "\"Glimmerdeck\""), noDamage, std::nullopt},
        AcceptanceCase{"Port65535", recordWith("\"127.0.0.1\"", "65535", "\"Glimmerdeck\""), noDamage, 65535},
        AcceptanceCase{"Port65536", recordWith("\"127.0.0.1\"", "65536", "\"Glimmerdeck\""), noDamage, std::nullopt, 1},
        AcceptanceCase{"BadJson", "{\"host\":", noDamage, std::nullopt, 1},
        AcceptanceCase{"NoPort", R"({"host":"127.0.0.1","serviceName":"Glimmerdeck"})", noDamage, std::nullopt, 1}),
    [](const auto& info) { return std::string(info.param.name); });

class EndpointFileReaderTest : public glimmerdeck::test::TempRootTest {};

TEST_F(EndpointFileReaderTest, ReportsAnotherBadRecordAgainButNotTheSameOne) {
    const std::string home = path("home").toStdString();
    int errors[2];
    ASSERT_EQ(::pipe2(errors, O_NONBLOCK | O_CLOEXEC), 0);
    EndpointFileReader reader(mcp::MCPEndpointLocation::underHome(home), errors[1]);
    // Messages are due for the first, third and fourth record, which makes 3. A reader that
    // remembered every bad record would give 2, and one that remembered none would give 5.
    for (const char* record : {"[", "[", "{", "[", "["}) {
        test::publishEndpoint(home, record);
        EXPECT_FALSE(reader.loadCachedMCPEndpoint());
    }
    std::string reported(8192, '\0');
    // The lower bound of 0 keeps a failed read's -1 from turning into a huge size.
    reported.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(errors[0], reported.data(), reported.size()))));
    EXPECT_EQ(std::count(reported.begin(), reported.end(), '\n'), 3) << reported;
    ::close(errors[0]);
    ::close(errors[1]);
}

TEST_F(EndpointFileReaderTest, WithoutAHomeThereIsNoEndpoint) {
    // With no location there is nothing to look up, and the read must still return normally with
    // no endpoint.
    EXPECT_FALSE(EndpointFileReader(std::nullopt).loadCachedMCPEndpoint());
}

} // namespace
} // namespace glimmerdeck::bridge
