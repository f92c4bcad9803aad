/*
 * Turns Claude Desktop's install state into what the panel shows and opens the download page. A
 * missing client is described here in full; any other state goes through the shared
 * entryPresentation with Claude's wording. The base template calls presentation at construction
 * and whenever the state or the connection changes.
 */
#include "ui/assistants/ClaudeDesktopInstallPanelView.h"

#include "ui/assistants/ConnectionStatusText.h"

namespace glimmerdeck::ui {

// The base constructor already calls presentation, before m_claude exists; that works because
// presentation is static and reads no member.
ClaudeDesktopInstallPanelView::ClaudeDesktopInstallPanelView(Dependencies dependencies, ClaudeDependencies claude,
                                                             Options options, QWidget* parent)
    : ClientInstallPanelFor(std::move(dependencies), options, tr("Copy Server Command"),
                            tr("Copy Glimmerdeck server command to clipboard"), parent),
      m_claude(std::move(claude)) {}

ClientInstallPanelView::Presentation ClaudeDesktopInstallPanelView::presentation(const ClaudeDesktopInstallState& state,
                                                                                 bool connected) {
    using Kind = ClaudeDesktopInstallState::Kind;
    Presentation shown;
    if (state.kind == Kind::claudeNotInstalled) {
        shown.mainTitle = tr("Download Claude Desktop");
        shown.mainSymbol = QStringLiteral("arrow.down.circle");
        shown.mainAccessibleLabel = tr("Download Claude Desktop from %1").arg(QStringLiteral("claude.ai"));
        // The default is install, which would send the press to the install flow instead of
        // download().
        shown.mainAction = Presentation::MainAction::download;
        shown.offersCopy = false;
        shown.statusSymbol = QStringLiteral("questionmark.circle");
        shown.statusText = tr("Claude Desktop not found on this computer.");
        shown.statusAccessibleLabel = tr("Status: Claude Desktop is not installed on this computer.");
    } else {
        // binaryPathMatches counts only for a configured client; for other kinds the install texts
        // win.
        shown = entryPresentation({.client = QStringLiteral("Claude Desktop"),
                                   .updateAccessibleLabel = tr("Update Glimmerdeck server path in Claude Desktop"),
                                   .currentStatus = tr("Installed in Claude Desktop"),
                                   .currentStatusLabel = tr("Status: Glimmerdeck is installed in Claude Desktop.")},
                                  state.kind == Kind::configured, state.binaryPathMatches);
    }
    // Set after the branches, because entryPresentation's result replaces the whole struct and
    // carries no sentence.
    shown.connectionText = claudeConnectionStatusText(state, connected);
    return shown;
}

void ClaudeDesktopInstallPanelView::download() {
    // The download leaves the server as it is.
    if (m_claude.workspaceActions.open && m_claude.downloadURL) m_claude.workspaceActions.open(m_claude.downloadURL());
    Q_EMIT actionInvoked(Action::downloadInvoked);
}

} // namespace glimmerdeck::ui
