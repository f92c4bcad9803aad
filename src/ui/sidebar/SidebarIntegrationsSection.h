#pragma once

#include "ui/assistants/AssistantInstallStates.h"
#include "ui/sidebar/SidebarAssistantClientRow.h"

#include <QStringList>
#include <QWidget>

class QLabel;

namespace glimmerdeck::ui {

class SidebarSectionHeader;

// The sidebar's "Assistants" panel under the sources list: the caption with the number of live
// assistant sessions (its tooltip names the connected clients), and one row each for Claude Desktop
// and Codex with a coloured dot and the client's state. A click on the Claude Desktop row emits
// showMCPDebugRequested(), on the Codex row configureCodexRequested(); nothing else reacts to input.
// A thin divider runs along its top edge. setState() updates the parts that changed. Main thread only.
class SidebarIntegrationsSection final : public QWidget {
    Q_OBJECT

public:
    struct State {
        qint64 connectionCount = 0;
        QStringList connectedClients{};
        bool isClaudeConnected = false;
        bool isCodexConnected = false;
        ClaudeDesktopInstallState claudeState{};
        CodexDesktopInstallState codexState{};

        friend bool operator==(const State&, const State&) = default;
    };

    static constexpr int spacing = 6;
    static constexpr int horizontalMargin = 16;
    static constexpr int verticalMargin = 12;

    explicit SidebarIntegrationsSection(QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return m_state; }

    // What each row shows: connected first, then the install state.
    static SidebarAssistantClientRow::Status claudeStatus(bool connected, ClaudeDesktopInstallState state);
    static SidebarAssistantClientRow::Status codexStatus(bool connected, CodexDesktopInstallState state);
    // "1 connection", "N connections"; empty below 1.
    static QString connectionCountText(qint64 count);

    // The count beside the caption; hidden while no session is live.
    QLabel* connectionCountLabel() const { return m_count; }
    SidebarAssistantClientRow* claudeRow() const { return m_claude; }
    SidebarAssistantClientRow* codexRow() const { return m_codex; }

Q_SIGNALS:
    void showMCPDebugRequested();
    void configureCodexRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLabelLook();

    State m_state;
    SidebarSectionHeader* m_header = nullptr;
    QLabel* m_count = nullptr;
    SidebarAssistantClientRow* m_claude = nullptr;
    SidebarAssistantClientRow* m_codex = nullptr;
};

} // namespace glimmerdeck::ui
