#include "sources/BookmarkHelper.h"
#include "logging/LogPrivacyRedactor.h"
#include "platform/folderwatch/FolderBookmark.h"
#include "support/LoggedTempRootTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace glimmerdeck::sources {
namespace {

using platform::FolderBookmark;

const QString kScopedLine = QStringLiteral(u"📂 Created security-scoped bookmark for: ");
const QString kFallbackLine = QStringLiteral(u"📂 Security-scoped bookmark failed, using regular bookmark for: ");

class BookmarkHelperTest : public test::LoggedTempRootTest {
protected:
    BookmarkHelperTest() : LoggedTempRootTest(false) {}
};

TEST_F(BookmarkHelperTest, AnExistingFolderGetsAScopedBookmarkThatFindsItAgain) {
    const QString folder = path(QStringLiteral("Screens hots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray data = BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(folder));

    const FolderBookmark bookmark = FolderBookmark::decode(data);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_TRUE(bookmark.isScoped);
    EXPECT_EQ(bookmark.path, QDir(folder).canonicalPath());
    EXPECT_EQ(bookmark.device, static_cast<std::uint64_t>(status.st_dev));
    EXPECT_EQ(bookmark.inode, static_cast<std::uint64_t>(status.st_ino));

    const QString token = LogPrivacyRedactor::stableToken(folder, QStringLiteral("folder"));
    EXPECT_EQ(logMessages(), QStringList{kScopedLine + token});
    EXPECT_FALSE(logMessages().join(QString()).contains(QStringLiteral("Screens hots")));
}

TEST_F(BookmarkHelperTest, AFolderThatCannotBeScopedGetsAPlainBookmarkAndBothLinesCarryOneToken) {
    const QString missing = path(QStringLiteral("Later/Screens"));
    const QByteArray data = BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(missing + QStringLiteral("/")));
    const FolderBookmark bookmark = FolderBookmark::decode(data);
    EXPECT_FALSE(bookmark.isScoped);
    EXPECT_EQ(bookmark.path, missing);

    const QString token = LogPrivacyRedactor::stableToken(missing, QStringLiteral("folder"));
    EXPECT_EQ(logMessages(), (QStringList{kFallbackLine + token}));
}

TEST_F(BookmarkHelperTest, URLsThatDifferOnlyByStandardisationLogTheSameToken) {
    const QString folder = path(QStringLiteral("a/b"));
    ASSERT_TRUE(QDir().mkpath(folder));
    BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(folder));
    BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(path(QStringLiteral("a/./b/../b/"))));
    const QStringList messages = logMessages();
    const QString token = LogPrivacyRedactor::stableToken(folder, QStringLiteral("folder"));
    EXPECT_EQ(messages, (QStringList{kScopedLine + token, kScopedLine + token}));
}

TEST_F(BookmarkHelperTest, WhenNeitherBookmarkCanBeMadeTheCallerGetsTheSecondError) {
    QFile file(path(QStringLiteral("notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const std::vector<QUrl> refused{QUrl::fromLocalFile(file.fileName()), QUrl(QStringLiteral("https://example.invalid/folder")),
                                    QUrl(QStringLiteral("relative/folder"))};
    for (const QUrl& url : refused) {
        EXPECT_THROW(BookmarkHelper::folderBookmarkData(url), platform::FolderBookmarkError) << qPrintable(url.toString());
    }
    // Only the fallback is logged; the final failure is the caller's to report.
    EXPECT_EQ(logMessages().size(), 3);
    for (const QString& message : logMessages()) EXPECT_TRUE(message.startsWith(kFallbackLine)) << qPrintable(message);
}

TEST_F(BookmarkHelperTest, ResolvingFindsTheFolderAgainAndTellsAReplacedOneApart) {
    const QString folder = path(QStringLiteral("Shots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray data = BookmarkHelper::folderBookmarkData(QUrl::fromLocalFile(folder));
    const QUrl expected = QUrl::fromLocalFile(QDir(folder).canonicalPath() + QStringLiteral("/"));

    BookmarkHelper::Resolved resolved = BookmarkHelper::resolve(data);
    EXPECT_EQ(resolved.folder, expected);
    EXPECT_FALSE(resolved.isStale);

    ASSERT_TRUE(QDir().rename(folder, path(QStringLiteral("Moved"))));
    ASSERT_TRUE(QDir().mkpath(folder));
    resolved = BookmarkHelper::resolve(data);
    EXPECT_EQ(resolved.folder, expected);
    EXPECT_TRUE(resolved.isStale);

    EXPECT_THROW(BookmarkHelper::resolve(QByteArrayLiteral("not a bookmark")), platform::FolderBookmarkError);
}

} // namespace
} // namespace glimmerdeck::sources
