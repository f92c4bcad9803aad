#pragma once

#include "library/ViewMode.h"

#include <QList>
#include <QSet>
#include <QUrl>

#include <optional>

namespace glimmerdeck::ui {

// The watched folders as the sidebar lists them: the Desktop and the Copied Images folder have rows
// of their own, every other folder one row in the order it was added. Folders are the same when
// their canonical paths are (symbolic links resolved), so a link to the Desktop is the Desktop and a
// second entry for a folder is not listed again. A folder kept while it is not on disk is listed in
// its place all the same, marked unavailable.
struct SidebarSourceFolders {
    // The first listed folder that is the Desktop directory; none without a Desktop directory.
    std::optional<QUrl> desktopFolder;
    // The first listed folder that is the folder copied images are saved in.
    std::optional<QUrl> copiedImagesFolder;
    // As listed, one per distinct folder.
    QList<QUrl> otherFolders;

    // `unavailableFolders` are those of `listedFolders` that are not on disk now.
    static SidebarSourceFolders classify(const QList<QUrl>& listedFolders, const QList<QUrl>& unavailableFolders,
                                         const std::optional<QUrl>& desktopDirectory, const QUrl& copiedImagesFolder);

    // One of the listed folders, not on disk now.
    bool isUnavailable(const QUrl& folder) const;

    // The Copied Images row is highlighted only for a folder view of the same folder.
    bool isCopiedImagesSelected(const library::ViewMode& viewMode) const;
    // Another folder's row: for a folder view its URL as given; else the folder the window selected.
    static bool isFolderSelected(const QUrl& folder, const library::ViewMode& viewMode,
                                 const std::optional<QUrl>& selectedFolder);
    static bool isSameFolder(const QUrl& a, const QUrl& b);

private:
    QSet<QString> m_unavailableKeys;
};

} // namespace glimmerdeck::ui
