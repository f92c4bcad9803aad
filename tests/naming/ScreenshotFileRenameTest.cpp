#include "naming/ScreenshotFileRename.h"
#include "naming/ScreenshotRenameError.h"
#include "naming/NamingTestFiles.h"
#include "platform/fileattributes/ExclusiveRename.h"
#include "support/TempRoot.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sys/xattr.h>
#include <thread>

using namespace glimmerdeck;
using namespace glimmerdeck::naming;
using glimmerdeck::test::fileBytes;
using glimmerdeck::test::hasRenamedMarker;
using glimmerdeck::test::identityOf;

namespace {

using Code = ScreenshotRenameError::Code;

class ScreenshotFileRenameTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(folder()));
    }
    QString folder() const { return path(QStringLiteral("shots")); }
    QString inFolder(const QString& name) const { return folder() + QLatin1Char('/') + name; }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(inFolder(name)); }
    // Writes a file whose bytes name it, so that every file can be traced after the renames.
    QString make(const QString& name) {
        test::writeBytes(inFolder(name), name.toUtf8());
        return inFolder(name);
    }
    // Renames `name` to `title`; the code of the error thrown, or the new file name ("" for none).
    std::variant<QString, Code> rename(const QString& name, const QString& title) {
        try {
            const auto renamed = renameScreenshotFile(url(name), title, identityOf(inFolder(name)));
            return renamed ? renamed->fileName() : QString();
        } catch (const ScreenshotRenameError& error) {
            return error.code();
        }
    }
};

using Outcome = std::variant<QString, Code>;

TEST_F(ScreenshotFileRenameTest, TakesTheFirstFreeNumberedNameAndKeepsTheExtensionExactly) {
    struct Case {
        QStringList taken;
        QString file;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {{}, QStringLiteral("shot.png"), QStringLiteral("Invoice.png")},
        {{QStringLiteral("Invoice.png")}, QStringLiteral("shot.png"), QStringLiteral("Invoice (2).png")},
        {{QStringLiteral("Invoice.png"), QStringLiteral("Invoice (2).png")}, QStringLiteral("shot.png"),
         QStringLiteral("Invoice (3).png")},
        // Reached before any free name: already named after the title.
        {{QStringLiteral("Invoice.png"), QStringLiteral("Invoice (2).png")}, QStringLiteral("Invoice (3).png"), QString()},
        {{QStringLiteral("Invoice.png")}, QStringLiteral("Invoice (3).png"), QStringLiteral("Invoice (2).png")},
        {{}, QStringLiteral("Invoice (3).png"), QStringLiteral("Invoice.png")},
        {{}, QStringLiteral("Invoice.png"), QString()},
        // Another extension is another name.
        {{QStringLiteral("Invoice.jpg")}, QStringLiteral("shot.png"), QStringLiteral("Invoice.png")},
        {{}, QStringLiteral("shot.PNG"), QStringLiteral("Invoice.PNG")},
        {{}, QStringLiteral("shot"), QStringLiteral("Invoice")},
        {{}, QStringLiteral("archive.tar.gz"), QStringLiteral("Invoice.gz")},
        // Case counts: a differently cased name is not the title.
        {{}, QStringLiteral("invoice.png"), QStringLiteral("Invoice.png")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " with " + c.taken.join(QLatin1Char(',')).toStdString());
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        for (const QString& name : c.taken) make(name);
        make(c.file);
        const Outcome outcome = rename(c.file, QStringLiteral("Invoice"));
        EXPECT_EQ(outcome, c.outcome);
        for (const QString& name : c.taken) EXPECT_EQ(fileBytes(inFolder(name)), name.toUtf8()) << name.toStdString();
        const QString now = std::get<QString>(outcome).isEmpty() ? c.file : std::get<QString>(outcome);
        EXPECT_EQ(fileBytes(inFolder(now)), c.file.toUtf8());
        EXPECT_EQ(test::entriesOf(folder()).size(), c.taken.size() + 1);
    }
}

TEST_F(ScreenshotFileRenameTest, CanonicallyEquivalentNameIsTheSameName) {
    make(QStringLiteral("Cafe\u0301.png"));
    EXPECT_EQ(rename(QStringLiteral("Cafe\u0301.png"), QStringLiteral("Caf\u00e9")), Outcome(QString()));
    EXPECT_TRUE(QFile::exists(inFolder(QStringLiteral("Cafe\u0301.png"))));
}

TEST_F(ScreenshotFileRenameTest, AllThousandNamesTakenLeavesTheFileUntouched) {
    make(QStringLiteral("Invoice.png"));
    for (int n = 2; n <= 1000; ++n) make(QStringLiteral("Invoice (%1).png").arg(n));
    const QString file = make(QStringLiteral("Screenshot 2024-05-01 at 10.00.00.png"));
    const auto before = library::ScreenshotFileRevision::read(file);

    EXPECT_EQ(rename(QStringLiteral("Screenshot 2024-05-01 at 10.00.00.png"), QStringLiteral("Invoice")),
              Outcome(Code::fileExists));
    EXPECT_EQ(library::ScreenshotFileRevision::read(file), before);
    EXPECT_EQ(fileBytes(file), QByteArray("Screenshot 2024-05-01 at 10.00.00.png"));
    EXPECT_FALSE(hasRenamedMarker(file));
    EXPECT_EQ(test::entriesOf(folder()).size(), 1001);
    EXPECT_EQ(fileBytes(inFolder(QStringLiteral("Invoice (1000).png"))), QByteArray("Invoice (1000).png"));
}

