// The share menu's entries over real files: the picture copied upright in full after a decode off
// the main thread (only the last of overlapping copies lands), the paths as text, the reveal and the
// open handed to the workspace, and the mail program run as a child process with an argument list.
#include "ui/actions/StandardShareTargets.h"

#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/TestImages.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

using glimmerdeck::test::drainBackgroundWork;
using glimmerdeck::test::waitUntil;

// Catches what QDesktopServices hands to the file scheme's handler.
class StandardShareUrlCatcher final : public QObject {
    Q_OBJECT

public:
    QList<QUrl> urls;

public Q_SLOTS:
    // setUrlHandler finds this slot by the string "open" through the meta-object system, so
    // renaming it still compiles and only shows up as a failure at run time.
    void open(const QUrl& url) { urls << url; }
};

// Gives each test a temporary root, an empty clipboard and the PATH it started with. Clipboard and
// environment belong to the whole process, so what one test leaves there would otherwise reach the
// next.
class StandardShareTargetsTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        // Saved before a test can prepend its own folder; installRecordingMailer() also builds the
        // new PATH from this value.
        m_savedPath = qgetenv("PATH");
        clipboard()->clear();
    }
    void TearDown() override {
        qputenv("PATH", m_savedPath);
        clipboard()->clear();
        LoggedTempRootTest::TearDown();
    }

    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }

    // Builds a whole new set of entries on each call, with reveals going into the fixture's list
    // and opens through QDesktopServices. The reveal lambda holds the fixture's pointer, so the
    // entries must not be used after the test ends.
    QList<ShareTarget> makeTargets(QString mailProgram = QStringLiteral("xdg-email")) {
        return StandardShareTargets::make({
            .workspace = {.open = [](const QUrl& url) { return QDesktopServices::openUrl(url); },
                          .reveal = [this](const QList<QUrl>& urls) { revealed << urls; }},
            .clipboard = clipboard(),
            .mailProgram = std::move(mailProgram),
        });
    }
    // Finds an entry by title and returns a copy, while the rest of its set is destroyed on
    // return. Tests that need two calls on the same entry keep a list from makeTargets() instead.
    ShareTarget target(const QString& title) {
        for (const ShareTarget& candidate : makeTargets()) {
            if (candidate.title == title) return candidate;
        }
        // ADD_FAILURE marks the test failed without leaving the function, so a value still has to
        // be returned after it.
        ADD_FAILURE() << "no target " << title.toStdString();
        return {};
    }
    QUrl shot(const QString& name, const QImage& image) {
        const QString file = path(QStringLiteral("shots/") + name);
        EXPECT_TRUE(QDir().mkpath(path(QStringLiteral("shots"))));
        glimmerdeck::test::writeImage(image, file);
        return QUrl::fromLocalFile(file);
    }
    // A stand-in for the mail program on PATH that writes its arguments, one a line, beside itself.
    QString installRecordingMailer() {
        const QString folder = path(QStringLiteral("bin"));
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile script(folder + QStringLiteral("/xdg-email"));
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // The arguments go to "arguments.part" first and are renamed when complete. The test waits
        // for "arguments" to exist, so the rename keeps it from reading a half-written list.
        script.write("#!/bin/sh\n"
                     "out=\"$(dirname \"$0\")/arguments\"\n"
                     "for argument in \"$@\"; do printf '%s\\n' \"$argument\"; done > \"$out.part\"\n"
                     "mv \"$out.part\" \"$out\"\n");
        // Closing flushes the text to disk, and Linux refuses to execute a file that is still open
        // for writing.
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The folder goes in front, so this xdg-email is found before an installed one, while the
        // rest of PATH still leads the script to dirname and mv.
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_savedPath);
        return folder + QStringLiteral("/arguments");
    }

    // One inner list for each reveal call, so a test can tell one call with two files from two
    // calls with one file.
    QList<QList<QUrl>> revealed;

private:
    QByteArray m_savedPath;
};

