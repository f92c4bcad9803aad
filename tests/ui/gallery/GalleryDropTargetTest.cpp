/*
 * Checks a drop target that is installed on a widget, sorts the dragged URLs and hands on the kept
 * ones through one signal. The tests send drag events straight to the widget and compare whether
 * they were accepted, which URLs were emitted and what was logged. A drop is taken when at least
 * one of its URLs is kept. The hover flag is set on the way in by a drag of local files and
 * cleared by a leave or a drop.
 */
#include "ui/gallery/GalleryDropTarget.h"

#include "support/LoggedTempRootTest.h"
#include "support/TestImages.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::ui {
namespace {

class GalleryDropTargetTest : public glimmerdeck::test::LoggedTempRootTest {
protected:
    void SetUp() override {
        LoggedTempRootTest::SetUp();
        // Creates the parent folder "drop" as well, which file() needs for writing.
        QDir().mkpath(path(QStringLiteral("drop/Folder")));
        target.install(&widget);
    }
public: // the table's cases make their URLs through these
    // The file really exists but holds only the text "bytes". An accepted drop therefore shows
    // that the name's extension and the file's presence decide, not the image data.
    QUrl file(const QString& name) {
        const QString file = path(QStringLiteral("drop/") + name);
        glimmerdeck::test::writeBytes(file, QByteArrayLiteral("bytes"));
        return QUrl::fromLocalFile(file);
    }
    QUrl folder() const { return QUrl::fromLocalFile(path(QStringLiteral("drop/Folder"))); }
    QUrl missing() const { return QUrl::fromLocalFile(path(QStringLiteral("drop/gone.png"))); }

protected:
    // The drag events keep only a pointer to this object, so the caller has to hold it until the
    // drop has been handled.
    static std::unique_ptr<QMimeData> mimeWith(const QList<QUrl>& urls) {
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls(urls);
        return mime;
    }
    // The drag as the window system delivers it: enter, move, then the drop; whether the drop was taken.
    bool drop(const QMimeData& mime) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &enter);
        QDragMoveEvent move(QPoint(6, 6), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &move);
        QDropEvent dropped(QPointF(6, 6), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&widget, &dropped);
        return dropped.isAccepted();
    }

    // The widget is declared first, so the target that was installed on it is destroyed before it.
    QWidget widget;
    GalleryDropTarget target;
};

TEST_F(GalleryDropTargetTest, KeepsExistingFoldersAndSupportedImagesAndRefusesTheRest) {
    struct Case {
        const char* name;
        // A function, so that the file is written only when its case runs, in the folder of the
        // running test.
        std::function<QUrl(GalleryDropTargetTest&)> url;
        bool kept;
        const char* logged;
    };
    const std::vector<Case> cases{
        {"png in capitals", [](auto& t) { return t.file(QStringLiteral("Shot.PNG")); }, true, "✓ Image file accepted"},
        {"jpeg", [](auto& t) { return t.file(QStringLiteral("photo.jpeg")); }, true, "✓ Image file accepted"},
        {"jpg", [](auto& t) { return t.file(QStringLiteral("photo.jpg")); }, true, "✓ Image file accepted"},
        {"heic", [](auto& t) { return t.file(QStringLiteral("photo.heic")); }, true, "✓ Image file accepted"},
        {"folder", [](auto& t) { return t.folder(); }, true, "✓ Folder accepted"},
        {"gif in capitals", [](auto& t) { return t.file(QStringLiteral("anim.GIF")); }, false,
         "✗ Unsupported file type: GIF"},
        {"tiff", [](auto& t) { return t.file(QStringLiteral("scan.tiff")); }, false, "✗ Unsupported file type: tiff"},
        {"heif", [](auto& t) { return t.file(QStringLiteral("photo.heif")); }, false, "✗ Unsupported file type: heif"},
        {"missing file", [](auto& t) { return t.missing(); }, false, "✗ File doesn't exist at expected path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl url = c.url(*this);
        const auto mime = mimeWith({url});
        QSignalSpy dropped(&target, &GalleryDropTarget::filesDropped);
        // Remembers how long the log was, so that only this case's lines are searched. Otherwise
        // an "Item 0" line from an earlier case with the same outcome could match.
        const qsizetype logged = logMessages().size();
        EXPECT_EQ(drop(*mime), c.kept);
        // Stops the test when the count is wrong, because the first signal is read below.
        ASSERT_EQ(dropped.size(), c.kept ? 1 : 0);
        if (c.kept) {
            EXPECT_EQ(dropped[0][0].value<QList<QUrl>>(), QList<QUrl>{url});
        }
        const QStringList lines = logMessages().mid(logged);
        EXPECT_TRUE(lines.contains(QStringLiteral("   Item 0: ") + QString::fromUtf8(c.logged))) << lines.join('\n').toStdString();
    }
}

TEST_F(GalleryDropTargetTest, AWebURLIsNeverLookedUpOnTheDiskEvenWhenItsPathExistsHere) {
    // The web URL's path names a real image on this disk; only its scheme decides.
    const QUrl local = file(QStringLiteral("same.png"));
    QUrl web(QStringLiteral("https://example.com"));
    web.setPath(local.path());
    // The second file exists but has an unsupported extension, so neither URL is kept and the
    // whole drop is refused.
    const auto mime = mimeWith({web, file(QStringLiteral("notes.txt"))});
    QSignalSpy dropped(&target, &GalleryDropTarget::filesDropped);

    EXPECT_FALSE(drop(*mime));
    EXPECT_EQ(dropped.size(), 0);
    EXPECT_TRUE(logMessages().contains(QStringLiteral("   Item 0: ✗ Not a local file (scheme: https)")));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("📥 Drop processing complete: 0 valid items")));
}

