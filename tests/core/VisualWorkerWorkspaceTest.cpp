/*
 * Checks how per-run worker folders are named, created, removed and swept when old, against a real
 * directory tree under a temporary root. The fixture resolves the private temp folder and freezes
 * one "now"; its helpers plant files, links and back-dated entries there, and look at the result
 * without following links. The creation and removal tests use a path from makeWorkspacePath or a
 * hand-named entry, while the sweep test plants a table of entries and compares what is left with
 * the expected outcome. Links recur throughout because neither removal nor the sweep may reach
 * through one into a folder elsewhere.
 */
#include "core/VisualWorkerWorkspace.h"

#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace glimmerdeck {
namespace {

class VisualWorkerWorkspaceTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        m_tempRoot = paths().privateTempDir();
        // Cut to whole seconds because age() writes times with zero microseconds. An entry aged by
        // 3600 then lies exactly 3600 seconds before m_now, which the 3599/3600 boundary in the
        // sweep test depends on.
        m_now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    }

    QString inTemp(const QString& name) const { return m_tempRoot + QLatin1Char('/') + name; }

    static void writeFile(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    // Sets the entry's modification time `ageSeconds` before now, without following a link.
    void age(const QString& path, qint64 ageSeconds) const {
        const timeval stamp{static_cast<time_t>(m_now.toSecsSinceEpoch() - ageSeconds), 0};
        // lutimes takes the access time first and the modification time second; both get the same
        // stamp.
        const timeval times[2] = {stamp, stamp};
        ASSERT_EQ(::lutimes(QFile::encodeName(path).constData(), times), 0);
    }

    // Uses lstat so that a link counts as present in its own right, even when its target is gone.
    // Any lstat failure reads as absent.
    static bool exists(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }

    static mode_t modeOf(const QString& path) {
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits and keeps the permissions along with the set-id and
        // sticky bits. If lstat fails, the zeroed struct gives mode 0 after the failure has been
        // recorded.
        return st.st_mode & 07777;
    }

    QString m_tempRoot;
    QDateTime m_now;
};

TEST_F(VisualWorkerWorkspaceTest, PathIsAFreshUppercaseUuidFolderInThePrivateTempRoot) {
    const QString first = VisualWorkerWorkspace::makeWorkspacePath(paths());
    const QString second = VisualWorkerWorkspace::makeWorkspacePath(paths());
    EXPECT_NE(first, second);
    const QFileInfo info(first);
    EXPECT_EQ(info.path(), root() + QStringLiteral("/run/glimmerdeck"));
    // Anchored at both ends and limited to uppercase hex in 8-4-4-4-12 groups, so braces,
    // lowercase digits or a suffix would fail the match.
    const QRegularExpression name(QStringLiteral(
        "^Glimmerdeck-Visual-Worker-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(name.match(info.fileName()).hasMatch()) << info.fileName().toStdString();
    EXPECT_FALSE(exists(first)); // only a location
}

TEST_F(VisualWorkerWorkspaceTest, CreatesAFolderOfMode0700WhateverTheUmask) {
    const QString path = VisualWorkerWorkspace::makeWorkspacePath(paths());
    // The umask belongs to the whole process, so it is put back before the assertions. Under 0177
    // a plain mkdir with mode 0700 would yield 0700 & ~0177 = 0600, so the expected 0700 shows
    // that creation does not leave the mode to the umask.
    const mode_t saved = ::umask(0177); // would leave the owner without search permission
    VisualWorkerWorkspace::create(path);
    ::umask(saved);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(modeOf(path), 0700u);
}

TEST_F(VisualWorkerWorkspaceTest, CreationRefusesAnythingAlreadyThere) {
    const QString folder = inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-FOLDER"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // Gives the folder mode 0705, which differs from 0700 so that a later tightening by create()
    // would show up in modeOf().
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther));
    const QString file = inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-FILE"));
    writeFile(file);
    const QString link = inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-LINK"));
    // The link leads to a real directory, so a check that followed it would find a usable folder
    // and wrongly accept the path.
    const QString elsewhere = path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, link));

    for (const QString& taken : {folder, file, link}) {
        EXPECT_THROW(VisualWorkerWorkspace::create(taken), VisualWorkerWorkspaceError) << taken.toStdString();
    }
    EXPECT_EQ(modeOf(folder), 0705u); // a planted folder is neither reused nor tightened into ours
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

