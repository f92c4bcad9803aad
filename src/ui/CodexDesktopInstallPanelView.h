#pragma once

#include "ui/AssistantInstallStates.h"
#include "ui/ClientInstallPanelView.h"

namespace glimmerdeck::ui {

// The install panel of Codex: install, update or reinstall, always with the connection sentence;
// the copy button puts the whole "codex mcp add" command line on the clipboard. The host feeds the
// install state and whether Codex is connected. Main thread only.
class CodexDesktopInstallPanelView final : public ClientInstallPanelView {
    Q_OBJECT

public:
    CodexDesktopInstallPanelView(Dependencies dependencies, Options options, QWidget* parent = nullptr);

    void setState(const CodexDesktopInstallState& state);
    const CodexDesktopInstallState& state() const { return m_state; }
    void setConnected(bool connected);
    bool isConnected() const { return m_connected; }

    static Presentation presentation(const CodexDesktopInstallState& state, bool connected);

private:
    CodexDesktopInstallState m_state;
    bool m_connected = false;
};

} // namespace glimmerdeck::ui
