/*
 * Fills in the Codex wording for the shared install panel and adds the live connection sentence.
 * The generic entry builder of the base decides from two facts, whether the entry exists and
 * whether its binary path matches, and this code then sets the connection text on the result.
 */
#include "ui/assistants/CodexDesktopInstallPanelView.h"

#include "ui/assistants/ConnectionStatusText.h"

namespace glimmerdeck::ui {

CodexDesktopInstallPanelView::CodexDesktopInstallPanelView(Dependencies dependencies, Options options, QWidget* parent)
    : ClientInstallPanelFor(std::move(dependencies), options, tr("Copy CLI Command"), tr("Copy Codex CLI install command"),
                            parent) {}

ClientInstallPanelView::Presentation CodexDesktopInstallPanelView::presentation(const CodexDesktopInstallState& state,
                                                                                bool connected) {
    // A state other than configured is passed on as false together with its path flag, so both
    // facts reach the builder separately.
    Presentation shown = entryPresentation({.client = QStringLiteral("Codex"),
                                            .updateAccessibleLabel = tr("Update Glimmerdeck MCP server path in Codex"),
                                            .currentStatus = tr("Configured in Codex"),
                                            .currentStatusLabel = tr("Status: Glimmerdeck is configured in Codex.")},
                                           state.kind == CodexDesktopInstallState::Kind::configured, state.binaryPathMatches);
    // Set on the finished presentation, because the builder call receives neither the connection
    // flag nor the state.
    shown.connectionText = codexConnectionStatusText(state, connected);
    return shown;
}

} // namespace glimmerdeck::ui