TEST_F(VisualWorkerWorkspaceTest, RemovalTakesTheWholeFolderButNothingBehindALink) {
    const QString workspace = VisualWorkerWorkspace::makeWorkspacePath(paths());
    VisualWorkerWorkspace::create(workspace);
    writeFile(workspace + QStringLiteral("/request.json"));
    ASSERT_TRUE(QDir().mkdir(workspace + QStringLiteral("/nested")));
    writeFile(workspace + QStringLiteral("/nested/A.jpg"));
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkdir(outside));
    writeFile(outside + QStringLiteral("/keep.txt"));
    // The link sits inside the workspace and leads out of it. Recursive removal has to delete the
    // link itself, or the workspace could not go away, without descending into its target.
    ASSERT_TRUE(QFile::link(outside, workspace + QStringLiteral("/link")));

    VisualWorkerWorkspace::remove(workspace);

    EXPECT_FALSE(exists(workspace));
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));
}

TEST_F(VisualWorkerWorkspaceTest, RemovalLeavesALinkAtTheWorkspacePathAndItsTarget) {
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkdir(outside));
    writeFile(outside + QStringLiteral("/keep.txt"));
    const QString link = inTemp(QStringLiteral("Glimmerdeck-Visual-Worker-LINK"));
    ASSERT_TRUE(QFile::link(outside, link));

    // Here the path handed to remove() is itself a link. The call must return without throwing and
    // leave both the link and the folder behind it in place.
    VisualWorkerWorkspace::remove(link);

    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));
}

TEST_F(VisualWorkerWorkspaceTest, SweepRemovesOnlyOurStaleWorkspaces) {
    const QString outside = path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkdir(outside));
    writeFile(outside + QStringLiteral("/keep.txt"));
    // Comes after keep.txt is written, since adding a file renews the folder's modification time.
    // With the target stale as well, the link entry cannot survive merely because what it points
    // to looks fresh.
    age(outside, 7200);

    struct Entry {
        const char* name;
        enum Kind { folder, file, link, foreignFolder } kind;
        qint64 ageSeconds;
        bool removed;
    };
    // The age limit is inclusive: 3600 seconds goes, 3599 stays. A bare prefix with nothing after
    // it still counts as ours, while another case, a leading dot, a plain file, a link or another
    // owner keeps an entry however old it is.
    const Entry entries[] = {
        {"Glimmerdeck-Visual-Worker-HOUR", Entry::folder, 3600, true},
        {"Glimmerdeck-Visual-Worker-DAY", Entry::folder, 86400, true},
        {"Glimmerdeck-Visual-Worker-", Entry::folder, 3600, true},
        {"Glimmerdeck-Visual-Worker-FRESH", Entry::folder, 3599, false},
        {"Other-Folder", Entry::folder, 86400, false},
        {"glimmerdeck-visual-worker-LOWER", Entry::folder, 86400, false},
        {".Glimmerdeck-Visual-Worker-HIDDEN", Entry::folder, 86400, false},
        {"Glimmerdeck-Visual-Worker-FILE", Entry::file, 86400, false},
        {"Glimmerdeck-Visual-Worker-LINK", Entry::link, 86400, false},
        {"Glimmerdeck-Visual-Worker-FOREIGN", Entry::foreignFolder, 86400, false},
    };
    // Giving a folder to another user needs root. Without it the FOREIGN folder stays ours and
    // would rightly be swept, so its expectation is skipped further down.
    const bool canChown = ::geteuid() == 0;
    for (const Entry& entry : entries) {
        const QString entryPath = inTemp(QString::fromLatin1(entry.name));
        switch (entry.kind) {
        case Entry::folder:
        case Entry::foreignFolder:
            ASSERT_TRUE(QDir().mkdir(entryPath));
            writeFile(entryPath + QStringLiteral("/request.json"));
            if (entry.kind == Entry::foreignFolder && canChown) {
                // Any uid other than the effective one will do; as root this gives 0 + 4242 =
                // 4242. The group is left as it is.
                ASSERT_EQ(::chown(QFile::encodeName(entryPath).constData(), ::geteuid() + 4242, ::getegid()), 0);
            }
            break;
        case Entry::file:
            writeFile(entryPath);
            break;
        case Entry::link:
            ASSERT_TRUE(QFile::link(outside, entryPath));
            break;
        }
        // Ageing comes last because writing request.json into a folder resets the folder's
        // modification time to the present.
        age(entryPath, entry.ageSeconds);
    }

    // Passing the frozen m_now keeps the cut-off independent of how long the setup took; with the
    // real clock, the 3599-second entry could cross the limit during the test.
    VisualWorkerWorkspace::removeStaleWorkerWorkspaces(m_tempRoot, m_now);

    for (const Entry& entry : entries) {
        if (entry.kind == Entry::foreignFolder && !canChown) continue; // cannot give a folder away
        EXPECT_EQ(exists(inTemp(QString::fromLatin1(entry.name))), !entry.removed) << entry.name;
    }
    EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/keep.txt")));
}

} // namespace
} // namespace glimmerdeck
