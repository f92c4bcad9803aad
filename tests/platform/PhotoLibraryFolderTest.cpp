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
    settings.setString(QStringLiteral("PhotosLibraryFolderPath"), path(QStringLiteral("Shots")));
    EXPECT_EQ(PhotoLibraryFolder::fromSettings(settings).path(), path(QStringLiteral("Shots")));
}

TEST_F(PhotoLibraryFolderTest, TellsTheFolderAndWhatLiesInsideFromEverythingElse) {
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Screenshots/2024/March"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Screenshots2"))));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Screenshots/2024")), path(QStringLiteral("alias"))));
    const PhotoLibraryFolder folder(path(QStringLiteral("Screenshots")));

    const struct {
        const char* candidate;
        bool inside;
    } cases[] = {
        {"Screenshots", true},
        {"Screenshots/", true},
        {"Screenshots/2024/March", true},
        {"Screenshots/2024/../2024", true},
        {"alias", true}, // a link into the folder
        {"Screenshots/not-yet-created", true},
        {"Screenshots2", false}, // same prefix, another folder
        {"", false},
        {"elsewhere", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidate);
        EXPECT_EQ(folder.contains(*c.candidate ? path(QString::fromLatin1(c.candidate)) : root()), c.inside);
    }
    EXPECT_FALSE(folder.contains(QStringLiteral("/")));
}