TEST_F(ScreenshotFileRenameTest, TitlesThatAreNotCleanAreInvalidNames) {
    make(QStringLiteral("shot.png"));
    for (const QString& title :
         {QString(), QStringLiteral("a/b"), QStringLiteral("a:b"), QStringLiteral(" Invoice"), QStringLiteral("Invoice."),
          QStringLiteral("\"Invoice\""), QStringLiteral("two  spaces"), QStringLiteral("line\nbreak"),
          QStringLiteral("x").repeated(101)}) {
        EXPECT_EQ(rename(QStringLiteral("shot.png"), title), Outcome(Code::invalidFileName)) << title.toStdString();
    }
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("shot.png")});
    EXPECT_EQ(rename(QStringLiteral("shot.png"), QStringLiteral("x").repeated(100)),
              Outcome(QStringLiteral("x").repeated(100) + QStringLiteral(".png")));
}

TEST_F(ScreenshotFileRenameTest, OnlyDefaultScreenshotNamesGetTheMarker) {
    struct Case {
        QString base;
        bool marked;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("Screenshot 2024-05-01 at 10.00.00"), true},
        {QStringLiteral("screen shot 2023-01-01 at 9.41.22 pm"), true},
        {QStringLiteral("Screenshot 2024-03-05 at 10.11.12 (2)"), true},
        {QStringLiteral("Screenshot from 2024-05-01 10-00-00"), true}, // the GNOME default
        {QStringLiteral("Screenshot_20240501_100000"), true},          // the KDE default
        {QStringLiteral("Screenshot_2023-01-01"), false},
        {QStringLiteral("Photo 2023-01-01 at 9.41"), false},
        {QStringLiteral("Screenshot 2024-05-01 at"), false},
        {QStringLiteral("Screenshot from 2024-05-01"), false},
        {QStringLiteral("notes"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        const QString name = c.base + QStringLiteral(".png");
        make(name);
        const Outcome outcome = rename(name, QStringLiteral("Invoice"));
        ASSERT_EQ(outcome, Outcome(QStringLiteral("Invoice.png")));
        EXPECT_EQ(hasRenamedMarker(inFolder(QStringLiteral("Invoice.png"))), c.marked);
        ASSERT_TRUE(QFile::remove(inFolder(QStringLiteral("Invoice.png"))));
    }
}

TEST_F(ScreenshotFileRenameTest, AlreadyNamedFileGetsNoMarker) {
    make(QStringLiteral("Invoice.png"));
    EXPECT_EQ(rename(QStringLiteral("Invoice.png"), QStringLiteral("Invoice")), Outcome(QString()));
    EXPECT_FALSE(hasRenamedMarker(inFolder(QStringLiteral("Invoice.png"))));
}

TEST_F(ScreenshotFileRenameTest, ScreenCaptureFlagTakesThePlaceOfTheMarker) {
    const QString file = make(QStringLiteral("Screenshot 2024-05-01 at 10.00.00.png"));
    const QByteArray flag("1");
    ASSERT_EQ(::setxattr(QFile::encodeName(file).constData(), sources::DesktopScreenshotOrganizer::kScreenCaptureAttribute,
                         flag.constData(), flag.size(), 0),
              0);
    ASSERT_EQ(rename(QStringLiteral("Screenshot 2024-05-01 at 10.00.00.png"), QStringLiteral("Invoice")),
              Outcome(QStringLiteral("Invoice.png")));
    EXPECT_FALSE(hasRenamedMarker(inFolder(QStringLiteral("Invoice.png"))));
}

TEST_F(ScreenshotFileRenameTest, FileReplacedAfterItsIdentityWasTakenIsNoSuchFile) {
    const QString file = make(QStringLiteral("shot.png"));
    const auto identity = identityOf(file);
    test::writeBytes(path(QStringLiteral("other.png")), "the replacement");
    ASSERT_EQ(::rename(QFile::encodeName(path(QStringLiteral("other.png"))).constData(), QFile::encodeName(file).constData()), 0);

    try {
        renameScreenshotFile(url(QStringLiteral("shot.png")), QStringLiteral("Invoice"), identity);
        FAIL() << "renamed a file that is not the one identified";
    } catch (const ScreenshotRenameError& error) {
        EXPECT_EQ(error.code(), Code::noSuchFile);
    }
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("shot.png")});
    EXPECT_EQ(fileBytes(file), QByteArray("the replacement"));

    ASSERT_TRUE(QFile::remove(file));
    EXPECT_THROW(renameExclusively(url(QStringLiteral("shot.png")), url(QStringLiteral("x.png")), identity),
                 ScreenshotRenameError);
}