TEST_F(StandardShareTargetsTest, OffersTheEntriesInMenuOrder) {
    QStringList titles;
    for (const ShareTarget& entry : makeTargets()) {
        titles << entry.title;
        EXPECT_TRUE(entry.share) << entry.title.toStdString();
    }
    // The order matters to other tests too: the overlapping copies use targets[0] as Copy Image,
    // and the missing mail program uses last() as the email entry.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Copy Image"), QStringLiteral("Copy File Path"),
                                   QStringLiteral("Show in Folder"), QStringLiteral("Open in Default App"),
                                   QStringLiteral("Email as Attachment")}));
}

TEST_F(StandardShareTargetsTest, CopyImagePutsTheWholeUprightPictureOnTheClipboard) {
    const QImage picture = glimmerdeck::test::twoToneImage(64, 32);
    const struct {
        const char* name;
        QString file;
        QByteArray bytes; // written as they are when not empty
        QSize expected;
    } cases[] = {
        {"png", QStringLiteral("flat.png"), {}, QSize(64, 32)},
        {"jpeg turned by its orientation", QStringLiteral("turned.jpg"),
         glimmerdeck::test::jpegWithOrientation(picture, 6), QSize(32, 64)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the wait below would be met at once by the picture the previous case left
        // behind.
        clipboard()->clear();
        QUrl file = shot(c.file, picture);
        // Replaces the file shot() has just written, keeping its name, because a plain QImage save
        // would not carry the orientation tag this case needs.
        if (!c.bytes.isEmpty()) glimmerdeck::test::writeBytes(file.toLocalFile(), c.bytes);
        // The second file is 8 by 8, so copying the wrong one would show in the size check.
        target(QStringLiteral("Copy Image")).share({file, shot(QStringLiteral("other.png"), glimmerdeck::test::twoToneImage(8, 8))});
        ASSERT_TRUE(waitUntil([&] { return !clipboard()->image().isNull(); }));
        const QImage copied = clipboard()->image();
        EXPECT_EQ(copied.size(), c.expected) << "the first file, in full";
        // Only the unturned case has known places for the colours: in a 64 by 32 picture x = 4
        // lies near the left edge and x = 60 near the right, both at mid-height.
        if (c.expected == picture.size()) {
            EXPECT_EQ(copied.pixelColor(4, 16), QColor(Qt::red));
            EXPECT_EQ(copied.pixelColor(60, 16), QColor(Qt::blue));
        }
    }
}

TEST_F(StandardShareTargetsTest, OnlyTheLastOfOverlappingImageCopiesLands) {
    // Three million pixels against 600 in the second picture, so the first decode is likely to
    // finish after the second, which is the order that could overwrite the newer copy.
    const QUrl first = shot(QStringLiteral("first.png"), glimmerdeck::test::twoToneImage(2000, 1500));
    const QUrl second = shot(QStringLiteral("second.png"), glimmerdeck::test::twoToneImage(30, 20, Qt::green, Qt::green));
    const QList<ShareTarget> targets = makeTargets();
    // Created after SetUp has cleared the clipboard, so it counts just the changes the two copies
    // make.
    QSignalSpy changes(clipboard(), &QClipboard::dataChanged);
    targets[0].share({first});
    targets[0].share({second});
    ASSERT_TRUE(waitUntil([&] { return !clipboard()->image().isNull(); }));
    // The wait above ends with the first picture to land. Draining lets the other decode finish
    // too, so a late overwrite would be seen by the checks below.
    drainBackgroundWork();
    EXPECT_EQ(clipboard()->image().size(), QSize(30, 20));
    EXPECT_EQ(changes.size(), 1) << "the overtaken copy put nothing down";
}

TEST_F(StandardShareTargetsTest, AFileThatDoesNotDecodeLeavesTheClipboardAloneAndIsLogged) {
    const QString file = path(QStringLiteral("broken.png"));
    glimmerdeck::test::writeBytes(file, QByteArrayLiteral("not an image at all"));
    clipboard()->setText(QStringLiteral("kept"));
    target(QStringLiteral("Copy Image")).share({QUrl::fromLocalFile(file)});
    ASSERT_TRUE(waitUntil([&] { return !logMessages().isEmpty(); }));
    // The log line alone does not prove the copy is over, so the remaining work runs out before
    // the clipboard is checked.
    drainBackgroundWork();
    EXPECT_EQ(clipboard()->text(), QStringLiteral("kept"));
    EXPECT_FALSE(clipboard()->mimeData()->hasImage());
    EXPECT_TRUE(logMessages().last().startsWith(QStringLiteral("Share: could not read the image to copy: item#")))
        << logMessages().last().toStdString();
    EXPECT_FALSE(logMessages().last().contains(QStringLiteral("broken"))) << "no plain path in the log";
}

TEST_F(StandardShareTargetsTest, CopyFilePathPutsThePathsOneALine) {
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/shots/Screenshot 1.png")),
                            QUrl::fromLocalFile(QStringLiteral("/shots/été #2.png"))};
    target(QStringLiteral("Copy File Path")).share(files);
    EXPECT_EQ(clipboard()->text(), QStringLiteral("/shots/Screenshot 1.png\n/shots/été #2.png"));
}

