#pragma once

#include "core/Clock.h"
#include "library/ScreenshotShareItems.h"
#include "ui/actions/ConfirmationPresenter.h"
#include "ui/detail/DetailPanelOverlay.h"
#include "ui/detail/ScreenshotDetailView.h"
#include "ui/detail/ScreenshotViewDependencies.h"
#include "ui/gallery/ScreenshotGridView.h"
#include "ui/models/MainWindowSceneModel.h"
#include "ui/sidebar/SidebarView.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/window/ContentViewState.h"
#include "ui/window/MainContentSection.h"
#include "ui/window/StatusBarPresentation.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSplitter;

namespace glimmerdeck::platform {
enum class PhotoAuthorizationStatus : int;
}

namespace glimmerdeck::processing {
class ScreenshotStateMachine;
}

namespace glimmerdeck {
class TaskHandle;
}

namespace glimmerdeck::ui {

class ContentToolbarSearchSection;
class CoalescedReaction;
class ContentWidthReader;
class DroppedFilesRouter;
class MainWindowCommandDispatcher;
class ScreenshotDragProvider;
class ScreenshotPlaceholderPulse;
class ScreenshotRenamePresentation;
class SearchBarView;
class SearchSection;
class StatusBarView;
class ToolbarSearchBar;

// The main window's content once set-up is done: the sidebar's column and the content column (the
// selection header while something is selected, the gallery, the status line), with the toolbar's
// search bar for the window to place. It owns no library state: it reads the scene model, the state
// machine and the model readiness whenever one of them changes (once per event-loop turn) and hands
// what the user does back to them. Its actions on screenshots (deleting, copying text, sharing) are
// in ContentViewAssetActions.cpp. Escape and Delete are keys of the gallery and the detail panel
// only: typed anywhere else (the toolbar's search field) they stay that widget's. Main thread only.
class ContentView final : public QWidget {
    Q_OBJECT

public:
    struct Dependencies {
        MainWindowSceneModel* scene = nullptr;                  // required, outlives the view
        processing::ScreenshotStateMachine* stateMachine = nullptr; // required, outlives the view
        ScreenshotViewDependencies views;
        std::shared_ptr<Clock> clock;                           // empty: the system clock
        std::shared_ptr<LaunchTimingMarking> launchTiming;      // none: the first thumbnail is not marked
        ScreenshotPlaceholderPulse* pulse = nullptr;
        std::shared_ptr<const GalleryGridCellPainter> painter;  // empty: the screenshot cell
        std::shared_ptr<const ScreenshotDragProvider> drags;    // none: nothing is dragged out
        // Where dropped images no watched folder holds are copied; none: the router's own folder.
        std::optional<QUrl> copiedImagesFolder;
        // The gallery's actions on one screenshot that the view does not make itself (it makes open,
        // remove, share and copy text); an empty one is not offered.
        ScreenshotGridView::Actions actions;
        // Copies a screenshot's text and gives the message to show; empty: no copying offered.
        std::function<QCoro::Task<QString>(library::ScreenshotSource)> copyScreenshotText;
        // Opens the share menu for local files at `anchor`; empty: nothing is shared.
        std::function<void(const QList<QUrl>& files, QWidget* anchor)> shareFiles;
        // The deletion questions and the failure notice; none: message boxes on the view's window.
        std::shared_ptr<ConfirmationPresenter> confirmations;
        // The detail view's services; the content view adds the scene's callbacks for each screenshot
        // it opens. None: no detail panel, and opening is actions.open.
        std::optional<ScreenshotDetailView::Dependencies> detail;
        // What the sidebar needs beyond the scene. None: the sidebar's place stays empty.
        struct Sidebar {
            sources::ClipboardImageCaptureService* clipboardCapture = nullptr; // required, outlives the view
            SidebarSupportActions supportActions;
            std::function<void(SidebarView::DebugAction)> onDebugAction;
            // The Assistants panel; empty: nothing connected or set up. refreshSidebar() after a change.
            std::function<SidebarIntegrationsConfiguration()> integrations;
            // The photo library's access status, asking the user when it is not yet decided.
            std::function<QCoro::Task<platform::PhotoAuthorizationStatus>()> requestPhotosAccess;
        };
        std::optional<Sidebar> sidebar;
        // The app's dock badge: the selection's count while it is above 0, else none; called on each
        // change of the count and at the first show. Empty: no badge.
        std::function<void(std::optional<int>)> dockBadge;
    };

