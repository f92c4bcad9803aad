/*
 * Supplies the Codex wording to the shared install state view and reduces a Codex install state to
 * the one flag that the base takes.
 */
#pragma once

#include "ui/AssistantInstallStates.h"
#include "ui/ClientInstallStateView.h"

namespace glimmerdeck::ui {

// Whether this app's server is set up in Codex; the host feeds the install state.
class CodexDesktopInstallStateView final : public ClientInstallStateView {
public:
    CodexDesktopInstallStateView(Context context, bool chromeless, QWidget* parent = nullptr)
        : ClientInstallStateView({tr("You're all set — Glimmerdeck is configured for Codex."),
                                  tr("Install the Glimmerdeck MCP server in Codex's shared config so Codex can search, "
                                     "fetch, and open your screenshots."),
                                  tr("Let Codex search, fetch, and open screenshots from Glimmerdeck. You'll approve "
                                     "access when Codex connects.")},
                                 context, chromeless, parent) {}

    // Both conditions must hold: a state of kind configured whose binaryPathMatches is false
    // passes false, the same as a state that is not configured at all.
    void setState(const CodexDesktopInstallState& state) {
        setConfiguredAndCurrent(state.kind == CodexDesktopInstallState::Kind::configured && state.binaryPathMatches);
    }
};

} // namespace glimmerdeck::ui
