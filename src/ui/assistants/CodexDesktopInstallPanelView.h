#pragma once

#include "ui/assistants/AssistantInstallStates.h"
#include "ui/assistants/ClientInstallPanelView.h"

namespace glimmerdeck::ui {

// The install panel of Codex: install, update or reinstall, always with the connection sentence;
// the copy button puts the whole "codex mcp add" command line on the clipboard. The host feeds the
// install state and whether Codex is connected. Main thread only.
class CodexDesktopInstallPanelView final
    : public ClientInstallPanelFor<CodexDesktopInstallPanelView, CodexDesktopInstallState> {
    Q_OBJECT

public:
    CodexDesktopInstallPanelView(Dependencies dependencies, Options options, QWidget* parent = nullptr);

    // What the panel shows for a state.
    static Presentation presentation(const CodexDesktopInstallState& state, bool connected);
};

} // namespace glimmerdeck::ui
