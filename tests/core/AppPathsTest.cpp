/*
 * Checks which folders AppPaths derives from the environment or from a given root, and how
 * privateTempDir creates and guards its folder. That call inspects the folder again each time: it
 * narrows a mode that is too open and throws AppPathsError for something it must not use. Modes
 * are read with lstat, which would report a link itself and not its target.
 */
#include "core/AppPaths.h"

#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace glimmerdeck;
using glimmerdeck::test::TempRootTest;

class AppPathsTest : public TempRootTest {};

TEST_F(AppPathsTest, FoldersFollowTheXdgVariables) {
    const auto p = AppPaths::fromEnvironment();
    EXPECT_EQ(p.homeDir(), path(QStringLiteral("home")));
    EXPECT_EQ(p.dataDir(), path(QStringLiteral("data/Glimmerdeck")));
    EXPECT_EQ(p.cachesDir(), path(QStringLiteral("cache/Glimmerdeck")));
    EXPECT_EQ(p.logsDir(), path(QStringLiteral("state/Glimmerdeck/Logs")));
    // Unlike the data, cache and log folders, this is the bare XDG folder with no application name
    // below it.
    EXPECT_EQ(p.configHome(), path(QStringLiteral("config")));
    EXPECT_EQ(p.privateTempDir(), path(QStringLiteral("run/glimmerdeck")));
}

TEST_F(AppPathsTest, WithoutARuntimeFolderTheTemporaryFolderIsPerUserUnderTmp) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const auto p = AppPaths::fromEnvironment();
    // The XDG specification has relative paths ignored, so the data folder falls back to its
    // default below the home folder.
    EXPECT_EQ(p.dataDir(), path(QStringLiteral("home/.local/share/Glimmerdeck")));
    const QString temp = p.privateTempDir();
    // Users share /tmp, so the name carries the effective user id: user 1000 gets
    // /tmp/glimmerdeck-1000.
    EXPECT_EQ(temp, QStringLiteral("/tmp/glimmerdeck-%1").arg(::geteuid()));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(temp).constData(), &st), 0);
    // The mask keeps the set-id and sticky bits too, so the mode has to be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(AppPathsTest, PrivateTemporaryFolderIsCreatedPrivateAndTightened) {
    const auto p = AppPaths::underRoot(root());
    const QString temp = p.privateTempDir();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(temp).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    ::chmod(QFile::encodeName(temp).constData(), 0777);
    // The folder now exists with mode 0777, so this call must tighten it; setting the mode at
    // creation would not be enough.
    EXPECT_EQ(p.privateTempDir(), temp);
    ASSERT_EQ(::lstat(QFile::encodeName(temp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST_F(AppPathsTest, PrivateTemporaryFolderRefusesALinkAFileOrAForeignOwner) {
    const auto p = AppPaths::underRoot(root());
    const QString temp = path(QStringLiteral("run/glimmerdeck"));
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The parent is made by hand because the link has to be in place before the first
    // privateTempDir call.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("run"))));

    ASSERT_TRUE(QFile::link(elsewhere, temp));
    EXPECT_THROW(p.privateTempDir(), AppPathsError) << "followed a pre-existing symbolic link";
    ASSERT_TRUE(QFile::remove(temp));

    QFile file(temp);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_THROW(p.privateTempDir(), AppPathsError) << "accepted a plain file";
    ASSERT_TRUE(QFile::remove(temp));

    // The link and file checks above have already run by now, so a skip leaves out just the
    // ownership check.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    ASSERT_TRUE(QDir().mkpath(temp));
    ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), 65534, 65534), 0);
    EXPECT_THROW(p.privateTempDir(), AppPathsError) << "accepted a folder owned by someone else";
}
