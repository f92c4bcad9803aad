#pragma once

#include "core/Settings.h"
#include "library/ScreenshotSourceSet.h"
#include "processing/CacheReuseProvider.h"
#include "sources/FolderViewModeling.h"
#include "ui/PhotoLibraryViewModel.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace glimmerdeck::ui {

// Makes a new folder's screenshots findable by semantic search before they are processed. The same
// seam as the duplicate reuse's, so the composition root passes one adapter over the search service.
using ImportedAssetRegistering = processing::CacheReuseAssetRegistering;

// The folders whose screenshots belong to the library: the Desktop folder granted at onboarding
// (first, when granted) and every folder added since, kept as bookmarks in the user defaults
// ("DesktopFolderBookmark" with "DesktopFolderPath", and "SavedFolderBookmarks" in the order added).
// It restores them at launch, dropping bookmarks of folders that are gone, adds folders (bookmark,
// first scan, watcher) and removes them, working out which library screenshots only the removed folder
// held. The screenshots themselves stay in the photo library view model's list; applying an add or a
// removal to the library is the caller's, through the completion.
//
// Folders are compared by canonical path (links resolved), so any spelling of a folder is that folder.
// Main thread only; the setters emit their change signal only when the value changed.
class FolderViewModel final : public QObject, public sources::FolderViewModeling {
    Q_OBJECT
    Q_PROPERTY(QList<QUrl> savedFolders READ savedFolders NOTIFY savedFoldersChanged)
    Q_PROPERTY(std::optional<QUrl> selectedFolder READ selectedFolder NOTIFY selectedFolderChanged)

public:
    // The folder as passed in, and its screenshots: all found (add) or those only it held (removal).
    using Completion = std::function<void(QUrl folder, library::ScreenshotSourceSet screenshots)>;
    using AlreadyImported = std::function<void(QUrl folder)>;

    static inline const QString savedFolderBookmarksKey = QStringLiteral("SavedFolderBookmarks");
    static inline const QString& desktopFolderBookmarkKey = PhotoLibraryViewModel::desktopFolderBookmarkKey;
    static inline const QString desktopFolderPathKey = QStringLiteral("DesktopFolderPath");

    FolderViewModel(PhotoLibraryViewModel& photoLibraryViewModel, std::shared_ptr<ImportedAssetRegistering> assetRegistrar,
                    std::shared_ptr<Settings> defaults, QObject* parent = nullptr);

    QList<QUrl> savedFolders() const override { return m_savedFolders; }
    // Every store, changed or not, hands the list to the folder import coordinator's naming sources.
    void setSavedFolders(QList<QUrl> folders) override;
    std::optional<QUrl> selectedFolder() const override { return m_selectedFolder; }
    void setSelectedFolder(std::optional<QUrl> folder) override;

    PhotoLibraryViewModel& photoLibraryViewModel() const { return m_photoLibraryViewModel; }
    const std::shared_ptr<ImportedAssetRegistering>& assetRegistrar() const { return m_assetRegistrar; }

    // Rebuilds the list from the stored bookmarks (pruning those of folders gone or moved, each gone
    // folder announced once with "WatchedFolderMissing") and starts every folder's watcher.
    void loadSavedFolders() override;
    // Adds a folder that is no saved folder yet: bookmark, list entry, a full scan off the main thread,
    // registration with semantic search, watcher; then `completion`. A folder already saved calls
    // `alreadyImported` instead; one that cannot be read or bookmarked calls neither.
    QCoro::Task<> addFolder(QUrl folder, Completion completion, AlreadyImported alreadyImported = {});
    // Asks for one folder in a chooser that does not block, and adds the chosen one with addFolder.
    // Cancelling does nothing.
    void chooseFolder(Completion completion, AlreadyImported alreadyImported = {});
    // Stops watching and naming the folder and forgets its bookmarks and selection; watchers of saved
    // folders nested in it start again. `completion` always runs, last.
    void removeFolder(const QUrl& folder, const Completion& completion);

    // Both absent, or both present with equal canonical paths.
    static bool isSameFolder(const std::optional<QUrl>& a, const std::optional<QUrl>& b);
    // A file screenshot below the folder; never a Photos item.
    static bool folderContainsAsset(const library::ScreenshotSource& asset, const QUrl& folder);
    static bool anyFolderContainsAsset(const library::ScreenshotSource& asset, const QList<QUrl>& folders);

Q_SIGNALS:
    void savedFoldersChanged();
    void selectedFolderChanged();

private:
    // The Desktop folder of the stored bookmark, when it can be loaded; removes the Desktop keys of a
    // folder that is gone.
    std::optional<QUrl> loadDesktopFolder();
    // Removes the Desktop keys and announces the folder as missing.
    void dropDesktopFolder(const QString& missingPath);
    void forgetDesktopFolderIfSame(const QUrl& folder);
    void forgetSavedBookmark(const QUrl& folder);

    PhotoLibraryViewModel& m_photoLibraryViewModel;
    const std::shared_ptr<ImportedAssetRegistering> m_assetRegistrar;
    const std::shared_ptr<Settings> m_defaults;
    QList<QUrl> m_savedFolders;
    std::optional<QUrl> m_selectedFolder;
};

} // namespace glimmerdeck::ui
