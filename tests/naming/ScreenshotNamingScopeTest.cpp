/*
 * Resolves naming scopes against real files in a temporary root and checks which files come back.
 * Each test builds a scope from a list of URLs or from a folder with an optional date limit, then
 * blocks on resolveFiles(). The folder tests go through resolvedPaths(), which turns the result
 * into canonical paths and checks each file's identity on the way. The list test reads the result
 * directly, because there the URLs themselves must come back as they were given.
 */
#include "core/AsyncKit.h"
#include "library/CanonicalFileURL.h"
#include "library/CustomAsset.h"
#include "naming/NamingTestFiles.h"
#include "naming/ScreenshotNamingScope.h"
#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <QDir>

#include <sys/xattr.h>

#include <gtest/gtest.h>

using namespace glimmerdeck;
using namespace glimmerdeck::naming;

namespace {

class ScreenshotNamingScopeTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        // The harness is built from paths(), so the base set-up has to run first. TearDown() goes
        // in the opposite order.
        logs = std::make_unique<test::LoggerHarness>(paths());
    }
    void TearDown() override {
        logs.reset();
        TempRootTest::TearDown();
    }
    QString real(const QString& relative) const { return library::canonicalFilePath(path(relative)); }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    // Expected paths go through the same canonical form in real(), so a symbolic link somewhere
    // above the root cannot make equal files look different.
    QStringList resolvedPaths(const ScreenshotNamingScope& scope) {
        QStringList paths;
        for (const ScreenshotNamingFile& file : blockingWait(scope.resolveFiles())) {
            EXPECT_EQ(file.identity, test::identityOf(file.url.toLocalFile()));
            paths << library::canonicalFilePath(file.url.toLocalFile());
        }
        return paths;
    }

    std::unique_ptr<test::LoggerHarness> logs;
};

TEST_F(ScreenshotNamingScopeTest, FilesKeepTheirOrderOnceEachAndLeaveOutWhatIsNoRegularFile) {
    test::writeBytes(path(QStringLiteral("b.png")), "b");
    test::writeBytes(path(QStringLiteral("a.txt")), "not even an image: a selection is taken as given");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("b.png")), path(QStringLiteral("link.png"))));
    QDir().mkpath(path(QStringLiteral("folder.png")));
    // Six entries leave two files: missing.png, link.png and folder.png drop out, and the second
    // b.png adds nothing, so b.png stays at the place of its first mention.
    const ScreenshotNamingScope scope(ScreenshotNamingScope::Files{{
        url(QStringLiteral("b.png")),
        url(QStringLiteral("missing.png")),
        url(QStringLiteral("a.txt")),
        url(QStringLiteral("link.png")),
        url(QStringLiteral("folder.png")),
        url(QStringLiteral("b.png")),
    }});
    const QList<ScreenshotNamingFile> files = blockingWait(scope.resolveFiles());
    // Has to be an ASSERT, since the indexing below needs two elements.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].url, url(QStringLiteral("b.png"))); // unchanged, as listed
    EXPECT_EQ(files[1].url, url(QStringLiteral("a.txt")));
    EXPECT_EQ(files[0].identity, test::identityOf(path(QStringLiteral("b.png"))));
}

TEST_F(ScreenshotNamingScopeTest, FolderGivesItsScreenshotsInSubfoldersToo) {
    test::writeScreenshot(path(QStringLiteral("shots/Screenshot from 2024-05-01 10-00-00.png")));
    test::writeScreenshot(path(QStringLiteral("shots/deep/er/Screenshot_20240501_100000.png")));
    test::writeScreenshot(path(QStringLiteral("shots/holiday.png")));                          // no screenshot
    test::writeScreenshot(path(QStringLiteral("shots/.hidden/Screenshot_20240501_100001.png"))); // hidden
    test::writeBytes(path(QStringLiteral("shots/Screenshot_20240501_100002.txt")), "no image");
    test::writeScreenshot(path(QStringLiteral("outside/Screenshot_20240501_100003.png")));
    // The link has a screenshot's name and sits inside the folder, yet neither it nor its target
    // outside is expected.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/Screenshot_20240501_100003.png")),
                            path(QStringLiteral("shots/Screenshot_20240501_100004.png"))));
    test::writeScreenshot(path(QStringLiteral("shots/marked.png")));
    // marked.png has a name as plain as holiday.png, which is left out. Only this one-byte
    // attribute makes it count as a screenshot.
    const QByteArray marker(1, '\x01');
    ASSERT_EQ(::setxattr(QFile::encodeName(path(QStringLiteral("shots/marked.png"))).constData(),
                         sources::DesktopScreenshotOrganizer::kRenamedScreenshotAttribute, marker.constData(), 1, 0),
              0);

    QStringList found = resolvedPaths(ScreenshotNamingScope(ScreenshotNamingScope::Folder{url(QStringLiteral("shots/")), {}}));
    // Both lists are sorted because the order of a folder's files is not under test.
    found.sort();
    QStringList expected{real(QStringLiteral("shots/Screenshot from 2024-05-01 10-00-00.png")),
                         real(QStringLiteral("shots/deep/er/Screenshot_20240501_100000.png")),
                         real(QStringLiteral("shots/marked.png"))};
    expected.sort();
    EXPECT_EQ(found, expected);
}

TEST_F(ScreenshotNamingScopeTest, CreatedBeforeKeepsOnlyFilesCreatedStrictlyEarlier) {
    const QString file = path(QStringLiteral("shots/Screenshot_20240501_100000.png"));
    test::writeScreenshot(file);
    const auto created = library::CustomAsset(QUrl::fromLocalFile(file)).creationDate;
    ASSERT_TRUE(created) << "the file system records no birth time";
    const auto resolve = [&](const QDateTime& before) {
        return resolvedPaths(ScreenshotNamingScope(ScreenshotNamingScope::Folder{url(QStringLiteral("shots")), before}));
    };
    // The limit itself is excluded: a limit equal to the creation date gives nothing, and one a
    // millisecond later, the smallest step QDateTime has, lets the file in.
    EXPECT_EQ(resolve(*created), QStringList{});
    EXPECT_EQ(resolve(created->addMSecs(1)), QStringList{real(QStringLiteral("shots/Screenshot_20240501_100000.png"))});
}

TEST_F(ScreenshotNamingScopeTest, FolderThatCannotBeScannedGivesNothing) {
    // The folder is never created. Resolving it must still finish, with an empty list.
    EXPECT_EQ(resolvedPaths(ScreenshotNamingScope(ScreenshotNamingScope::Folder{url(QStringLiteral("absent")), {}})),
              QStringList{});
}

} // namespace
