/*
 * Checks, on a real disk under a temporary root, the folder that receives files exported for a
 * drag. Asking for an export path makes a new subfolder of the root and answers with the cleaned
 * file name inside it. Expiry compares an entry's creation date with a time passed in, so the
 * tests move that time forward instead of waiting. The fixture builds a new object for each call,
 * so what one call leaves for the next is on disk.
 */
#include "ui/actions/ScreenshotDragExportFolder.h"

#include "support/TempRoot.h"
#include "support/TestImages.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

class ScreenshotDragExportFolderTest : public glimmerdeck::test::TempRootTest {
protected:
    ScreenshotDragExportFolder exports() const { return ScreenshotDragExportFolder::under(paths()); }
    // Includes hidden entries, so nothing left behind goes unnoticed. A root that does not exist
    // also gives an empty list.
    QStringList entries() const {
        return QDir(exports().root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(ScreenshotDragExportFolderTest, LivesInTheAppsPrivateTemporaryFolder) {
    EXPECT_EQ(exports().root(), paths().privateTempDir() + QStringLiteral("/Glimmerdeck-DragExports"));
}

TEST_F(ScreenshotDragExportFolderTest, EveryExportGetsAFolderOfItsOwnSoTwoOfOneNameNeverMeet) {
    const std::optional<QString> first = exports().makeExportPath(QStringLiteral("Shot.png"));
    const std::optional<QString> second = exports().makeExportPath(QStringLiteral("Shot.png"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("Shot.png"));
    EXPECT_EQ(QFileInfo(*second).fileName(), QStringLiteral("Shot.png"));
    EXPECT_NE(QFileInfo(*first).path(), QFileInfo(*second).path());
    // The layout is root, own folder, Shot.png, so two steps up from the file is the root.
    EXPECT_EQ(QFileInfo(QFileInfo(*first).path()).path(), exports().root());
    EXPECT_EQ(entries().size(), 2);
    // Private to the user.
    EXPECT_EQ(QFileInfo(QFileInfo(*first).path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

TEST_F(ScreenshotDragExportFolderTest, NamesThatCouldLeaveTheFolderAreSanitised) {
    // Only the last path component survives: ../../etc/passwd becomes passwd. When that component
    // is empty, a dot or two dots, as in a/.., the name Screenshot replaces it.
    const std::vector<std::pair<QString, QString>> cases{
        {QString(), QStringLiteral("Screenshot")},
        {QStringLiteral("."), QStringLiteral("Screenshot")},
        {QStringLiteral(".."), QStringLiteral("Screenshot")},
        {QStringLiteral("/"), QStringLiteral("Screenshot")},
        {QStringLiteral("a/.."), QStringLiteral("Screenshot")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("/abs/Shot.png"), QStringLiteral("Shot.png")},
        {QStringLiteral("Plain name.jpeg"), QStringLiteral("Plain name.jpeg")},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ScreenshotDragExportFolder::sanitizedFileName(name), expected);
        const std::optional<QString> made = exports().makeExportPath(name);
        ASSERT_TRUE(made);
        EXPECT_EQ(QFileInfo(QFileInfo(*made).path()).path(), exports().root());
        EXPECT_EQ(QFileInfo(*made).fileName(), expected);
    }
}

TEST_F(ScreenshotDragExportFolderTest, AnExportIsRemovedOnceStrictlyOlderThanADay) {
    const std::optional<QString> made = exports().makeExportPath(QStringLiteral("Shot.png"));
    ASSERT_TRUE(made);
    glimmerdeck::test::writeBytes(*made, QByteArrayLiteral("png"));
    const QString folder = QFileInfo(*made).path();
    // Ages are counted from the folder's own creation date rather than the test's clock, so the
    // limit can be hit to the second.
    const std::optional<QDateTime> created = ScreenshotDragExportFolder::creationDate(folder);
    ASSERT_TRUE(created);

    struct Case {
        qint64 ageSeconds;
        bool remains;
    };
    // A day is 24 × 60 × 60 = 86,400 seconds; at exactly that age the export stays, and one second
    // later it goes. The removing case comes last because the others need the folder.
    for (const Case& c : {Case{86'399, true}, Case{86'400, true}, Case{86'401, false}}) {
        SCOPED_TRACE(c.ageSeconds);
        exports().removeExpired(created->addSecs(c.ageSeconds));
        EXPECT_EQ(QFileInfo::exists(folder), c.remains);
    }
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(ScreenshotDragExportFolderTest, ExpiryLeavesYoungerExportsAndCopesWithNoFolderYet) {
    exports().removeExpired(QDateTime::currentDateTimeUtc()); // no root yet: nothing to do, nothing fails
    const std::optional<QString> old = exports().makeExportPath(QStringLiteral("old.png"));
    ASSERT_TRUE(old);
    const std::optional<QDateTime> created = ScreenshotDragExportFolder::creationDate(QFileInfo(*old).path());
    ASSERT_TRUE(created);
    // A stray file in the root expires by the same rule as a folder.
    glimmerdeck::test::writeBytes(exports().root() + QStringLiteral("/stray"), QByteArrayLiteral("x"));
    // The stray file was made a moment after the folder, so it is a little younger; the extra
    // second has to cover that gap.
    exports().removeExpired(created->addSecs(ScreenshotDragExportFolder::maxAgeSeconds + 1));
    EXPECT_TRUE(entries().isEmpty());

    const std::optional<QString> young = exports().makeExportPath(QStringLiteral("young.png"));
    ASSERT_TRUE(young);
    // By the real time the new export is only moments old.
    exports().removeExpired(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(*young).path()));
}

TEST_F(ScreenshotDragExportFolderTest, NoPathWhenTheFolderCannotBeMade) {
    // A file where the root should be.
    glimmerdeck::test::writeBytes(path(QStringLiteral("blocked")), QByteArrayLiteral("x"));
    // A regular file cannot hold subfolders whatever the user's rights, so creation fails here
    // even when the tests run with full privileges.
    const ScreenshotDragExportFolder blocked(path(QStringLiteral("blocked")));
    EXPECT_EQ(blocked.makeExportPath(QStringLiteral("Shot.png")), std::nullopt);
}

} // namespace
} // namespace glimmerdeck::ui
