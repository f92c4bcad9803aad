/*
 * Prepares what the main window's content needs and keeps its sidebar up to date. The shared view
 * dependencies and the dock badge are built first, since each content view's struct copies both
 * and the onboarding view reads its workspace actions from there. Filling that struct also makes
 * the assistant install services and, once, the connection sheets. Sidebar observation
 * dereferences those install services, so it has to come after the struct is filled. State changes
 * only trigger a refresh; the sidebar then fetches current values through its callbacks.
 */
#include "app/AppDependencies.h"

#include "app/windows/AssistantConnectionSheetPresenter.h"
#include "assistant/MCPToolRegistry.h"

#include "analysis/OCRService.h"
#include "app/LiveScreenshotViewDependencies.h"
#include "app/SharedServices.h"
#include "app/windows/LiveWorkspaceActions.h"
#include "app/windows/MainWindowCoordinator.h"
#include "assistant/ClaudeDesktopInstallService.h"
#include "assistant/CodexDesktopInstallService.h"
#include "assistant/ServerController.h"
#include "core/AppPaths.h"
#include "core/Settings.h"
#include "logging/AppLogger.h"
#include "logging/SupportActions.h"
#include "models/ModelReadinessService.h"
#include "platform/dock/LauncherEntryBadge.h"
#include "platform/memorypressure/LiveMemoryPressureSource.h"
#include "platform/photos/LivePhotoAssetProvider.h"
#include "platform/photos/PhotoLibraryFolder.h"
#include "search/RelatedScreenshotsService.h"
#include "sources/PhotoAssetSnapshot.h"
#include "sources/PhotosProviderLibraryService.h"
#include "sources/ScreenshotContextService.h"
#include "ui/actions/ConfigurationPromptDialogs.h"
#include "ui/actions/ScreenshotDragProvider.h"
#include "ui/actions/ScreenshotTextClipboardService.h"
#include "ui/actions/SharePickerPresenter.h"
#include "ui/actions/StandardShareTargets.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>

namespace glimmerdeck::app {

namespace {

// Tells the detail images each time the main window becomes hidden (or minimised) or shows again.
// Watches the window events of the whole application, because the main window comes and goes while
// the coordinator stays.
class MainWindowHiddenFilter final : public QObject {
public:
    explicit MainWindowHiddenFilter(std::function<void(bool hidden)> handler) : m_handler(std::move(handler)) {}

protected:
    // Every path returns false, so events are only observed and still reach their receiver.
    // Returning true would swallow them for the whole application.
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        // The cheap type test comes first because the filter sees every event sent to any object
        // on the application's thread.
        if (type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowStateChange) return false;
        // By name, as the coordinator names the window it adopts; a window being destroyed is no
        // main window any more and falls out here.
        const auto* window = qobject_cast<const QMainWindow*>(watched);
        if (!window || window->objectName() != MainWindowCoordinator::windowIdentifier) return false;
        // A hide event counts as hidden whatever the window state. For the other two the minimised
        // flag decides: minimising gives true, restoring gives false, and a show event on a window
        // that is still minimised gives true.
        const bool hidden = type == QEvent::Hide || window->isMinimized();
        // Only changes are passed on. If the window is minimised and then hidden, both events
        // compute true and the handler runs once.
        if (hidden != m_hidden) {
            m_hidden = hidden;
            m_handler(hidden);
        }
        return false;
    }

private:
    const std::function<void(bool)> m_handler;
    // Starts as visible, so the first ordinary show event is not reported and the first call the
    // handler gets is always with true.
    bool m_hidden = false;
};

// Returns the function that ends the observation; the caller has to keep it and call it when the
// handler must no longer run.
std::function<void()> observeMainWindowHidden(std::function<void(bool hidden)> handler) {
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application object there is nothing to filter, so the handler is dropped and the
    // returned function does nothing.
    if (!application) return [] {};
    // The filter has no parent, so the returned function is what ends its life; deleting it also
    // makes Qt remove it from the application. The guarded pointer turns null on deletion, so a
    // second call deletes null, which has no effect.
    QPointer<MainWindowHiddenFilter> filter = new MainWindowHiddenFilter(std::move(handler));
    application->installEventFilter(filter);
    return [filter] { delete filter.data(); };
}

} // namespace

