/*
 * Compares what readFileAttributes returns with the system's own stat data, and checks
 * canonicalPath on links, dots and missing names. Attributes can be read by path, with or without
 * following a final link, or from an open descriptor. Identity is judged by device and inode,
 * which stay with a file when its name changes.
 */
#include "platform/fileattributes/FileAttributes.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;

using FileAttributesTest = TempRootTest;

TEST_F(FileAttributesTest, ReportsKindSizeTimesAndIdentity) {
    const QString file = path(QStringLiteral("a.bin"));
    glimmerdeck::test::writeBytes(file, QByteArray(321, 'z'));
    ASSERT_TRUE(QFile::link(file, path(QStringLiteral("link"))));

    const auto a = readFileAttributes(file);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, FileKind::regular);
    EXPECT_EQ(a->size, 321);
    struct stat st {};
    // Reads the same file independently, so inode and modification time are checked against the
    // system's own values.
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(a->inode, st.st_ino);
    EXPECT_EQ(a->modificationTime.seconds, st.st_mtim.tv_sec);
    EXPECT_EQ(a->modificationTime.nanoseconds, st.st_mtim.tv_nsec);
    if (a->birthTime) {
        // Never the inode change time in disguise: it is at or before the modification.
        EXPECT_LE(a->birthTime->seconds, a->modificationTime.seconds);
    }

    const auto followed = readFileAttributes(path(QStringLiteral("link")));
    const auto link = readFileAttributes(path(QStringLiteral("link")), LinkHandling::noFollow);
    ASSERT_TRUE(followed && link);
    EXPECT_EQ(followed->kind, FileKind::regular);
    // Following the link must reach the target's inode, while noFollow reports the link itself as
    // a symlink.
    EXPECT_EQ(followed->inode, a->inode);
    EXPECT_EQ(link->kind, FileKind::symlink);
    EXPECT_EQ(readFileAttributes(root())->kind, FileKind::directory);
    EXPECT_FALSE(readFileAttributes(path(QStringLiteral("missing"))));
}

TEST_F(FileAttributesTest, ADescriptorReportsTheFileItHoldsAfterItsNameMoved) {
    const QString file = path(QStringLiteral("a.bin"));
    glimmerdeck::test::writeBytes(file, QByteArray(12, 'z'));
    const auto byPath = readFileAttributes(file);
    const int descriptor = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_TRUE(QFile::rename(file, path(QStringLiteral("b.bin"))));
    // Puts a different file under the old name. A read by path now finds these 5 bytes, while the
    // descriptor still holds the 12-byte file, now called b.bin.
    glimmerdeck::test::writeBytes(file, QByteArray(5, 'y'));

    const auto byDescriptor = readFileAttributes(descriptor);
    ::close(descriptor);
    ASSERT_TRUE(byPath && byDescriptor);
    EXPECT_EQ(byDescriptor->kind, FileKind::regular);
    EXPECT_EQ(byDescriptor->device, byPath->device);
    EXPECT_EQ(byDescriptor->inode, byPath->inode);
    EXPECT_EQ(byDescriptor->birthTime, byPath->birthTime);
    EXPECT_EQ(byDescriptor->size, 12);
    // The first file still exists as b.bin, so its inode can't have been reused for the new one.
    EXPECT_NE(readFileAttributes(file)->inode, byPath->inode);
    EXPECT_FALSE(readFileAttributes(-1));
}

TEST_F(FileAttributesTest, CanonicalPaths) {
    QDir().mkpath(path(QStringLiteral("real/sub")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("real")), path(QStringLiteral("via"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere")), path(QStringLiteral("dangling"))));
    // The temporary root may itself lie behind a link, so the expected paths start from its
    // resolved form.
    const QString base = QDir(root()).canonicalPath();
    EXPECT_EQ(canonicalPath(path(QStringLiteral("via/sub"))), base + QStringLiteral("/real/sub"));
    // The existing part is resolved, via becoming real, and the missing tail new/x.png is appended
    // unchanged.
    EXPECT_EQ(canonicalPath(path(QStringLiteral("via/sub/new/x.png"))), base + QStringLiteral("/real/sub/new/x.png"));
    EXPECT_EQ(canonicalPath(path(QStringLiteral("via/../via/./sub"))), base + QStringLiteral("/real/sub"));
    // A link whose target is missing keeps its own name; the result isn't the path of "nowhere".
    EXPECT_EQ(canonicalPath(path(QStringLiteral("dangling"))), base + QStringLiteral("/dangling"));
    EXPECT_EQ(canonicalPath(QStringLiteral("/")), QStringLiteral("/"));
    // With no existing folder below the root, a/.. still cancels out, leaving /no-such-top/b.
    EXPECT_EQ(canonicalPath(QStringLiteral("/no-such-top/a/../b")), QStringLiteral("/no-such-top/b"));
}
