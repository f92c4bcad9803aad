/*
 * Checks how PhotoLibraryFolder picks its path from the settings and how it judges other paths
 * against it. The path comes either straight from a Settings object or in two steps, by reading
 * the optional value first and making the folder from it later; both ways must agree. contains()
 * and overlaps() are then tried on real folders and a link made under the temporary root.
 */
#include "platform/photos/PhotoLibraryFolder.h"

#include "core/Settings.h"
#include "support/TempRoot.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace glimmerdeck::platform;
using glimmerdeck::test::TempRootTest;

using PhotoLibraryFolderTest = TempRootTest;

TEST_F(PhotoLibraryFolderTest, TheSettingNamesTheFolderElseThePicturesScreenshotsFolder) {
    glimmerdeck::Settings settings(path(QStringLiteral("settings.ini")));
    EXPECT_EQ(PhotoLibraryFolder::defaultPath(), QDir::homePath() + QStringLiteral("/Pictures/Screenshots"));
    EXPECT_EQ(PhotoLibraryFolder::fromSettings(settings).path(), PhotoLibraryFolder::defaultPath());
    // The settings object is read anew by each fromSettings call, so the same object now gives the
    // other folder.
    settings.setString(QStringLiteral("PhotosLibraryFolderPath"), path(QStringLiteral("Shots")));
    EXPECT_EQ(PhotoLibraryFolder::fromSettings(settings).path(), path(QStringLiteral("Shots")));
}

TEST_F(PhotoLibraryFolderTest, TheSettingReadAloneMakesTheSameFolderLater) {
    glimmerdeck::Settings settings(path(QStringLiteral("settings.ini")));
    EXPECT_EQ(PhotoLibraryFolder::settingValue(settings), std::nullopt);
    EXPECT_EQ(PhotoLibraryFolder::fromSettingValue(PhotoLibraryFolder::settingValue(settings)).path(),
              PhotoLibraryFolder::defaultPath());
    // A null string counts as no setting, just like an absent value, and does not become an empty
    // path.
    EXPECT_EQ(PhotoLibraryFolder::fromSettingValue(QString()).path(), PhotoLibraryFolder::defaultPath());
    settings.setString(QStringLiteral("PhotosLibraryFolderPath"), path(QStringLiteral("Shots")));
    EXPECT_EQ(PhotoLibraryFolder::fromSettingValue(PhotoLibraryFolder::settingValue(settings)).path(),
              path(QStringLiteral("Shots")));
}

TEST_F(PhotoLibraryFolderTest, TellsTheFolderAndWhatLiesInsideFromEverythingElse) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Screenshots/2024/March"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Screenshots2"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Screenshots/2024")), path(QStringLiteral("alias"))));
    const PhotoLibraryFolder folder(path(QStringLiteral("Screenshots")));

    // Whatever is inside also overlaps. The two answers differ only for a folder that holds the
    // library, which overlaps without being inside. Paths are compared by folder, not by leading
    // text, so "Screenshots2" is neither, while "alias" is judged by where it leads.
    const struct {
        const char* candidate;
        bool inside;
        bool overlapping;
    } cases[] = {
        {"Screenshots", true, true},
        {"Screenshots/", true, true},
        {"Screenshots/2024/March", true, true},
        {"Screenshots/2024/../2024", true, true},
        {"alias", true, true}, // a link into the folder
        {"Screenshots/not-yet-created", true, true},
        {"Screenshots2", false, false}, // same prefix, another folder
        {"", false, true},              // the root holds the folder
        {"elsewhere", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidate);
        // An empty candidate stands for the temporary root itself, the parent of the library.
        const QString candidate = *c.candidate ? path(QString::fromLatin1(c.candidate)) : root();
        EXPECT_EQ(folder.contains(candidate), c.inside);
        EXPECT_EQ(folder.overlaps(candidate), c.overlapping);
    }
    // The top of the file system is the ancestor furthest up, and a path that already ends in its
    // separator.
    EXPECT_FALSE(folder.contains(QStringLiteral("/")));
    EXPECT_TRUE(folder.overlaps(QStringLiteral("/")));
}