void AppDependencies::buildViews() {
    platform::LiveMemoryPressureSource::Log log{
        [](const QString& line) { AppLogger::info(line, AppLogger::Category::appLifecycle); },
        [](const QString& line) { AppLogger::warning(line, AppLogger::Category::appLifecycle); },
    };
    ui::DetailImageCoordinator::Configuration configuration;
    // The source is held by a unique pointer, so the configuration can only be moved, as happens
    // when the coordinator is made below.
    configuration.pressureSource =
        std::make_unique<platform::LiveMemoryPressureSource>(m_clock, *m_settings, std::move(log));
    configuration.observeMainWindowHidden = &observeMainWindowHidden;
    configuration.photos = ui::DetailImageCoordinator::PhotosHooks::forProvider(m_services->photoAssetProvider());
    configuration.clock = m_clock;
    m_screenshotViewDependencies = LiveScreenshotViewDependencies::make({
        .cache = m_services->cache(),
        .contexts = sources::ScreenshotContextService::shared(),
        .related = search::RelatedScreenshotsService::shared(),
        .photosImages = m_services->photosLibrary()->loader(),
        .detailImages = std::make_shared<ui::DetailImageCoordinator>(std::move(configuration)),
        .workspace = LiveWorkspaceActions::make(),
    });
    // The services outlive the event loop: the badge goes when the app stops, while the bus is still up.
    m_dockBadge = std::make_shared<platform::LauncherEntryBadge>(QDBusConnection::sessionBus(),
                                                                 QStringLiteral("Glimmerdeck.desktop"));
    // No context object limits this connection, so the lambda holds a shared pointer of its own to
    // keep the badge valid until the app quits.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [badge = m_dockBadge] { badge->setCount(std::nullopt); });
}

