#pragma once

#include "core/Clock.h"
#include "ui/actions/WorkspaceActions.h"
#include "ui/assistants/MCPDebugToolsView.h"
#include "ui/assistants/MCPDebugView.h"
#include "ui/assistants/MCPProvider.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QWidget;

namespace glimmerdeck {
class Settings;
}
namespace glimmerdeck::assistant {
class ClaudeDesktopInstallService;
class CodexDesktopInstallService;
class ServerController;
} // namespace glimmerdeck::assistant
namespace glimmerdeck::ui {
class ScreenshotPlaceholderPulse;
} // namespace glimmerdeck::ui

namespace glimmerdeck::app {

// Presents the assistant connection sheet for one client on the main window, over the app's assistant
// server and the two clients' install services: the sheet and the views inside it follow their
// changes, and its buttons act on them. One sheet at a time; a new request replaces the one shown.
// Main thread only.
class AssistantConnectionSheetPresenter final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        // Required, outliving the presenter.
        assistant::ServerController* server = nullptr;
        assistant::ClaudeDesktopInstallService* claude = nullptr;
        assistant::CodexDesktopInstallService* codex = nullptr;
        // "assistantServerEnabled" is set here when a panel switches the server on.
        std::shared_ptr<Settings> settings;
        ui::WorkspaceActions workspace;
        std::vector<ui::MCPDebugToolsView::Tool> tools;
        std::shared_ptr<Clock> clock = Clock::system();
        ui::ScreenshotPlaceholderPulse* pulse = nullptr;
    };

    explicit AssistantConnectionSheetPresenter(Dependencies dependencies, QObject* parent = nullptr);
    ~AssistantConnectionSheetPresenter() override;

    void present(ui::MCPProvider provider, QWidget* window);
    // The sheet on screen, if any.
    ui::MCPDebugView* sheet() const { return m_sheet; }

    // A client's install panel over these services, stacked with compact buttons and following the
    // client's state and connection; the Settings window hosts the same panels.
    static QWidget* makeInstallPanel(const Dependencies& dependencies, ui::MCPProvider provider, bool showCopyButton);

private:
    QWidget* makeInstallStateView(ui::MCPProvider provider);
    QWidget* makeServerControls();

    Dependencies m_dependencies;
    QPointer<ui::MCPDebugView> m_sheet;
};

} // namespace glimmerdeck::app
