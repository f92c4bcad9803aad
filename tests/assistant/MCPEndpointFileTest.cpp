/*
 * Checks the endpoint record on disk: its exact JSON, its private modes, repeated writes and
 * removals, and the refusal of a folder that is a link, a plain file or another user's. Each call
 * to endpointFile builds a new object, so only the disk carries state from one step to the next. A
 * refused write is seen through its error number, while a refused removal returns quietly and
 * leaves the file alone.
 */
#include "assistant/MCPEndpointFile.h"

#include "support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace glimmerdeck::assistant {
namespace {

using glimmerdeck::mcp::MCPEndpointLocation;

class MCPEndpointFileTest : public glimmerdeck::test::TempRootTest {
protected:
    std::string folder() const { return path(QStringLiteral("home/.local/share/Glimmerdeck")).toStdString(); }
    std::string file() const { return folder() + "/mcp-endpoint.json"; }
    MCPEndpointFile endpointFile() const { return MCPEndpointFile(MCPEndpointLocation(folder())); }

    static mode_t modeOf(const std::string& path) {
        struct stat status {};
        // lstat examines the entry itself, so a link would not pass for the folder or file it
        // points to.
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a
        // comparison with 0700 rules those out too.
        return status.st_mode & 07777;
    }
    static QByteArray contentOf(const std::string& path) {
        QFile content(QString::fromStdString(path));
        if (!content.open(QIODevice::ReadOnly)) return "<missing>";
        return content.readAll();
    }
    // Gives the error number of a failed write, or 0 when it succeeds.
    static int writeError(const MCPEndpointFile& endpoint) {
        try {
            endpoint.writeEndpointFile(54321);
        } catch (const std::system_error& error) {
            return error.code().value();
        }
        return 0;
    }
};

TEST_F(MCPEndpointFileTest, WritesTheExactRecordWithPrivateModesMakingMissingFolders) {
    endpointFile().writeEndpointFile(54321);
    EXPECT_EQ(contentOf(file()), QByteArray(R"({"host":"127.0.0.1","port":54321,"serviceName":"Glimmerdeck"})"));
    // The record is 61 bytes long, so no line end follows it.
    EXPECT_EQ(contentOf(file()).size(), 61);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(MCPEndpointFileTest, ARewriteReplacesThePortAndNarrowsAWideFolder) {
    endpointFile().writeEndpointFile(1);
    ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
    endpointFile().writeEndpointFile(65535);
    EXPECT_EQ(contentOf(file()), QByteArray(R"({"host":"127.0.0.1","port":65535,"serviceName":"Glimmerdeck"})"));
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(MCPEndpointFileTest, RemovingTwiceRemovesOnceAndReportsNothing) {
    endpointFile().writeEndpointFile(54321);
    endpointFile().removeEndpointFile();
    EXPECT_EQ(::access(file().c_str(), F_OK), -1);
    endpointFile().removeEndpointFile();
    EXPECT_EQ(::access(folder().c_str(), F_OK), 0);
}

TEST_F(MCPEndpointFileTest, ALinkInTheFolderPlaceIsNotWrittenThroughAndKeepsItsTargetFile) {
    const std::string real = path(QStringLiteral("real")).toStdString();
    ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
    // A valid record is placed behind the link first, so that writing or removing through the link
    // would show in its content.
    MCPEndpointFile(MCPEndpointLocation(real)).writeEndpointFile(1000);
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("home/.local/share"))));
    ASSERT_EQ(::symlink(real.c_str(), folder().c_str()), 0);

    EXPECT_EQ(writeError(endpointFile()), ENOTDIR);
    endpointFile().removeEndpointFile();
    EXPECT_EQ(contentOf(real + "/mcp-endpoint.json"),
              QByteArray(R"({"host":"127.0.0.1","port":1000,"serviceName":"Glimmerdeck"})"));
}

TEST_F(MCPEndpointFileTest, AFileInTheFolderPlaceIsNotADirectory) {
    // Writing and then removing leaves an empty folder with its parents in place; rmdir needs it
    // empty before a plain file can take its name.
    endpointFile().writeEndpointFile(1);
    endpointFile().removeEndpointFile();
    ASSERT_EQ(::rmdir(folder().c_str()), 0);
    QFile blocker(QString::fromStdString(folder()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(writeError(endpointFile()), ENOTDIR);
}

TEST_F(MCPEndpointFileTest, AFolderOfAnotherUserIsRefusedAndKeepsItsFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
    endpointFile().writeEndpointFile(1);
    ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
    // Root normally gets past permission bits, so this error has to come from a check of the owner
    // and not from the folder's mode.
    EXPECT_EQ(writeError(endpointFile()), EPERM);
    endpointFile().removeEndpointFile();
    EXPECT_EQ(::access(file().c_str(), F_OK), 0);
}

} // namespace
} // namespace glimmerdeck::assistant