// Fills one struct for one scene. The scene is stored by address, so it must outlive the view that
// receives it, while the closures take copies or pointers of what they need instead of this
// object.
ui::ContentView::Dependencies AppDependencies::contentViewDependencies(ui::MainWindowSceneModel& scene,
                                                                      ui::ScreenshotPlaceholderPulse* pulse) {
    ui::ContentView::Dependencies dependencies;
    dependencies.scene = &scene;
    dependencies.stateMachine = m_stateMachine.get();
    dependencies.views = m_screenshotViewDependencies;
    dependencies.clock = m_clock;
    dependencies.launchTiming = m_launchTiming;
    dependencies.pulse = pulse;
    dependencies.dockBadge = [badge = m_dockBadge](std::optional<int> count) { badge->setCount(count); };
    const ui::WorkspaceActions workspace = m_screenshotViewDependencies.workspace;
    dependencies.actions.reveal = [workspace](const library::ScreenshotSource& screenshot) {
        // Does nothing for a screenshot that has no custom asset, or when no reveal action has
        // been set.
        if (const auto* file = screenshot.customAsset(); file && workspace.reveal) workspace.reveal({file->url});
    };
    // A photo library item is a file of the library folder: drags and shares carry that file.
    const ui::DetailActionButtonsView::PhotosFile photosFile =
        [provider = m_services->photoAssetProvider(), folder = platform::PhotoLibraryFolder::fromSettings(*m_settings).path()](
            const library::PhotosAsset& asset) -> std::optional<QString> {
        const std::vector<platform::PhotoAsset> found = provider->fetchAssets(std::vector<QString>{asset.localIdentifier});
        // The emptiness test has to come first, since reading the front of an empty vector is
        // undefined. An unknown identifier and an item without a path both give no file.
        if (found.empty() || found.front().relativePath.isEmpty()) return std::nullopt;
        // The folder was read from the settings when this closure was made. With /pictures as the
        // folder and 2024/a.png as the relative path, the result is /pictures/2024/a.png.
        return QDir(folder).filePath(found.front().relativePath);
    };
    // Left empty when the paths cannot be worked out. Dragging is then not set up, but the rest of
    // the content still is.
    std::optional<ui::ScreenshotDragExportFolder> exports;
    try {
        exports = ui::ScreenshotDragExportFolder::under(AppPaths::fromEnvironment());
    } catch (const AppPathsError& error) {
        AppLogger::warning(QStringLiteral("Screenshots cannot be dragged out: ") + error.description(),
                           AppLogger::Category::appLifecycle);
    }
    if (exports) {
        ui::ScreenshotDragProvider::Dependencies drags{.exports = *exports, .clock = m_clock, .photosFile = photosFile};
        dependencies.drags = std::make_shared<const ui::ScreenshotDragProvider>(std::move(drags));
    }
    auto clipboard = std::make_shared<ui::ScreenshotTextClipboardService>(m_services->ocr());
    dependencies.copyScreenshotText = [clipboard](library::ScreenshotSource screenshot) -> QCoro::Task<QString> {
        auto copying = clipboard->copyText(std::move(screenshot));
        co_return (co_await std::move(copying)).message;
    };
    // One share menu at a time per anchor: its presenter lives on the anchor.
    dependencies.shareFiles = [targets = ui::StandardShareTargets::make({.workspace = workspace, .clipboard = QGuiApplication::clipboard()})](
                                  const QList<QUrl>& files, QWidget* anchor) {
        // Only direct children are searched; a deeper search could return the presenter of another
        // anchor nested inside this one.
        auto* presenter = anchor->findChild<ui::SharePickerPresenter*>(QString(), Qt::FindDirectChildrenOnly);
        // The anchor is the parent, so Qt deletes the presenter with it. Until then later requests
        // find and reuse it, along with the targets it was made with.
        if (!presenter) presenter = new ui::SharePickerPresenter(anchor, targets, anchor);
        presenter->request(files);
    };

    ui::ScreenshotDetailView::Dependencies detail;
    detail.photosFile = photosFile;
    detail.fetchPhotosScreenshot = [provider = m_services->photoAssetProvider()](
                                       const QString& localIdentifier) -> std::optional<library::ScreenshotSource> {
        const std::vector<platform::PhotoAsset> found = provider->fetchAssets(std::vector<QString>{localIdentifier});
        if (found.empty()) return std::nullopt;
        return library::ScreenshotSource(sources::snapshotOf(found.front()));
    };
    dependencies.detail = std::move(detail);

    // Has to run before the sheets and the integrations callback below copy the Claude and Codex
    // pointers, which would otherwise be null.
    ensureAssistantInstallServices();
    ui::ContentView::Dependencies::Sidebar sidebar;
    sidebar.clipboardCapture = m_clipboardImageCaptureService.get();
    sidebar.supportActions = ui::SidebarSupportActions::forwardingTo(SupportActions::live());
    // Made for the first content view and reused by later ones, so it keeps the pulse from that
    // first call, which therefore has to outlive it.
    if (!m_connectionSheets) {
        m_connectionSheets = std::make_unique<AssistantConnectionSheetPresenter>(AssistantConnectionSheetPresenter::Dependencies{
            .server = m_serverController.get(),
            .claude = m_claudeInstallService.get(),
            .codex = m_codexInstallService.get(),
            .settings = m_settings,
            .workspace = workspace,
            .tools = ui::MCPDebugToolsView::catalogueTools(assistant::MCPToolRegistry::ServiceTools::of(*m_screenshotService).tools),
            .clock = m_clock,
            .pulse = pulse,
        });
    }
    sidebar.onDebugAction = [sheets = m_connectionSheets.get(), workspace](ui::SidebarView::DebugAction action) {
        switch (action) {
        case ui::SidebarView::DebugAction::openCacheFolder:
            if (workspace.open) workspace.open(QUrl::fromLocalFile(AppPaths::fromEnvironment().cachesDir()));
            return;
        case ui::SidebarView::DebugAction::showMCPDebug:
            // The window is looked up when the action fires, so the sheet goes to the main window
            // of that moment, not the one present when this struct was filled.
            sheets->present(ui::MCPProvider::claude, MainWindowCoordinator::shared().resolvedWindow());
            return;
        case ui::SidebarView::DebugAction::configureCodex:
            sheets->present(ui::MCPProvider::codex, MainWindowCoordinator::shared().resolvedWindow());
            return;
        }
    };
    sidebar.integrations = [server = m_serverController.get(), claude = m_claudeInstallService.get(),
                            codex = m_codexInstallService.get()] {
        ui::SidebarIntegrationsConfiguration integrations;
        // Counted from the raw client list and not from the list in the next field, so the two
        // need not agree in number.
        integrations.connectionCount = server->rawConnectedClients().size();
        integrations.connectedClients = server->connectedClients();
        integrations.isClaudeConnected = server->isClaudeDesktopConnected();
        integrations.isCodexConnected = server->isCodexConnected();
        integrations.claudeState = claude->state();
        integrations.codexState = codex->state();
        return integrations;
    };
    sidebar.requestPhotosAccess = [photos = m_services->photosLibrary()]() -> QCoro::Task<platform::PhotoAuthorizationStatus> {
        auto asking = photos->requestAuthorization();
        co_return co_await std::move(asking);
    };
    dependencies.sidebar = std::move(sidebar);
    return dependencies;
}