TEST_F(GalleryDropTargetTest, OneDropHandsOnEveryKeptURLInOneCallInTheDragsOrderDuplicatesIncluded) {
    const QUrl first = file(QStringLiteral("one.png")), second = file(QStringLiteral("two.jpg"));
    // Of five URLs only the missing one falls out. The repeated first file stays in twice, which
    // gives the 4 valid items in the log.
    const auto mime = mimeWith({first, missing(), folder(), second, first});
    QSignalSpy dropped(&target, &GalleryDropTarget::filesDropped);

    EXPECT_TRUE(drop(*mime));
    ASSERT_EQ(dropped.size(), 1);
    EXPECT_EQ(dropped[0][0].value<QList<QUrl>>(), (QList<QUrl>{first, folder(), second, first}));
    EXPECT_TRUE(logMessages().contains(QStringLiteral("📥 Drop processing complete: 4 valid items")));
}

TEST_F(GalleryDropTargetTest, TheHoverFlagFollowsADragOfFilesOnlyAndEndsWithTheDrop) {
    QSignalSpy targeted(&target, &GalleryDropTarget::isDropTargetedChanged);
    const auto web = mimeWith({QUrl(QStringLiteral("https://example.com/a.png"))});
    QDragEnterEvent refused(QPoint(1, 1), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
    // A drag with only a web URL is refused on entering and must not touch the flag, so it adds
    // nothing to the recorded changes.
    QApplication::sendEvent(&widget, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_FALSE(target.isDropTargeted());

    const auto files = mimeWith({file(QStringLiteral("a.png"))});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(target.isDropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(&widget, &leave);
    EXPECT_FALSE(target.isDropTargeted());

    // The flag ends with a drop, also one that keeps nothing.
    const auto nothing = mimeWith({missing()});
    // The missing file is still a local URL, so the drag sets the flag on its way in; that the
    // file is gone counts only at the drop.
    EXPECT_FALSE(drop(*nothing));
    EXPECT_FALSE(target.isDropTargeted());
    // The first pair comes from the enter and the leave, the second from the drop that kept
    // nothing.
    const QList<bool> expected{true, false, true, false};
    QList<bool> seen;
    for (const QList<QVariant>& change : targeted) seen.append(change[0].toBool());
    EXPECT_EQ(seen, expected);
}

TEST_F(GalleryDropTargetTest, AnUninstalledWidgetTakesNoDrops) {
    target.uninstall(&widget);
    const auto mime = mimeWith({file(QStringLiteral("a.png"))});
    QSignalSpy dropped(&target, &GalleryDropTarget::filesDropped);
    EXPECT_FALSE(widget.acceptDrops());
    // The events are sent directly and reach the widget although it no longer accepts drops. That
    // no signal follows shows the target has stopped handling them, not merely that the widget is
    // closed to drags.
    drop(*mime);
    EXPECT_EQ(dropped.size(), 0);
    EXPECT_FALSE(target.isDropTargeted());
}

} // namespace
} // namespace glimmerdeck::ui
