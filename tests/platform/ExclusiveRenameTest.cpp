/*
 * Runs one set of move checks against both renameWithoutReplacing and moveByLinking, which share a
 * signature and so can be passed as a test parameter. File contents before and after show whether
 * a move happened and whether anything was overwritten. A separate test covers the callback that
 * can reject a file while moveByLinking is moving it.
 */
#include "platform/fileattributes/ExclusiveRename.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QFile>

#include <optional>

#include <gtest/gtest.h>

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;
using glimmerdeck::test::writeBytes;

namespace {

// A file that can't be opened gives the same empty result as an empty file, so the tests write
// non-empty text to tell them apart.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using Move = std::error_code (*)(const QString&, const QString&, const MovedFileCheck&);

class ExclusiveRenameTest : public TempRootTest, public ::testing::WithParamInterface<Move> {};

// A plain rename would replace "taken"; both ways of moving must leave it alone.
TEST_P(ExclusiveRenameTest, NeverReplacesAnEntryAndMovesToAFreeName) {
    const Move move = GetParam();
    const QString from = path(QStringLiteral("from.png"));
    const QString taken = path(QStringLiteral("taken.png"));
    const QString free = path(QStringLiteral("free.png"));
    writeBytes(from, "moving");
    writeBytes(taken, "already there");

    // The empty third argument passes no check, so only the taken name can stop this move.
    EXPECT_EQ(move(from, taken, {}), std::errc::file_exists);
    EXPECT_EQ(contents(taken), "already there");
    EXPECT_EQ(contents(from), "moving");

    EXPECT_FALSE(move(from, free, {}));
    EXPECT_EQ(contents(free), "moving");
    EXPECT_FALSE(QFile::exists(from));

    // The source went away with the successful move above, so a second move must report it
    // missing.
    EXPECT_EQ(move(from, path(QStringLiteral("again.png")), {}), std::errc::no_such_file_or_directory);
}

// The check sees the file the new name holds; on the linking road a rejected file stays where it was.
class MoveByLinkingTest : public TempRootTest {};

TEST_F(MoveByLinkingTest, RejectedFileIsLeftUnderItsOldNameAndTheNewLinkTakenBack) {
    const QString from = path(QStringLiteral("from.png"));
    const QString to = path(QStringLiteral("to.png"));
    writeBytes(from, "moving");
    const auto before = readFileAttributes(from, LinkHandling::noFollow);
    ASSERT_TRUE(before);

    std::optional<std::uint64_t> seenInode;
    // Records the inode it was shown before refusing, which proves below that the check ran on the
    // file being moved.
    const auto reject = [&](const FileAttributes& linked) {
        seenInode = linked.inode;
        return false;
    };
    // A rejection is reported with the same error as a missing source.
    EXPECT_EQ(moveByLinking(from, to, reject), std::errc::no_such_file_or_directory);
    EXPECT_EQ(seenInode, before->inode);
    EXPECT_FALSE(QFile::exists(to));
    EXPECT_EQ(contents(from), "moving");

    // Accepting the same inode lets the move finish, so the earlier rejection left nothing behind
    // that blocks the name.
    EXPECT_FALSE(moveByLinking(from, to, [&](const FileAttributes& linked) { return linked.inode == before->inode; }));
    EXPECT_EQ(contents(to), "moving");
    EXPECT_FALSE(QFile::exists(from));
}

INSTANTIATE_TEST_SUITE_P(BothWays, ExclusiveRenameTest, ::testing::Values(&renameWithoutReplacing, &moveByLinking));

} // namespace