TEST_F(StandardShareTargetsTest, ShowInFolderRevealsTheFilesTogether) {
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/shots/a.png")),
                            QUrl::fromLocalFile(QStringLiteral("/shots/b.png"))};
    target(QStringLiteral("Show in Folder")).share(files);
    // The expected value is one call holding both files; a reveal for each file would give two
    // inner lists and fail.
    EXPECT_EQ(revealed, QList<QList<QUrl>>{files});
}

TEST_F(StandardShareTargetsTest, OpenInDefaultAppOpensEachFile) {
    StandardShareUrlCatcher catcher;
    // While this handler is set, openUrl calls the catcher's slot directly for file URLs, so no
    // application starts and the result can be read without waiting.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    const QList<QUrl> files{QUrl::fromLocalFile(QStringLiteral("/shots/a b.png")),
                            QUrl::fromLocalFile(QStringLiteral("/shots/c.png"))};
    target(QStringLiteral("Open in Default App")).share(files);
    // The handler is process-wide and the catcher is a local, so it is removed before the catcher
    // goes out of scope.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.urls, files);
}

TEST_F(StandardShareTargetsTest, EmailRunsTheMailProgramWithEveryFileAttachedAndNoShell) {
    const QString arguments = installRecordingMailer();
    // Quotes, spaces and a command substitution stay part of the name: no shell reads them.
    const QString tricky = path(QStringLiteral("shots/it's $(touch pwned) & more.png"));
    const QString plain = path(QStringLiteral("shots/plain.png"));
    target(QStringLiteral("Email as Attachment")).share({QUrl::fromLocalFile(tricky), QUrl::fromLocalFile(plain)});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(arguments); }));
    QFile recorded(arguments);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // The recorder ends each argument with a newline, so the split leaves an empty last part that
    // SkipEmptyParts drops. Two files give four arguments, each path behind its own --attach.
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("--attach"), tricky, QStringLiteral("--attach"), plain}));
    // A shell would have run the touch in the child's working directory; the temporary root and
    // the current directory are both checked for its file.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST_F(StandardShareTargetsTest, AMailProgramThatDoesNotStartIsLogged) {
    const QList<ShareTarget> targets = makeTargets(QStringLiteral("glimmerdeck-test-no-such-mailer"));
    // The file is never created: the start fails before anything could read it, so the path is
    // enough.
    targets.last().share({QUrl::fromLocalFile(path(QStringLiteral("a.png")))});
    ASSERT_TRUE(waitUntil([&] { return !logMessages().isEmpty(); }));
    EXPECT_EQ(logMessages().last(), QStringLiteral("Share: the mail program did not start"));
}

} // namespace
} // namespace glimmerdeck::ui::test

#include "StandardShareTargetsTest.moc"
