/*
 * Supplies the install panel for the second assistant client, whose state knows only configured
 * and not configured. Each change of the install state or the connection flag builds a complete
 * new presentation from both and passes it to the base class, which displays it.
 */
#include "ui/CodexDesktopInstallPanelView.h"

#include "ui/ConnectionStatusText.h"

namespace glimmerdeck::ui {

// The stored defaults, not configured and the initial connection flag, are presented at once,
// since a setter called with those same values returns early.
CodexDesktopInstallPanelView::CodexDesktopInstallPanelView(Dependencies dependencies, Options options, QWidget* parent)
    : ClientInstallPanelView(std::move(dependencies), options, tr("Copy CLI Command"), tr("Copy Codex CLI install command"),
                             parent) {
    setPresentation(presentation(m_state, m_connected));
}

void CodexDesktopInstallPanelView::setState(const CodexDesktopInstallState& state) {
    if (state == m_state) return;
    m_state = state;
    setPresentation(presentation(m_state, m_connected));
}

// The install state is kept while the connection changes, so the two can be reported in either
// order.
void CodexDesktopInstallPanelView::setConnected(bool connected) {
    if (connected == m_connected) return;
    m_connected = connected;
    setPresentation(presentation(m_state, m_connected));
}

// There is no download branch, so the main action and the copy button keep their defaults
// throughout. The path flag is looked at only for an existing entry: configured with false gives
// "Update Path", configured with true gives "Reinstall".
ClientInstallPanelView::Presentation CodexDesktopInstallPanelView::presentation(const CodexDesktopInstallState& state,
                                                                                bool connected) {
    using Tone = Presentation::Tone;
    Presentation shown;
    shown.connectionText = codexConnectionStatusText(state, connected);
    if (state.kind == CodexDesktopInstallState::Kind::notConfigured) {
        shown.mainTitle = tr("Install in Codex");
        shown.mainSymbol = QStringLiteral("square.and.arrow.down");
        shown.mainAccessibleLabel = tr("Install Glimmerdeck MCP server in Codex");
        shown.statusSymbol = QStringLiteral("circle.dashed");
        shown.statusText = tr("Not configured in Codex");
        shown.statusAccessibleLabel = tr("Status: Glimmerdeck is not configured in Codex.");
    } else if (!state.binaryPathMatches) {
        shown.mainTitle = tr("Update Path");
        shown.mainSymbol = QStringLiteral("arrow.triangle.2.circlepath");
        shown.mainAccessibleLabel = tr("Update Glimmerdeck MCP server path in Codex");
        shown.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
        // Orange marks an entry that exists but needs action; the state without an entry keeps the
        // default tone.
        shown.statusTone = Tone::orange;
        shown.statusText = tr("Update available — the configured binary path is stale");
        shown.statusAccessibleLabel = tr("Status: Update available. The configured binary path is stale.");
    } else {
        // With the entry current, reinstalling is merely an offer, hence the secondary style.
        shown.mainTitle = tr("Reinstall");
        shown.mainSymbol = QStringLiteral("arrow.clockwise");
        shown.mainStyle = ControlButton::ButtonStyle::secondary;
        shown.mainAccessibleLabel = tr("Reinstall Glimmerdeck MCP server in Codex");
        shown.statusSymbol = QStringLiteral("checkmark.circle.fill");
        shown.statusTone = Tone::green;
        shown.statusText = tr("Configured in Codex");
        shown.statusAccessibleLabel = tr("Status: Glimmerdeck is configured in Codex.");
    }
    return shown;
}

} // namespace glimmerdeck::ui
