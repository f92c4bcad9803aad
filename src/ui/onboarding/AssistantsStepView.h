#pragma once

#include "assistant/ClaudeDesktopInstallService.h"
#include "core/Clock.h"
#include "ui/actions/WorkspaceActions.h"
#include "ui/assistants/AssistantInstallStates.h"

#include <QProcessEnvironment>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace glimmerdeck {
class Settings;
class TaskHandle;
} // namespace glimmerdeck

namespace glimmerdeck::assistant {
class CodexDesktopInstallService;
class ServerController;
} // namespace glimmerdeck::assistant

namespace glimmerdeck::ui {

class OnboardingList;
class ScreenshotPlaceholderPulse;

// The first run's assistants step: the assistant clients on this machine (Claude Desktop, Codex) in
// the first run's card, each with its connection status and a "Connect" or "Update" button, and a
// note that others can be set up later in Settings.
//
// Connecting stores the assistant server as enabled, starts it and, only once it really runs,
// registers the server in the client's configuration through the client's install service; a server
// that did not start leaves the client alone and says so under the card. Connections outlive the
// view. Each time the view is shown it looks up which clients are here (on the pool, never on the
// main thread) and refreshes both services' states; the rows follow the services' stateChanged().
// Main thread only; the services and the server outlive the view.
class AssistantsStepView final : public QWidget {
    Q_OBJECT

public:
    enum class RowStatus { notConnected, needsUpdate, connected };
    Q_ENUM(RowStatus)

    struct Dependencies {
        // open: the Claude Desktop download page.
        WorkspaceActions workspaceActions;
        assistant::ClaudeDesktopInstallService* claude = nullptr; // required
        assistant::CodexDesktopInstallService* codex = nullptr;   // required
        assistant::ServerController* server = nullptr;            // required
        // The server's settings: "assistantServerEnabled" is written there before a start.
        std::shared_ptr<Settings> userDefaults;
        // The presence lookups' time limit.
        std::shared_ptr<Clock> clock;
        // Whether Claude Desktop is here; run on the pool.
        std::function<bool()> isClaudeDesktopInstalled = &assistant::ClaudeDesktopInstallService::isClaudeDesktopInstalled;
        // Where Codex is looked for: its configuration under HOME, else its program.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The spinner's frames; none: it stands still.
        ScreenshotPlaceholderPulse* pulse = nullptr;
    };

    static RowStatus rowStatus(const ClaudeDesktopInstallState& state);
    static RowStatus rowStatus(const CodexDesktopInstallState& state);

    explicit AssistantsStepView(Dependencies dependencies, QWidget* parent = nullptr);
    ~AssistantsStepView() override;

    // The rows shown; none while the client is absent or the lookup has not answered.
    QWidget* claudeRow() const { return m_claudeRow; }
    QWidget* codexRow() const { return m_codexRow; }
    OnboardingList* list() const { return m_list; }
    bool isInstallingClaude() const { return m_installingClaude; }
    bool isInstallingCodex() const { return m_installingCodex; }
    // Why the last connection did not happen; hidden while there is nothing to say.
    QLabel* failureLabel() const { return m_failure; }

    // What the rows' buttons do.
    void connectClaudeDesktop();
    void connectCodex();

Q_SIGNALS:
    // The presence lookup answered and the rows were laid out for it.
    void rowsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class Client { claude, codex };

    void lookUpClients();
    void setPresence(bool claude, bool codex);
    void rebuildRows();
    void updateRows();
    void setInstalling(Client client, bool installing);
    void runConnection(Client client);
    void showFailure(const std::optional<QString>& failure);
    void applyColors();

    Dependencies m_dependencies;
    bool m_installingClaude = false;
    bool m_installingCodex = false;
    std::optional<std::pair<bool, bool>> m_presence;
    std::uint64_t m_lookupGeneration = 0;
    std::shared_ptr<TaskHandle> m_refreshTask;
    OnboardingList* m_list = nullptr;
    QWidget* m_claudeRow = nullptr;
    QWidget* m_codexRow = nullptr;
    QLabel* m_note = nullptr;
    QLabel* m_failure = nullptr;
};

} // namespace glimmerdeck::ui