    explicit ContentView(Dependencies dependencies, QWidget* parent = nullptr);
    ~ContentView() override;

    // The toolbar's search bar, for the window to put in its toolbar (the view keeps feeding it).
    ToolbarSearchBar& toolbarSearchBar() const { return *m_toolbarSearchBar; }
    ScreenshotGridView& gridView() const { return *m_gridView; }
    StatusBarView& statusBar() const { return *m_statusBar; }
    SearchBarView& selectionHeader() const { return *m_selectionHeader; }
    QWidget& sidebarPlace() const { return *m_sidebarPlace; }
    const ContentViewState& state() const { return m_state; }
    ScreenshotRenamePresentation& renamePresentation() const { return *m_renamePresentation; }
    // None without a detail content.
    DetailPanelOverlay* detailPanel() const { return m_detailPanel; }
    // Hands an address the app was asked to open to the screenshot detail on screen; false when none
    // shows or it does not take such addresses.
    bool offerOpenURL(const QUrl& url);
    const MainContentSectionRenderKey& renderKey() const { return m_renderKey; }
    double contentWidth() const { return m_contentWidth; }
    // The toolbar's search shows only while nothing is selected and the view is not the recent one.
    bool showsToolbarSearch() const { return m_showsToolbarSearch; }
    // None without the sidebar's services.
    SidebarView* sidebar() const { return m_sidebar; }
    // The sidebar's inputs from outside the scene (models, assistants) changed: read again next turn.
    void refreshSidebar();
    // A photo library access request from the sidebar's switch is in flight.
    bool isRequestingPhotosAccess() const { return m_isRequestingPhotosAccess; }

    // How long the toolbar's refresh indicator stays after the last refresh.
    static constexpr std::chrono::milliseconds refreshFeedbackDuration{700};
    // The toolbar's refresh indicator, for the window's toolbar; shown while showsRefreshFeedback().
    ActivitySpinner& refreshIndicator() const { return *m_refreshIndicator; }
    bool showsRefreshFeedback() const { return m_showsRefreshFeedback; }
    // The window's refresh: every thumbnail reloads and screenshots waiting on the network are tried again.
    void refreshVisibleScreenshots();

