/*
 * Supplies the install panel of one assistant client with its texts, symbols and actions. The
 * setters store the install state or the connection flag and, on a change, hand the base class a
 * presentation worked out afresh from both. Nothing is patched in place, so no text of an earlier
 * state can linger.
 */
#include "ui/ClaudeDesktopInstallPanelView.h"

#include "ui/ConnectionStatusText.h"

namespace glimmerdeck::ui {

// The first presentation is set here because the setters ignore a value equal to the stored one: a
// host that reports the default state first would otherwise trigger no presentation at all.
ClaudeDesktopInstallPanelView::ClaudeDesktopInstallPanelView(Dependencies dependencies, ClaudeDependencies claude,
                                                             Options options, QWidget* parent)
    : ClientInstallPanelView(std::move(dependencies), options, tr("Copy Server Command"),
                             tr("Copy Glimmerdeck server command to clipboard"), parent),
      m_claude(std::move(claude)) {
    setPresentation(presentation(m_state, m_connected));
}

// The comparison covers the kind and the path flag, so a change of binaryPathMatches alone also
// refreshes the panel.
void ClaudeDesktopInstallPanelView::setState(const ClaudeDesktopInstallState& state) {
    if (state == m_state) return;
    m_state = state;
    setPresentation(presentation(m_state, m_connected));
}

void ClaudeDesktopInstallPanelView::setConnected(bool connected) {
    if (connected == m_connected) return;
    m_connected = connected;
    setPresentation(presentation(m_state, m_connected));
}

// The result depends on the two arguments only. The branches go from client missing, to entry
// missing, to entry outdated, to entry current, and the path flag counts only once an entry
// exists: notConfigured with a false flag offers the installation, configured with a false flag
// offers the path update. Fields a branch leaves alone keep the defaults of Presentation.
ClientInstallPanelView::Presentation ClaudeDesktopInstallPanelView::presentation(const ClaudeDesktopInstallState& state,
                                                                                 bool connected) {
    using Kind = ClaudeDesktopInstallState::Kind;
    using Style = ControlButton::ButtonStyle;
    using Tone = Presentation::Tone;
    Presentation shown;
    // The connection line is set before the branches because it applies to each of them;
    // `connected` influences nothing else here.
    shown.connectionText = claudeConnectionStatusText(state, connected);
    if (state.kind == Kind::claudeNotInstalled) {
        shown.mainTitle = tr("Download Claude Desktop");
        shown.mainSymbol = QStringLiteral("arrow.down.circle");
        // The site name is filled in through %1, which keeps it out of the text to be translated.
        shown.mainAccessibleLabel = tr("Download Claude Desktop from %1").arg(QStringLiteral("claude.ai"));
        // This is the only state that changes the main action, and the only one that withdraws the
        // copy button.
        shown.mainAction = Presentation::MainAction::download;
        shown.offersCopy = false;
        shown.statusSymbol = QStringLiteral("questionmark.circle");
        shown.statusText = tr("Claude Desktop not found on this computer.");
        shown.statusAccessibleLabel = tr("Status: Claude Desktop is not installed on this computer.");
    } else if (state.kind == Kind::notConfigured) {
        shown.mainTitle = tr("Install in Claude Desktop");
        shown.mainSymbol = QStringLiteral("square.and.arrow.down");
        shown.mainAccessibleLabel = tr("Install Glimmerdeck MCP server in Claude Desktop");
        shown.statusSymbol = QStringLiteral("circle.dashed");
        shown.statusText = tr("Not configured in Claude Desktop");
        shown.statusAccessibleLabel = tr("Status: Glimmerdeck is not configured in Claude Desktop.");
    } else if (!state.binaryPathMatches) {
        shown.mainTitle = tr("Update Path");
        shown.mainSymbol = QStringLiteral("arrow.triangle.2.circlepath");
        shown.mainAccessibleLabel = tr("Update Glimmerdeck server path in Claude Desktop");
        shown.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
        shown.statusTone = Tone::orange;
        shown.statusText = tr("Update available — the configured binary path is stale");
        shown.statusAccessibleLabel = tr("Status: Update available. The configured binary path is stale.");
    } else {
        // Nothing is left to do in this state, so the main button steps back to the secondary
        // style while the status turns green.
        shown.mainTitle = tr("Reinstall");
        shown.mainSymbol = QStringLiteral("arrow.clockwise");
        shown.mainStyle = Style::secondary;
        shown.mainAccessibleLabel = tr("Reinstall Glimmerdeck MCP server in Claude Desktop");
        shown.statusSymbol = QStringLiteral("checkmark.circle.fill");
        shown.statusTone = Tone::green;
        shown.statusText = tr("Installed in Claude Desktop");
        shown.statusAccessibleLabel = tr("Status: Glimmerdeck is installed in Claude Desktop.");
    }
    return shown;
}

// Both callbacks are optional, and without either of them no page is opened. The signal is emitted
// in any case, after the attempt to open.
void ClaudeDesktopInstallPanelView::download() {
    // The download leaves the server as it is.
    if (m_claude.workspaceActions.open && m_claude.downloadURL) m_claude.workspaceActions.open(m_claude.downloadURL());
    Q_EMIT actionInvoked(Action::downloadInvoked);
}

} // namespace glimmerdeck::ui
