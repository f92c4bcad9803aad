/*
 * Checks what a dragged screenshot offers a receiver, using real files in a temporary root. A
 * typical test writes a file through the fixture, has a provider build the mime data for it, then
 * asks for formats, URLs or bytes as a drop target would. The export folder is listed between
 * those steps, which shows the moment an export happens and that it happens once. The provider
 * takes the fixture's clock when it is created, so a test that wants another time must replace the
 * clock first.
 */
#include "ui/actions/ScreenshotDragMimeData.h"
#include "ui/actions/ScreenshotDragProvider.h"

#include "support/EventLoopWait.h"
#include "support/TempRoot.h"
#include "support/TestImages.h"

#include "core/Executor.h"
#include "core/FileNameCodec.h"
#include "core/VirtualClock.h"
#include "library/CustomAsset.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace glimmerdeck::ui {
namespace {

class ScreenshotDragMimeDataTest : public glimmerdeck::test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        QDir().mkpath(path(QStringLiteral("Shots")));
        png = glimmerdeck::test::pngBytes(glimmerdeck::test::twoToneImage(40, 30));
    }
    void TearDown() override {
        // Expired exports are removed on a background thread, so that work has to finish before
        // the base class takes down the root it runs in.
        glimmerdeck::test::drainBackgroundWork();
        TempRootTest::TearDown();
    }

    // The name is kept as the file's base name, because the exports are later expected to carry it
    // unchanged. The Shots folder must already exist, which SetUp sees to.
    QString shot(const QString& name, const QByteArray& bytes) {
        const QString file = path(QStringLiteral("Shots/") + name);
        glimmerdeck::test::writeBytes(file, bytes);
        return file;
    }
    ScreenshotDragExportFolder exports() const { return ScreenshotDragExportFolder::under(paths()); }
    // Lists the direct subfolders of the export root, so the count equals the number of exported
    // files. A root that does not exist yet lists as empty too, the same as a root without
    // exports.
    QStringList exportFolders() const {
        return QDir(exports().root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // The clock pointer is copied at this call, so assigning a new clock affects providers made
    // afterwards. With the default empty lookup a Photos asset has no file to drag.
    ScreenshotDragProvider provider(ScreenshotDragProvider::PhotosFile photosFile = {}) const {
        return ScreenshotDragProvider({.exports = exports(), .clock = clock, .photosFile = std::move(photosFile)});
    }
    static library::ScreenshotSource fileShot(const QString& file) {
        return library::ScreenshotSource(library::CustomAsset(QUrl::fromLocalFile(file)));
    }
    // A file that cannot be opened reads as empty, so comparing it with the expected bytes fails
    // the test without a separate check.
    static QByteArray contents(const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    QByteArray png;
};

TEST_F(ScreenshotDragMimeDataTest, NothingIsExportedUntilAReceiverAsksForTheList) {
    const QString file = shot(QStringLiteral("Report.png"), png);
    const auto mime = provider().makeMimeData({fileShot(file)});
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->formats(), (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("image/png")}));
    EXPECT_TRUE(mime->hasUrls());
    // Listing the formats and asking hasUrls() must not export: a drop target can do both while
    // the pointer merely passes over it.
    EXPECT_FALSE(mime->hasExported());
    EXPECT_TRUE(exportFolders().isEmpty());

    const QList<QUrl> urls = mime->urls();
    ASSERT_EQ(urls.size(), 1);
    const QString exported = urls[0].toLocalFile();
    EXPECT_EQ(QFileInfo(exported).fileName(), QStringLiteral("Report.png"));
    // Two steps up from root/folder/Report.png give the root, so the export lies exactly one
    // folder below it.
    EXPECT_EQ(QFileInfo(QFileInfo(exported).path()).path(), exports().root());
    EXPECT_EQ(contents(exported), png);
    EXPECT_EQ(exportFolders().size(), 1);

    // The transport's form: the same file as the text of a list.
    EXPECT_EQ(mime->data(QStringLiteral("text/uri-list")), urls[0].toEncoded() + "\r\n");
    // The second request, in another form, reuses the first export. A new one per request would
    // make this 2.
    EXPECT_EQ(exportFolders().size(), 1);
}

TEST_F(ScreenshotDragMimeDataTest, AnExportIsALinkSoTheReceiverCannotMoveOrDeleteTheLibrarysFile) {
    const QString file = shot(QStringLiteral("Kept.png"), png);
    const auto mime = provider().makeMimeData({fileShot(file)});
    const QString exported = mime->urls().value(0).toLocalFile();
    struct stat original {}, link {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &original), 0);
    ASSERT_EQ(::stat(QFile::encodeName(exported).constData(), &link), 0);
    // stat follows symbolic links, so equal inode numbers show that both names lead to one and the
    // same file rather than to a copy.
    EXPECT_EQ(original.st_ino, link.st_ino);

    // A receiver that moves what it got, then one that deletes it.
    const QString moved = path(QStringLiteral("Receiver.png"));
    // Both paths lie in the temporary root. Renaming and then removing affects the exported name,
    // and the library's name must still lead to the full contents.
    ASSERT_TRUE(QFile::rename(exported, moved));
    ASSERT_TRUE(QFile::remove(moved));
    EXPECT_EQ(contents(file), png);
}

