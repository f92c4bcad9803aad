#pragma once

#include "ui/actions/WorkspaceActions.h"
#include "ui/assistants/AssistantInstallStates.h"
#include "ui/assistants/ClientInstallPanelView.h"

#include <QUrl>

namespace glimmerdeck::ui {

// The install panel of Claude Desktop: a download button while the client is missing (no copy
// button and no connection sentence then), else install, update or reinstall; the copy button puts
// the launcher's path on the clipboard. The host feeds the install state and whether Claude is
// connected. Main thread only.
class ClaudeDesktopInstallPanelView final
    : public ClientInstallPanelFor<ClaudeDesktopInstallPanelView, ClaudeDesktopInstallState> {
    Q_OBJECT

public:
    struct ClaudeDependencies {
        // Its `open` takes the download page.
        WorkspaceActions workspaceActions;
        // The vendor's download page, read at the press.
        std::function<QUrl()> downloadURL;
    };

    ClaudeDesktopInstallPanelView(Dependencies dependencies, ClaudeDependencies claude, Options options,
                                  QWidget* parent = nullptr);

    // What the panel shows for a state.
    static Presentation presentation(const ClaudeDesktopInstallState& state, bool connected);

protected:
    void download() override;

private:
    ClaudeDependencies m_claude;
};

} // namespace glimmerdeck::ui
