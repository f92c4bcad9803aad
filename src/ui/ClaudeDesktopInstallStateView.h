/*
 * Gives the shared one-line install view the wording for one client and reduces that client's
 * install state to the single flag the base class works with.
 */
#pragma once

#include "ui/AssistantInstallStates.h"
#include "ui/ClientInstallStateView.h"

namespace glimmerdeck::ui {

// Whether this app's server is set up in Claude Desktop; the host feeds the install state.
class ClaudeDesktopInstallStateView final : public ClientInstallStateView {
public:
    ClaudeDesktopInstallStateView(Context context, bool chromeless, QWidget* parent = nullptr)
        : ClientInstallStateView({tr("You're all set — Glimmerdeck is installed in Claude Desktop."),
                                  tr("Install the Glimmerdeck MCP server so Claude can search, fetch, and open your "
                                     "screenshots."),
                                  tr("Let Claude search, fetch, and open screenshots from Glimmerdeck. You'll approve "
                                     "access when Claude connects.")},
                                 context, chromeless, parent) {}

    // Both conditions are needed for the banner: an entry that exists but starts another launcher,
    // configured with a false path flag, still shows the description.
    void setState(const ClaudeDesktopInstallState& state) {
        setConfiguredAndCurrent(state.kind == ClaudeDesktopInstallState::Kind::configured && state.binaryPathMatches);
    }
};

} // namespace glimmerdeck::ui
