#pragma once

#include "core/Clock.h"
#include "ui/sidebar/SidebarSourceFolders.h"
#include "ui/sidebar/SidebarSourcesConfiguration.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace glimmerdeck::ui {

class MainWindowSceneModel;
class PhotosPaginationControl;
class ScreenshotPlaceholderPulse;
class SidebarClipboardCaptureRowView;
class SidebarDesktopSourceRowView;
class SidebarFolderRowView;
class SidebarPhotosToggleRowView;
class SidebarRowView;
class SidebarSectionHeader;

// The sidebar's sources: the "Library" section (All Screenshots, the photo library with its date
// paging or its switch, the saving of copied images), which folds away, and the "Folders" section
// (the Desktop switch and its status, Copied Images, every other watched folder, "Add Folder…").
// It keeps no state: every action leaves through the inputs' callbacks, except "Add Folder…", which
// asks the folder view model itself. The rows are updated in place when the inputs or the folder
// view model's folders change; a folder's row is kept while the folder stays. A source whose folder
// is not on disk keeps its row, its switch and its place, greyed with a note under it, until the
// folder is back. Main thread only.
class SidebarSourcesSection final : public QWidget {
    Q_OBJECT

public:
    struct Inputs {
        SidebarSourcesConfiguration sources;
        library::ViewMode viewMode;
        bool isExpanded = true;
        std::function<void(bool expanded)> setExpanded;
        std::function<void(const QUrl& folder)> onFolderRemoveRequested;
        bool isRequestingDesktopAccess = false;
        std::function<void(bool wanted)> onDesktopToggle;
        QUrl copiedImagesFolderURL;
        bool isCopiedImagesCaptureEnabled = false;
        bool isChangingCopiedImagesCapture = false;
        std::function<void(bool wanted)> onCopiedImagesCaptureToggle;
        // Shown as given under the Desktop row.
        std::optional<QString> desktopOrganizationStatus;
    };

    // `scene` gives the folder menus their naming entries; none: the menus have none. `clock` times the
    // Photos paging spinner.
    SidebarSourcesSection(MainWindowSceneModel* scene, std::shared_ptr<Clock> clock, QWidget* parent = nullptr);
    ~SidebarSourcesSection() override;

    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return m_inputs; }
    void setPulse(ScreenshotPlaceholderPulse* pulse);
    // Where the Desktop directory is; the user's Desktop when not set. For tests.
    void setDesktopDirectoryProvider(std::function<std::optional<QUrl>()> provider);

    // The folder rows as listed now, Copied Images first when there is one.
    QList<QUrl> listedFolders() const;
    // The menu a row's context menu shows; none for a row without one. For tests and the rows.
    std::unique_ptr<QMenu> menuForFolder(const QUrl& folder);
    std::unique_ptr<QMenu> photosLibraryMenu();
    std::unique_ptr<QMenu> desktopMenu();

protected:
    void changeEvent(QEvent* event) override;

private:
    void apply();
    void colourCaptions();
    void colourCaption(QLabel* caption) const;
    void applyLibrarySection();
    void applyPhotosPaging();
    void applyFolderSection();
    void addFolder();
    void showMenu(QWidget* row, std::unique_ptr<QMenu> menu, const QPoint& position);
    std::optional<qint64> count(qint64 value) const;
    SidebarFolderRowView* makeFolderRow(const QUrl& folder);
    QLabel* makeUnavailableNote();

    MainWindowSceneModel* m_scene;
    Inputs m_inputs;
    SidebarSourceFolders m_folders;
    std::function<std::optional<QUrl>()> m_desktopDirectory;
    QPointer<FolderViewModel> m_observedFolders;
    QMetaObject::Connection m_savedFoldersChanged;
    QMetaObject::Connection m_unavailableFoldersChanged;
    QMetaObject::Connection m_selectedFolderChanged;
    ScreenshotPlaceholderPulse* m_pulse = nullptr;

    SidebarSectionHeader* m_libraryHeader = nullptr;
    QToolButton* m_disclosure = nullptr;
    QWidget* m_libraryRows = nullptr;
    SidebarRowView* m_allScreenshots = nullptr;
    SidebarRowView* m_photosLibrary = nullptr;
    QLabel* m_photosLibraryNote = nullptr;
    QWidget* m_photosPaging = nullptr;
    QLabel* m_allDatesLoaded = nullptr;
    QLabel* m_loadedSince = nullptr;
    PhotosPaginationControl* m_pagination = nullptr;
    SidebarPhotosToggleRowView* m_photosToggle = nullptr;
    SidebarClipboardCaptureRowView* m_clipboardCapture = nullptr;
    SidebarDesktopSourceRowView* m_desktop = nullptr;
    QLabel* m_desktopStatus = nullptr;
    SidebarFolderRowView* m_copiedImages = nullptr;
    QLabel* m_copiedImagesNote = nullptr;
    QVBoxLayout* m_folderRowsLayout = nullptr;
    QHash<QString, SidebarFolderRowView*> m_folderRows; // by the folder's path
    QHash<QString, QLabel*> m_folderNotes;               // by the folder's path, while it is unavailable
    QList<QUrl> m_folderRowOrder;
    SidebarRowView* m_addFolder = nullptr;
};

} // namespace glimmerdeck::ui
