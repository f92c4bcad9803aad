/*
 * Sorts the listed folders into the Desktop, the copied images folder and the rest, and answers
 * which of them are unavailable or selected. Folders are matched by a key, the canonical form of
 * their local path, while the URLs handed out stay exactly as listed, so they still work for
 * lookups by URL. isFolderSelected() is the exception and compares URLs as they are.
 */
#include "ui/sidebar/SidebarSourceFolders.h"

#include "library/CanonicalFileURL.h"

namespace glimmerdeck::ui {
namespace {

QString sidebarFolderKey(const QUrl& folder) { return library::canonicalFilePath(folder.toLocalFile()); }

} // namespace

SidebarSourceFolders SidebarSourceFolders::classify(const QList<QUrl>& listedFolders,
                                                    const QList<QUrl>& unavailableFolders,
                                                    const std::optional<QUrl>& desktopDirectory,
                                                    const QUrl& copiedImagesFolder) {
    const std::optional<QString> desktopKey =
        desktopDirectory ? std::optional(sidebarFolderKey(*desktopDirectory)) : std::nullopt;
    const QString copiedKey = copiedImagesFolder.isEmpty() ? QString() : sidebarFolderKey(copiedImagesFolder);
    SidebarSourceFolders folders;
    QSet<QString> listed;
    for (const QUrl& folder : unavailableFolders) folders.m_unavailableKeys.insert(sidebarFolderKey(folder));
    for (const QUrl& folder : listedFolders) {
        const QString key = sidebarFolderKey(folder);
        // The Desktop is tested first, so a folder that is also the copied images folder counts as
        // the Desktop alone. A repeated entry still enters its branch and is dropped there. With
        // the Desktop listed, then a link to it, then Pics, desktopFolder is the first entry and
        // otherFolders holds only Pics.
        if (desktopKey && key == *desktopKey) {
            if (!folders.desktopFolder) folders.desktopFolder = folder;
        } else if (!copiedKey.isEmpty() && key == copiedKey) {
            if (!folders.copiedImagesFolder) folders.copiedImagesFolder = folder;
        } else if (!listed.contains(key)) {
            listed.insert(key);
            folders.otherFolders.append(folder);
        }
    }
    return folders;
}

bool SidebarSourceFolders::isUnavailable(const QUrl& folder) const {
    // With nothing away, no key is worked out.
    return !m_unavailableKeys.isEmpty() && m_unavailableKeys.contains(sidebarFolderKey(folder));
}

bool SidebarSourceFolders::isCopiedImagesSelected(const library::ViewMode& viewMode) const {
    return copiedImagesFolder && viewMode.kind == library::ViewMode::Case::folder &&
           isSameFolder(viewMode.folderURL, *copiedImagesFolder);
}

bool SidebarSourceFolders::isFolderSelected(const QUrl& folder, const library::ViewMode& viewMode,
                                            const std::optional<QUrl>& selectedFolder) {
    if (viewMode.kind == library::ViewMode::Case::folder) return viewMode.folderURL == folder;
    return selectedFolder == folder;
}

bool SidebarSourceFolders::isSameFolder(const QUrl& a, const QUrl& b) { return sidebarFolderKey(a) == sidebarFolderKey(b); }

} // namespace glimmerdeck::ui