// A name that is not valid UTF-8 reaches the receiver as its own bytes: the list names the exported
// link percent-encoded byte for byte, and the image is the file's.
TEST_F(ScreenshotDragMimeDataTest, ANameThatIsNotValidUtf8IsOfferedByItsOwnBytes) {
    // The byte 0xFF cannot occur in valid UTF-8, so the name is put together as bytes instead of
    // as a QString. The hex escape ends at the dot, which is not a hex digit.
    const QByteArray native = QFile::encodeName(path(QStringLiteral("Shots"))) + "/Shot \xFF.png";
    glimmerdeck::test::writeBytes(path(QStringLiteral("Shots/drawn.png")), png);
    // The file is first written under a plain name because the helper takes a QString. The C call
    // then renames it to the exact bytes.
    ASSERT_EQ(::rename(QFile::encodeName(path(QStringLiteral("Shots/drawn.png"))).constData(), native.constData()), 0);
    const auto mime = provider().makeMimeData({fileShot(decodeFileName(native))});
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->data(QStringLiteral("image/png")), png);

    const QByteArray list = mime->data(QStringLiteral("text/uri-list"));
    ASSERT_TRUE(list.endsWith("/Shot%20%FF.png\r\n")) << list.toStdString();
    const QByteArray exported = QByteArray::fromPercentEncoding(list.chopped(2).mid(int(std::strlen("file://"))));
    struct stat original {}, link {};
    ASSERT_EQ(::stat(native.constData(), &original), 0);
    ASSERT_EQ(::stat(exported.constData(), &link), 0) << exported.toStdString();
    EXPECT_EQ(original.st_ino, link.st_ino);
}

TEST_F(ScreenshotDragMimeDataTest, WithoutAnExportFolderTheDragOffersTheLibrarysFileItself) {
    const QString file = shot(QStringLiteral("Shot.png"), png);
    // A regular file occupies the path of the export root, so no folder can be created in it and
    // exporting must fail.
    glimmerdeck::test::writeBytes(path(QStringLiteral("not-a-folder")), QByteArrayLiteral("x"));
    ScreenshotDragMimeData mime({{file, QStringLiteral("Shot.png")}}, ScreenshotDragExportFolder(path(QStringLiteral("not-a-folder"))),
                                clock);
    EXPECT_EQ(mime.urls(), QList<QUrl>{QUrl::fromLocalFile(file)});
}

TEST_F(ScreenshotDragMimeDataTest, TheImageBytesAreTheFilesOwnUnderItsOwnType) {
    const QString pngFile = shot(QStringLiteral("a.png"), png);
    const QByteArray jpeg = glimmerdeck::test::jpegWithOrientation(glimmerdeck::test::twoToneImage(20, 10), 1);
    // The upper-case suffix is deliberate: the type must still come out as image/jpeg, and the
    // exported name must keep its case.
    const QString jpegFile = shot(QStringLiteral("b.JPG"), jpeg);
    {
        const auto mime = provider().makeMimeData({fileShot(pngFile)});
        EXPECT_EQ(mime->data(QStringLiteral("image/png")), png);
        // Image bytes are read straight from the library's file, so a receiver that takes just the
        // picture leaves no export behind.
        EXPECT_FALSE(mime->hasExported());
        EXPECT_TRUE(exportFolders().isEmpty());
    }
    {
        const auto mime = provider().makeMimeData({fileShot(jpegFile)});
        EXPECT_EQ(mime->formats(), (QStringList{QStringLiteral("text/uri-list"), QStringLiteral("image/jpeg")}));
        EXPECT_EQ(mime->data(QStringLiteral("image/jpeg")), jpeg);
        // A type that was not offered yields nothing; the JPEG is not converted to PNG on request.
        EXPECT_TRUE(mime->data(QStringLiteral("image/png")).isEmpty());
    }
    {
        // Several screenshots travel as files only.
        const auto mime = provider().makeMimeData({fileShot(pngFile), fileShot(jpegFile)});
        EXPECT_EQ(mime->formats(), QStringList{QStringLiteral("text/uri-list")});
        const QList<QUrl> urls = mime->urls();
        ASSERT_EQ(urls.size(), 2);
        EXPECT_EQ(QFileInfo(urls[0].toLocalFile()).fileName(), QStringLiteral("a.png"));
        EXPECT_EQ(QFileInfo(urls[1].toLocalFile()).fileName(), QStringLiteral("b.JPG"));
        // Within one drag, too, every file gets a folder of its own, so names need no numbering to
        // stay apart.
        EXPECT_NE(QFileInfo(urls[0].toLocalFile()).path(), QFileInfo(urls[1].toLocalFile()).path());
    }
}

