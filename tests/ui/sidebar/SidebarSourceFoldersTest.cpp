// Which watched folder is the Desktop, which the Copied Images folder and which are listed as the
// others, on real folders with symbolic links; and which rows a view mode highlights.
#include "support/TempRoot.h"

#include "ui/sidebar/SidebarSourceFolders.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

// The folders and links are made on disk under a temporary root, because a link can be matched to
// its target only where both exist.
class SidebarSourceFoldersTest : public glimmerdeck::test::TempRootTest {
protected:
    QUrl folder(const QString& name) {
        // mkpath() also makes the missing parents. The check is an EXPECT because an ASSERT cannot
        // be used in a function that returns a value.
        EXPECT_TRUE(QDir().mkpath(path(name)));
        return QUrl::fromLocalFile(path(name));
    }
    QUrl link(const QString& name, const QUrl& target) {
        // QFile::link() takes the existing target first and the name of the new link second.
        EXPECT_TRUE(QFile::link(target.toLocalFile(), path(name)));
        return QUrl::fromLocalFile(path(name));
    }
};

TEST_F(SidebarSourceFoldersTest, TheDesktopAndCopiedImagesAreTakenOutOfTheListAlsoThroughLinksAndSecondEntries) {
    const QUrl desktop = folder(QStringLiteral("home/Desktop"));
    const QUrl copied = folder(QStringLiteral("home/Pictures/Glimmerdeck/Copied Images"));
    const QUrl work = folder(QStringLiteral("work"));
    const QUrl notes = folder(QStringLiteral("notes"));
    const QUrl desktopLink = link(QStringLiteral("desk"), desktop);
    const QUrl copiedLink = link(QStringLiteral("copied"), copied);
    // The same folder spelled with a detour and a trailing slash. The URL differs from work's, so
    // comparing URLs alone would list the folder twice.
    const QUrl workAgain = QUrl::fromLocalFile(path(QStringLiteral("work/../work/")));

    // Of seven saved entries, two are the Desktop, two are Copied Images and two are work. That
    // leaves work and notes as the others, in saved order. The arguments are the saved folders,
    // the unavailable ones, the Desktop directory and the Copied Images folder.
    const SidebarSourceFolders folders = SidebarSourceFolders::classify(
        {work, desktopLink, copiedLink, desktop, notes, workAgain, copied}, {}, desktop, copied);
    // The first saved entry of each is the one kept, as saved.
    EXPECT_EQ(folders.desktopFolder, desktopLink);
    EXPECT_EQ(folders.copiedImagesFolder, copiedLink);
    EXPECT_EQ(folders.otherFolders, (QList<QUrl>{work, notes}));
}

TEST_F(SidebarSourceFoldersTest, WithoutADesktopDirectoryOrAMatchingFolderThereIsNoDesktopOrCopiedImagesFolder) {
    const QUrl desktop = folder(QStringLiteral("Desktop"));
    const QUrl work = folder(QStringLiteral("work"));
    // With no Desktop directory known, a folder that happens to be named Desktop is listed like
    // the rest. An empty URL for Copied Images matches nothing.
    const SidebarSourceFolders noDirectory = SidebarSourceFolders::classify({desktop, work}, {}, std::nullopt, QUrl());
    EXPECT_FALSE(noDirectory.desktopFolder);
    EXPECT_FALSE(noDirectory.copiedImagesFolder);
    EXPECT_EQ(noDirectory.otherFolders, (QList<QUrl>{desktop, work}));

    // The Desktop exists here but is not saved, and "nowhere" is not on disk. Neither may appear
    // in the result just because it was passed in.
    const SidebarSourceFolders unmatched =
        SidebarSourceFolders::classify({work}, {}, desktop, QUrl::fromLocalFile(path(QStringLiteral("nowhere"))));
    EXPECT_FALSE(unmatched.desktopFolder);
    EXPECT_FALSE(unmatched.copiedImagesFolder);
    EXPECT_EQ(unmatched.otherFolders, QList<QUrl>{work});
}

TEST_F(SidebarSourceFoldersTest, AFolderNotOnDiskIsListedInItsPlaceAndMarkedUnavailableUnderAnySpelling) {
    const QUrl work = folder(QStringLiteral("work"));
    const QUrl desktop = folder(QStringLiteral("home/Desktop"));
    const QUrl share = folder(QStringLiteral("share/shots"));
    // The URLs are made first and the folders removed afterwards. From here on no path below them
    // can be resolved on disk, so matching has to work from the spelling.
    ASSERT_TRUE(QDir(path(QStringLiteral("home"))).removeRecursively());
    ASSERT_TRUE(QDir(path(QStringLiteral("share"))).removeRecursively());
    const QUrl shareSpelledAgain = QUrl::fromLocalFile(path(QStringLiteral("share/../share/shots")));

    // The share is saved under one spelling and reported unavailable under another. It still keeps
    // its place before work, and the missing Desktop is still recognised as the Desktop.
    const SidebarSourceFolders folders =
        SidebarSourceFolders::classify({desktop, share, work}, {shareSpelledAgain, desktop}, desktop, QUrl());
    EXPECT_EQ(folders.desktopFolder, desktop);
    EXPECT_EQ(folders.otherFolders, (QList<QUrl>{share, work}));
    EXPECT_TRUE(folders.isUnavailable(desktop));
    EXPECT_TRUE(folders.isUnavailable(share));
    EXPECT_FALSE(folders.isUnavailable(work));
    EXPECT_FALSE(SidebarSourceFolders::classify({work}, {}, desktop, QUrl()).isUnavailable(work));
}

TEST_F(SidebarSourceFoldersTest, AFolderRowIsHighlightedByTheFolderViewOrElseByTheSelectedFolder) {
    const QUrl copied = folder(QStringLiteral("copied"));
    const QUrl copiedLink = link(QStringLiteral("copied-link"), copied);
    const QUrl work = folder(QStringLiteral("work"));
    const QUrl workLink = link(QStringLiteral("work-link"), work);
    const SidebarSourceFolders folders = SidebarSourceFolders::classify({copied, work}, {}, std::nullopt, copied);

    using library::ViewMode;
    struct Case {
        const char* name;
        ViewMode mode;
        std::optional<QUrl> selected;
        bool copiedImages;
        bool workRow;
    };
    // The folder view wins over the selected folder: in the "a link to work" case work is
    // selected, yet its row stays plain because the mode names the link. The selected folder
    // counts once the mode is not a folder view.
    const Case cases[] = {
        {"the folder view of work", ViewMode::folder(work), std::nullopt, false, true},
        // Copied Images compares folders; other rows compare the URL as given.
        {"a link to Copied Images", ViewMode::folder(copiedLink), std::nullopt, true, false},
        {"a link to work", ViewMode::folder(workLink), work, false, false},
        {"all screenshots, work selected", ViewMode::allScreenshots(), work, false, true},
        {"all screenshots, Copied Images selected", ViewMode::allScreenshots(), copied, false, false},
        {"the photo library, nothing selected", ViewMode::photosLibrary(), std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied Images is asked about the mode alone, so selecting that folder under all
        // screenshots does not highlight its row.
        EXPECT_EQ(folders.isCopiedImagesSelected(c.mode), c.copiedImages);
        EXPECT_EQ(SidebarSourceFolders::isFolderSelected(work, c.mode, c.selected), c.workRow);
    }
}

} // namespace
} // namespace glimmerdeck::ui::test
