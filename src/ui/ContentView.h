#pragma once

#include "core/Clock.h"
#include "ui/ActivitySpinner.h"
#include "ui/ContentViewState.h"
#include "ui/DetailPanelOverlay.h"
#include "ui/ScreenshotDetailView.h"
#include "ui/MainContentSection.h"
#include "ui/ScreenshotGridView.h"
#include "ui/ScreenshotViewDependencies.h"
#include "ui/SidebarView.h"
#include "ui/StatusBarPresentation.h"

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
class ScreenshotDragProvider;
class MainWindowSceneModel;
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
// what the user does back to them. Main thread only.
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
        // The gallery's actions on one screenshot; an empty one is not offered.
        ScreenshotGridView::Actions actions;
        // The detail view's services; the content view adds the scene's callbacks for each screenshot
        // it opens. None: no detail panel, and opening is actions.open.
        std::optional<ScreenshotDetailView::Dependencies> detail;
        // What the sidebar needs beyond the scene. None: the sidebar's place stays empty.
        struct Sidebar {
            sources::ClipboardImageCaptureService* clipboardCapture = nullptr; // required, outlives the view
            SidebarSupportActions supportActions;
            std::function<void(SidebarView::DebugAction)> onDebugAction;
            // Whether the search models are ready; empty: ready. refreshSidebar() after a change.
            std::function<bool()> modelsReady;
            // The Assistants panel; empty: nothing connected or set up. refreshSidebar() after a change.
            std::function<SidebarIntegrationsConfiguration()> integrations;
            // The photo library's access status, asking the user when it is not yet decided.
            std::function<QCoro::Task<platform::PhotoAuthorizationStatus>()> requestPhotosAccess;
        };
        std::optional<Sidebar> sidebar;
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

Q_SIGNALS:
    void showsToolbarSearchChanged(bool shows);
    void showsRefreshFeedbackChanged(bool shows);

private:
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
};

} // namespace glimmerdeck::ui
