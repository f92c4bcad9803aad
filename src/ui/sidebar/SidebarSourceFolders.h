#pragma once

#include "library/ViewMode.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace glimmerdeck::ui {

// The watched folders as the sidebar lists them: the Desktop and the Copied Images folder have rows
// of their own, every other folder one row in the order it was added. Folders are the same when
// their canonical paths are (symbolic links resolved), so a link to the Desktop is the Desktop and a
// second entry for a folder is not listed again.
struct SidebarSourceFolders {
    // The first saved folder that is the Desktop directory; none without a Desktop directory.
    std::optional<QUrl> desktopFolder;
    // The first saved folder that is the folder copied images are saved in.
    std::optional<QUrl> copiedImagesFolder;
    // As saved, one per distinct folder.
    QList<QUrl> otherFolders;

    static SidebarSourceFolders classify(const QList<QUrl>& savedFolders, const std::optional<QUrl>& desktopDirectory,
                                         const QUrl& copiedImagesFolder);

    // The Copied Images row is highlighted only for a folder view of the same folder.
    bool isCopiedImagesSelected(const library::ViewMode& viewMode) const;
    // Another folder's row: for a folder view its URL as given; else the folder the window selected.
    static bool isFolderSelected(const QUrl& folder, const library::ViewMode& viewMode,
                                 const std::optional<QUrl>& selectedFolder);
    static bool isSameFolder(const QUrl& a, const QUrl& b);
};

} // namespace glimmerdeck::ui