TEST_F(ScreenshotDragMimeDataTest, TwoDragsOfFilesOfOneNameExportToTwoFolders) {
    QDir().mkpath(path(QStringLiteral("Other")));
    const QString first = shot(QStringLiteral("Same.png"), png);
    const QString second = path(QStringLiteral("Other/Same.png"));
    glimmerdeck::test::writeBytes(second, QByteArrayLiteral("other bytes"));
    // The mime data is a temporary that dies at the end of this statement. The reads below
    // therefore also show that an export outlives the drag that made it.
    const QString a = provider().makeMimeData({fileShot(first)})->urls().value(0).toLocalFile();
    const QString b = provider().makeMimeData({fileShot(second)})->urls().value(0).toLocalFile();
    EXPECT_EQ(QFileInfo(a).fileName(), QStringLiteral("Same.png"));
    EXPECT_EQ(QFileInfo(b).fileName(), QStringLiteral("Same.png"));
    EXPECT_NE(QFileInfo(a).path(), QFileInfo(b).path());
    EXPECT_EQ(contents(a), png);
    EXPECT_EQ(contents(b), QByteArrayLiteral("other bytes"));
}

TEST_F(ScreenshotDragMimeDataTest, AnExportRemovesTheExportsOlderThanADayByTheInjectedClock) {
    const std::optional<QString> old = exports().makeExportPath(QStringLiteral("old.png"));
    ASSERT_TRUE(old);
    const QString oldFolder = QFileInfo(*old).path();
    // Ages are counted from the date the folder itself reports, which puts the two clocks below
    // exactly on the limit and one second past it.
    const QDateTime created = *ScreenshotDragExportFolder::creationDate(oldFolder);
    const QString file = shot(QStringLiteral("New.png"), png);

    // A day after the old export by the clock: not yet expired.
    clock = std::make_shared<VirtualClock>(created.addSecs(ScreenshotDragExportFolder::maxAgeSeconds));
    provider().makeMimeData({fileShot(file)})->urls();
    // Waiting for the pool gives the check its meaning: without it the folder might still exist
    // merely because the removal had not run yet.
    glimmerdeck::Executor::sharedPool()->waitForDone();
    EXPECT_TRUE(QFileInfo::exists(oldFolder));

    // A second later it has; only an export runs the removal, and off the main thread.
    clock = std::make_shared<VirtualClock>(created.addSecs(ScreenshotDragExportFolder::maxAgeSeconds + 1));
    const auto mime = provider().makeMimeData({fileShot(file)});
    glimmerdeck::Executor::sharedPool()->waitForDone();
    EXPECT_TRUE(QFileInfo::exists(oldFolder)) << "no export was asked for yet";
    mime->urls();
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return !QFileInfo::exists(oldFolder); }));
}

TEST_F(ScreenshotDragMimeDataTest, TheProviderDragsWhatHasAFileAndNamesItAfterTheFile) {
    const QString file = shot(QStringLiteral("Shot 1.png"), png);
    const QString photoFile = shot(QStringLiteral("IMG_0001.PNG"), png);
    library::PhotosAsset known, unknown;
    known.localIdentifier = QStringLiteral("p1");
    unknown.localIdentifier = QStringLiteral("p2");
    const library::ScreenshotSource photo(known), unknownPhoto(unknown);
    // The lookup captures the path by value, so it does not depend on the local variable while the
    // provider holds it.
    const ScreenshotDragProvider withPhotos = provider([photoFile](const library::PhotosAsset& asset) -> std::optional<QString> {
        if (asset.localIdentifier == QStringLiteral("p1")) return photoFile;
        return std::nullopt;
    });

    EXPECT_EQ(withPhotos.dragItem(fileShot(file))->name, QStringLiteral("Shot 1.png"));
    EXPECT_EQ(withPhotos.dragItem(photo)->file, photoFile);
    EXPECT_EQ(withPhotos.dragItem(unknownPhoto), std::nullopt);
    EXPECT_EQ(provider().dragItem(photo), std::nullopt);
    // With nothing left to drag there is no mime data at all, and startDrag() reports IgnoreAction
    // instead of starting an empty drag.
    EXPECT_EQ(withPhotos.makeMimeData({unknownPhoto}), nullptr);
    EXPECT_EQ(withPhotos.startDrag(nullptr, {unknownPhoto}, QPixmap()), Qt::IgnoreAction);
    const auto mime = withPhotos.makeMimeData({unknownPhoto, photo, fileShot(file)});
    ASSERT_TRUE(mime);
    // Three sources go in and two items come out: the photo without a file is dropped and the
    // others keep their order, so the known photo comes first.
    EXPECT_EQ(mime->items().size(), 2);
    EXPECT_EQ(mime->items()[0].name, QStringLiteral("IMG_0001.PNG"));
}

} // namespace
} // namespace glimmerdeck::ui