// Another file takes the source's name between the identity check and the move, on the linking road.
std::error_code swapThenLink(const QString& from, const QString& to, const platform::MovedFileCheck& check) {
    const QString newcomer = from + QStringLiteral(".newcomer");
    test::writeBytes(newcomer, "newcomer");
    if (::rename(QFile::encodeName(newcomer).constData(), QFile::encodeName(from).constData()) != 0) {
        return {errno, std::generic_category()};
    }
    return platform::moveByLinking(from, to, check);
}

TEST_F(ScreenshotFileRenameTest, FileSwappedInJustBeforeALinkingMoveIsNotMoved) {
    const QString file = make(QStringLiteral("shot.png"));
    try {
        renameExclusively(url(QStringLiteral("shot.png")), url(QStringLiteral("Invoice.png")), identityOf(file), &swapThenLink);
        FAIL() << "moved the file that took the name";
    } catch (const ScreenshotRenameError& error) {
        EXPECT_EQ(error.code(), Code::noSuchFile);
    }
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("shot.png")});
    EXPECT_EQ(fileBytes(file), QByteArray("newcomer"));
}

TEST_F(ScreenshotFileRenameTest, SymbolicLinkIsNeverRenamed) {
    const QString target = make(QStringLiteral("target.png"));
    ASSERT_TRUE(QFile::link(target, inFolder(QStringLiteral("link.png"))));
    EXPECT_THROW(renameExclusively(url(QStringLiteral("link.png")), url(QStringLiteral("Invoice.png")), identityOf(target)),
                 ScreenshotRenameError);
    EXPECT_FALSE(QFile::exists(inFolder(QStringLiteral("Invoice.png"))));
}

TEST_F(ScreenshotFileRenameTest, RefusedRenameIsThePosixErrorAndTheFileKeepsItsName) {
    make(QStringLiteral("shot.png"));
    test::RefusingFolder refusing(folder());
    if (!refusing.isRefusing()) GTEST_SKIP() << refusing.reason();
    const Outcome outcome = rename(QStringLiteral("shot.png"), QStringLiteral("Invoice"));
    ASSERT_EQ(outcome, Outcome(Code::posix));
    try {
        renameScreenshotFile(url(QStringLiteral("shot.png")), QStringLiteral("Invoice"), identityOf(inFolder(QStringLiteral("shot.png"))));
    } catch (const ScreenshotRenameError& error) {
        EXPECT_TRUE(error.errorNumber() == EPERM || error.errorNumber() == EACCES) << error.errorNumber();
    }
    EXPECT_EQ(test::entriesOf(folder()), QStringList{QStringLiteral("shot.png")});
}

// Another writer creates the destination at the same moment: whichever comes first keeps the name,
// and neither file loses a byte, whether the move is the kernel's exclusive rename or the linking road.
class RacingDestinationTest : public ScreenshotFileRenameTest, public ::testing::WithParamInterface<NoReplaceMove> {};

TEST_P(RacingDestinationTest, NoFileLosesAByte) {
    constexpr int kRounds = 200;
    int renamedFirst = 0;
    int createdFirst = 0;
    for (int round = 0; round < kRounds; ++round) {
        const QString source = inFolder(QStringLiteral("shot-%1.png").arg(round));
        const QString destination = inFolder(QStringLiteral("Invoice-%1.png").arg(round));
        const QByteArray ours = "source " + QByteArray::number(round);
        const QByteArray theirs = "other writer " + QByteArray::number(round);
        test::writeBytes(source, ours);
        const auto identity = identityOf(source);

        std::atomic<bool> ready{false};
        std::atomic<bool> start{false};
        bool created = false;
        std::thread writer([&] {
            ready = true;
            while (!start.load()) {
            }
            const int fd = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0) return;
            created = ::write(fd, theirs.constData(), size_t(theirs.size())) == theirs.size();
            ::close(fd);
        });
        while (!ready.load()) std::this_thread::yield();
        start = true;
        bool moved = true;
        try {
            renameExclusively(QUrl::fromLocalFile(source), QUrl::fromLocalFile(destination), identity, GetParam());
        } catch (const ScreenshotRenameError& error) {
            EXPECT_EQ(error.errorNumber(), EEXIST);
            moved = false;
        }
        writer.join();

        ASSERT_NE(moved, created) << "round " << round;
        if (moved) {
            ++renamedFirst;
            EXPECT_FALSE(QFile::exists(source));
            EXPECT_EQ(fileBytes(destination), ours);
        } else {
            ++createdFirst;
            EXPECT_EQ(fileBytes(source), ours);
            EXPECT_EQ(fileBytes(destination), theirs);
        }
    }
    EXPECT_EQ(renamedFirst + createdFirst, kRounds);
}

INSTANTIATE_TEST_SUITE_P(BothMoves, RacingDestinationTest,
                         ::testing::Values(&platform::renameWithoutReplacing, &platform::moveByLinking));

} // namespace