// The install services must exist by now, as their pointers are used as senders. The content view
// is the context object of every connection, so they all end with it and the captured reference is
// not used after its destruction.
void AppDependencies::observeSidebarInputs(ui::ContentView& content) {
    const auto refresh = [&content] { content.refreshSidebar(); };
    QObject::connect(m_services->modelReadiness().get(), &models::ModelReadinessService::isSearchReadyChanged, &content, refresh);
    QObject::connect(m_serverController.get(), &assistant::ServerController::rawConnectedClientsChanged, &content, refresh);
    QObject::connect(m_serverController.get(), &assistant::ServerController::statusChanged, &content, refresh);
    QObject::connect(m_claudeInstallService.get(), &assistant::ClaudeDesktopInstallService::stateChanged, &content, refresh);
    QObject::connect(m_codexInstallService.get(), &assistant::CodexDesktopInstallService::stateChanged, &content, refresh);
}

// The assistant clients' set-up, asked on the window in front (else the main window), made for the
// first view that shows it (the set-up's assistants step, the window's content or Settings): each
// service reads its client's state once made and whenever the app becomes active.
void AppDependencies::ensureAssistantInstallServices() {
    // Testing one pointer is enough because both services are created together below. Repeated
    // calls are therefore cheap and leave existing services, and the pointers others hold to them,
    // untouched.
    if (m_claudeInstallService) return;
    // Both services get this same function. It resolves the window each time a prompt is needed,
    // so a main window that appears after the services were made is still found.
    const auto prompts = [] {
        return ui::ConfigurationPromptDialogs::forKeyOrMainWindow(MainWindowCoordinator::shared().resolvedWindow());
    };
    m_claudeInstallService = std::make_unique<assistant::ClaudeDesktopInstallService>(
        assistant::ClaudeDesktopInstallService::RuntimeMode::live,
        assistant::ClaudeDesktopInstallService::liveDependencies(m_settings, prompts));
    m_codexInstallService = std::make_unique<assistant::CodexDesktopInstallService>(
        assistant::CodexDesktopInstallService::RuntimeMode::live,
        assistant::CodexDesktopInstallService::liveDependencies(m_settings, prompts));
}

} // namespace glimmerdeck::app
