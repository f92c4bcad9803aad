/*
 * Moves files into a trash folder under a temporary root and checks what is left on both sides. A
 * move returns an error and the name the file got in files/, and the record in info/ has that name
 * plus .trashinfo, with the text that infoText() gives for the source path and time. The first
 * fixture keeps source and trash under one root, while the one derived from it puts the source on
 * a second file system, where the file has to be copied and then removed. After a failed move the
 * tests also look for leftovers in the trash.
 */
#include "platform/photos/FreedesktopTrash.h"

#include "support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using glimmerdeck::platform::FreedesktopTrash;

namespace {

// Supplies the paths inside the trash and small file helpers. Nothing here creates the trash
// folder itself, so a test that needs earlier contents writes them first, and the others leave its
// creation to moveToTrash().
class FreedesktopTrashTest : public glimmerdeck::test::TempRootTest {
protected:
    QString trashFolder() const { return path(QStringLiteral("data/Trash")); }
    QString trashed(const QString& name) const { return trashFolder() + QStringLiteral("/files/") + name; }
    QString info(const QString& name) const { return trashFolder() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"); }
    // Hidden files are listed too, since the record of a name such as .hidden also starts with a
    // dot. A missing info folder gives an empty list, just like an empty one.
    QStringList infoFiles() const { return QDir(trashFolder() + QStringLiteral("/info")).entryList(QDir::Files | QDir::Hidden); }

    // Returns void because the ASSERT macros need it. A failed assertion leaves only this helper,
    // not the test that called it.
    static void write(const QString& file, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }
    // A file that cannot be opened reads as empty, so callers compare with content that is not
    // empty to notice a missing file.
    static QByteArray read(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Has no zone given, so it is local time. The one-digit month, day, hour, minute and second
    // show whether the record pads them with zeros.
    const QDateTime deletionTime{QDate(2026, 3, 5), QTime(7, 8, 9)};
};

TEST_F(FreedesktopTrashTest, TheHomeTrashFollowsXdgDataHome) {
    EXPECT_EQ(FreedesktopTrash::homeFolder(), path(QStringLiteral("data/Trash")));
}

TEST_F(FreedesktopTrashTest, TheInfoEscapesEveryPathByteButTheUnreservedOnesAndGivesTheLocalTime) {
    struct Case {
        QString path;
        QByteArray recorded;
    };
    const Case cases[] = {
        {QStringLiteral("/home/ann/Screenshots/Shot 1.png"), "/home/ann/Screenshots/Shot%201.png"},
        {QStringLiteral("/s/100% done.png"), "/s/100%25%20done.png"},
        {QStringLiteral("/s/a-b_c.d!e~f*g'h(i).png"), "/s/a-b_c.d!e~f*g'h(i).png"},
        {QStringLiteral("/s/#?&=+;:@$,.png"), "/s/%23%3F%26%3D%2B%3B%3A%40%24%2C.png"},
        {QStringLiteral("/s/caf\u00e9.png"), "/s/caf%C3%A9.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FreedesktopTrash::infoText(c.path, deletionTime),
                  "[Trash Info]\nPath=" + c.recorded + "\nDeletionDate=2026-03-05T07:08:09\n")
            << c.path.toStdString();
    }
    // A time in another zone is written as the local time it is.
    const QDateTime utc = deletionTime.toUTC();
    EXPECT_TRUE(FreedesktopTrash::infoText(QStringLiteral("/s/a.png"), utc).endsWith("DeletionDate=2026-03-05T07:08:09\n"));
}

TEST_F(FreedesktopTrashTest, AFileMovesIntoFilesBesideItsInfoInFoldersMadeForTheUserAlone) {
    const QString source = path(QStringLiteral("Screenshots/Shot 1.png"));
    write(source, "pixels");
    // Makes sure that the folders checked below come from the move and not from the setup.
    ASSERT_FALSE(QFileInfo::exists(trashFolder()));

    const FreedesktopTrash::Outcome outcome = FreedesktopTrash(trashFolder()).moveToTrash(source, deletionTime);

    ASSERT_FALSE(outcome.error) << outcome.error.message();
    EXPECT_EQ(outcome.name, QStringLiteral("Shot 1.png"));
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(read(trashed(QStringLiteral("Shot 1.png"))), "pixels");
    EXPECT_EQ(read(info(QStringLiteral("Shot 1.png"))), FreedesktopTrash::infoText(source, deletionTime));
    for (const QString& folder : {trashFolder(), trashFolder() + QStringLiteral("/files"), trashFolder() + QStringLiteral("/info")}) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
        // The mask keeps the set-id and sticky bits along with the permissions, so the mode has to
        // be exactly 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder.toStdString();
    }
}

TEST_F(FreedesktopTrashTest, ATakenNameGetsTheNextFreeVariantAndLeavesWhatWasThereAlone) {
    struct Case {
        QString name;
        QStringList takenInfos; // names whose info file exists already
        QStringList strayFiles; // entries in files/ without an info file
        QString expected;
    };
    // The number goes before the last suffix, so a.b.png becomes a.b.2.png, and at the end when
    // there is none, as in README.2. A leading dot does not start a suffix: .hidden becomes
    // .hidden.2. Counting starts at 2 and goes on past taken names, and a name counts as taken
    // even if only files/ has it.
    const Case cases[] = {
        {QStringLiteral("Shot.png"), {QStringLiteral("Shot.png")}, {}, QStringLiteral("Shot.2.png")},
        {QStringLiteral("Shot.png"), {QStringLiteral("Shot.png"), QStringLiteral("Shot.2.png")}, {}, QStringLiteral("Shot.3.png")},
        {QStringLiteral("Shot.png"), {}, {QStringLiteral("Shot.png")}, QStringLiteral("Shot.2.png")},
        {QStringLiteral("a.b.png"), {QStringLiteral("a.b.png")}, {}, QStringLiteral("a.b.2.png")},
        {QStringLiteral("README"), {QStringLiteral("README")}, {}, QStringLiteral("README.2")},
        {QStringLiteral(".hidden"), {QStringLiteral(".hidden")}, {}, QStringLiteral(".hidden.2")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // Each case starts with no trash, or names left by the case before would shift the
        // expected number. In the first round there is nothing to remove, so the result is not
        // checked.
        QDir(trashFolder()).removeRecursively();
        for (const QString& taken : c.takenInfos) {
            write(info(taken), "earlier");
            write(trashed(taken), "earlier file");
        }
        for (const QString& stray : c.strayFiles) write(trashed(stray), "stray");
        // A new library folder for each round, library1, library2 and so on, gives each source its
        // own path and so its own record text.
        const QString source = path(QStringLiteral("library%1/").arg(++round) + c.name);
        write(source, "new");

        const FreedesktopTrash::Outcome outcome = FreedesktopTrash(trashFolder()).moveToTrash(source, deletionTime);

        ASSERT_FALSE(outcome.error) << outcome.error.message();
        EXPECT_EQ(outcome.name, c.expected);
        EXPECT_EQ(read(trashed(c.expected)), "new");
        EXPECT_EQ(read(info(c.expected)), FreedesktopTrash::infoText(source, deletionTime));
        // Both halves of the earlier entry are compared, because overwriting either the record or
        // the file would lose something already in the trash.
        for (const QString& taken : c.takenInfos) {
            EXPECT_EQ(read(info(taken)), "earlier");
            EXPECT_EQ(read(trashed(taken)), "earlier file");
        }
        for (const QString& stray : c.strayFiles) {
            EXPECT_EQ(read(trashed(stray)), "stray");
            EXPECT_FALSE(QFileInfo::exists(info(stray))) << "the info file of a name that could not be used is gone";
        }
    }
}

TEST_F(FreedesktopTrashTest, AFileThatIsGoneFailsAndLeavesNoInfoFile) {
    const FreedesktopTrash trash(trashFolder());
    const FreedesktopTrash::Outcome outcome = trash.moveToTrash(path(QStringLiteral("Screenshots/none.png")), deletionTime);
    // Comparing with std::errc goes by the meaning of the error, so the test does not depend on
    // which error category the code comes from.
    EXPECT_EQ(outcome.error, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(outcome.name.isEmpty());
    EXPECT_TRUE(infoFiles().isEmpty());
}

// A library on another file system than the trash: a tmpfs under /dev/shm, when there is one.
class FreedesktopTrashAcrossFileSystemsTest : public FreedesktopTrashTest {
protected:
    // The base setup has to run first, because root() is compared below. Skipping here also keeps
    // the test body from running.
    void SetUp() override {
        FreedesktopTrashTest::SetUp();
        m_other = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/trash-test-XXXXXX"));
        struct stat here {}, there {};
        // The paths are only examined once the temporary folder is valid. Equal device numbers
        // mean one file system, where a plain rename could succeed and the copying would not be
        // tested.
        if (!m_other->isValid() || ::stat(QFile::encodeName(root()).constData(), &here) != 0 ||
            ::stat(QFile::encodeName(m_other->path()).constData(), &there) != 0 || here.st_dev == there.st_dev) {
            GTEST_SKIP() << "no second file system to trash from";
        }
    }
    QString otherFile(const QString& name) const { return m_other->filePath(name); }

private:
    // Lives as long as the fixture, and QTemporaryDir deletes the folder with its contents when it
    // is destroyed.
    std::unique_ptr<QTemporaryDir> m_other;
};

TEST_F(FreedesktopTrashAcrossFileSystemsTest, AFileIsCopiedInWithItsModeAndTimeThenRemoved) {
    const QString source = otherFile(QStringLiteral("Shot.png"));
    // 700 * 1024 + 3 makes 716,803 bytes. The different last three bytes show whether the tail
    // after the last full chunk is copied too.
    const QByteArray content = QByteArray(700 * 1024, 'x') + "end"; // more than one copy chunk
    write(source, content);
    // Set explicitly, so that the expected mode does not depend on the umask under which the file
    // was written.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    // The first entry is the access time and the second the modification time, which is the one
    // checked below. Its fraction of 456 ms would be lost by a copy that keeps whole seconds only.
    // The times are set after the write, since writing changes them.
    const struct timespec times[2] = {{1'700'000'000, 0}, {1'700'000'123, 456'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(source).constData(), times, 0), 0);

    const FreedesktopTrash::Outcome outcome = FreedesktopTrash(trashFolder()).moveToTrash(source, deletionTime);

    ASSERT_FALSE(outcome.error) << outcome.error.message();
    EXPECT_FALSE(QFileInfo::exists(source));
    EXPECT_EQ(read(trashed(QStringLiteral("Shot.png"))), content);
    EXPECT_EQ(read(info(QStringLiteral("Shot.png"))), FreedesktopTrash::infoText(source, deletionTime));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(trashed(QStringLiteral("Shot.png"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'123);
    EXPECT_EQ(st.st_mtim.tv_nsec, 456'000'000);
}

TEST_F(FreedesktopTrashAcrossFileSystemsTest, ALinkThatCannotBeCopiedStaysAndLeavesNothingInTheTrash) {
    // The target exists, so the move does not fail because the link leads nowhere.
    write(otherFile(QStringLiteral("target.png")), "pixels");
    const QString link = otherFile(QStringLiteral("link.png"));
    ASSERT_EQ(::symlink("target.png", QFile::encodeName(link).constData()), 0);

    const FreedesktopTrash::Outcome outcome = FreedesktopTrash(trashFolder()).moveToTrash(link, deletionTime);

    EXPECT_TRUE(outcome.error);
    // Looks at the link itself and not at its target, so it fails if the link was removed or
    // replaced by a copy of the file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(infoFiles().isEmpty());
    // QDir::System is needed to list broken links. A link recreated in the trash would point to a
    // target.png that is not there, and would otherwise go unseen.
    EXPECT_TRUE(QDir(trashFolder() + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
}

} // namespace
