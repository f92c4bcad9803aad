/*
 * Turns folders into bookmarks and back, and checks what each kind remembers. scoped() records the
 * canonical path with the device and inode numbers that stat reports, while plain() records a
 * cleaned path and zeros. Expected values are written as aggregates of path, device, inode and
 * scoped flag, and compared with ==. Encoded data is checked by round trips and by a list that
 * decode() must refuse with FolderBookmarkError.
 */
#include "platform/folderwatch/FolderBookmark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

namespace glimmerdeck::platform {
namespace {

TEST(FolderBookmarkTest, AScopedBookmarkRecordsTheResolvedFolderAndItsIdentity) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString real = root.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    // The bookmark is taken through a symbolic link, so a result that kept the path as given would
    // differ from the folder it leads to.
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));

    const FolderBookmark bookmark = FolderBookmark::scoped(link);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &status), 0);
    // canonicalPath() is needed on the expected side too, because the temporary folder may itself
    // lie behind a link.
    EXPECT_EQ(bookmark, (FolderBookmark{QDir(real).canonicalPath(), static_cast<std::uint64_t>(status.st_dev),
                                        static_cast<std::uint64_t>(status.st_ino), true}));
    EXPECT_EQ(FolderBookmark::decode(bookmark.encode()), bookmark);
}

TEST(FolderBookmarkTest, ScopedNeedsAnExistingFolderPlainOnlyAnAbsolutePathThatIsNoFile) {
    QTemporaryDir root;
    const QString file = root.filePath(QStringLiteral("file"));
    QFile created(file);
    ASSERT_TRUE(created.open(QIODevice::WriteOnly));
    created.close();
    const QString missing = root.filePath(QStringLiteral("missing"));

    EXPECT_THROW(FolderBookmark::scoped(missing), FolderBookmarkError);
    EXPECT_THROW(FolderBookmark::scoped(file), FolderBookmarkError);
    EXPECT_THROW(FolderBookmark::scoped(QStringLiteral("relative")), FolderBookmarkError);
    EXPECT_THROW(FolderBookmark::scoped(QString()), FolderBookmarkError);

    // Neither the folder nor x exists, so the path can only be cleaned as text: missing/./x/..
    // becomes missing. With no folder to ask, device and inode stay 0.
    EXPECT_EQ(FolderBookmark::plain(missing + QStringLiteral("/./x/..")), (FolderBookmark{missing, 0, 0, false}));
    EXPECT_THROW(FolderBookmark::plain(file), FolderBookmarkError);
    EXPECT_THROW(FolderBookmark::plain(QStringLiteral("relative")), FolderBookmarkError);
}

TEST(FolderBookmarkTest, OnlyAScopedBookmarkWhosePathNowNamesAnotherFolderIsStale) {
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("shots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const FolderBookmark scoped = FolderBookmark::scoped(folder);
    const FolderBookmark plain = FolderBookmark::plain(folder);
    EXPECT_FALSE(scoped.isStale());

    // Moved away and replaced by a new folder of the same name.
    ASSERT_TRUE(QDir().rename(folder, root.filePath(QStringLiteral("moved"))));
    // The renamed folder still exists and keeps its inode, so the new one must get another number.
    // Deleting the old folder first could let the file system hand out the same inode again.
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(scoped.isStale());
    EXPECT_FALSE(plain.isStale());

    // Gone: missing, which is not stale.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_FALSE(scoped.isStale());
}

TEST(FolderBookmarkTest, RoundTripsKeepEveryBitOfTheIdentity) {
    // The two largest values differ only in their last bit. Stored as a double, which has 53 bits
    // of precision, both would become 2^64 and the round trip would fail.
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    for (const FolderBookmark& bookmark :
         {FolderBookmark{QStringLiteral(u"/home/ö/Bild schirm"), largest, largest - 1, true},
          FolderBookmark{QStringLiteral("/srv/shots"), 0, 0, false}}) {
        EXPECT_EQ(FolderBookmark::decode(bookmark.encode()), bookmark);
    }
}

TEST(FolderBookmarkTest, DataThatIsNoBookmarkIsRefused) {
    // Besides malformed JSON, this covers a wrong top-level type, a missing, relative or
    // non-string path, and half an identity: dev without ino. The identity numbers must be strings
    // of unsigned digits, so the number 1 and the string -1 are refused as well.
    const std::vector<QByteArray> refused{
        QByteArray(),
        QByteArrayLiteral("not json"),
        QByteArrayLiteral("[\"/srv\"]"),
        QByteArrayLiteral("{}"),
        QByteArrayLiteral("{\"path\":\"relative\"}"),
        QByteArrayLiteral("{\"path\":7}"),
        QByteArrayLiteral("{\"path\":\"/srv\",\"dev\":\"1\"}"),
        QByteArrayLiteral("{\"path\":\"/srv\",\"dev\":\"1\",\"ino\":\"x\"}"),
        QByteArrayLiteral("{\"path\":\"/srv\",\"dev\":1,\"ino\":\"2\"}"),
        QByteArrayLiteral("{\"path\":\"/srv\",\"dev\":\"-1\",\"ino\":\"2\"}"),
    };
    for (const QByteArray& data : refused) EXPECT_THROW(FolderBookmark::decode(data), FolderBookmarkError) << data.constData();
}

} // namespace
} // namespace glimmerdeck::platform