    // Actions on screenshots (ContentViewAssetActions.cpp). While the warm-start preview shows, the two
    // deletions only say startupBrowseDeletionText.
    static const QString startupBrowseDeletionText;
    static const QString copyingTextStatus;
    static constexpr double transientStatusSeconds = 3;
    // A file is deleted from disk once the user confirms; a photo-library item goes to the Trash once
    // the user confirms. `onDeleted` runs once the screenshot has left the library.
    void deleteAsset(const library::ScreenshotSource& screenshot, std::function<void()> onDeleted = {});
    // One question for the selected files; then the photo-library items ask their own. Cancelled, the
    // selection and everything in it stay; else the selection is cleared once the deletions started.
    void deleteSelectedAssets();
    // The selection when there is one, else the screenshot the panel presents (closing the panel once
    // it is deleted), else nothing.
    void handleDeleteCurrentContext();
    // "Copying screenshot text…", then the copy's own message, each for 3 s.
    void copyText(const library::ScreenshotSource& screenshot);
    // The share menu at `anchor` with the screenshot's share item once its full image has loaded;
    // nothing when it does not load.
    void shareAsset(const library::ScreenshotSource& screenshot, QWidget* anchor);
    // The same for the selected screenshots, in library order, at the selection header's Share button.
    void shareSelectedAssets();

Q_SIGNALS:
    void showsToolbarSearchChanged(bool shows);
    void showsRefreshFeedbackChanged(bool shows);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Hands the selection's count to the dock badge when it differs from the one handed last, or always.
    void reportSelectionCount(bool always);
    void refresh();
    // The detail view of one presentation of the panel.
    QWidget* makeDetailView(const DetailPanelOverlay::Item& item, DetailPanelOverlay& panel);
    ContentViewState::Inputs stateInputs() const;
    void buildSidebar();
    void applySidebar();
    SidebarSourcesConfiguration sidebarSources();
    // The sidebar's choice of a view mode: a changed mode clears the selection; the gallery takes the
    // keyboard either way.
    void chooseViewMode(const library::ViewMode& mode);
    void togglePhotosLibrary();
    bool refusesDeletionDuringStartupBrowse() const;
    void removeFileScreenshot(const library::ScreenshotSource& screenshot, bool wasProcessed, std::function<void()> onDeleted);
    void deleteConfirmedSelection(const MainWindowSceneModel::DeletionSelection& targets);
    // Asks before the items go to the Trash; a failure is told in an alert.
    void deletePhotosAssets(QList<library::ScreenshotSource> items, std::function<void()> onDeleted);
    void startSharing(library::ScreenshotSourceSet screenshots, QWidget* anchor);
    void presentShareItems(const QList<library::ShareItem>& items);
    void showTransientStatus(const QString& text) const;
    // Escape and Delete for the window's commands while the focus is in `scope`.
    void installContextKeys(QWidget& scope);
    // Shows the refresh indicator until refreshFeedbackDuration after the last call.
    void showRefreshFeedback();
    StatusBarPresentation statusBarPresentation() const;
    qint64 scopeTotal() const;

    Dependencies m_dependencies;
    ContentViewState m_state;
    MainContentSectionRenderKey m_renderKey;
    bool m_hasPushedSection = false;
    double m_contentWidth = 800;
    bool m_showsToolbarSearch = true;
    bool m_hasBeenShown = false;
    int m_reportedSelectionCount = 0;

    QSplitter* m_splitter = nullptr;
    QWidget* m_sidebarPlace = nullptr;
    SearchBarView* m_selectionHeader = nullptr;
    QWidget* m_headerDivider = nullptr;
    ScreenshotGridView* m_gridView = nullptr;
    StatusBarView* m_statusBar = nullptr;
    ToolbarSearchBar* m_toolbarSearchBar = nullptr;
    ContentToolbarSearchSection* m_toolbarSection = nullptr;
    SearchSection* m_selectionSection = nullptr;
    ContentWidthReader* m_widthReader = nullptr;
    DroppedFilesRouter* m_dropRouter = nullptr;
    ScreenshotRenamePresentation* m_renamePresentation = nullptr;
    DetailPanelOverlay* m_detailPanel = nullptr;
    int m_galleryFocusRequest = 0;
    CoalescedReaction* m_refresh = nullptr;
    SidebarView* m_sidebar = nullptr;
    CoalescedReaction* m_sidebarRefresh = nullptr;
    bool m_isRequestingPhotosAccess = false;
    // Parentless until the window's toolbar takes it; whichever goes first deletes it.
    QPointer<ActivitySpinner> m_refreshIndicator;
    bool m_showsRefreshFeedback = false;
    std::shared_ptr<TaskHandle> m_refreshFeedbackTask;
    // Runs the window's commands, and Escape and Delete typed in the gallery or the panel.
    MainWindowCommandDispatcher* m_commands = nullptr;
    // Where the gallery's share menu opens: moved under the pointer for each share.
    QWidget* m_gridShareAnchor = nullptr;
    // The anchor of the share asked for last.
    QPointer<QWidget> m_shareAnchor;
};

} // namespace glimmerdeck::ui
