/*
 * Keeps one State and turns it into what the Assistants panel shows. setState() ignores an equal
 * state and otherwise stores the new one, refreshes the session count when the sessions changed,
 * and gives both client rows a status worked out by the static mapping functions. Clicks travel
 * the other way: a row's clicked() is passed on as a signal of the panel, which does nothing else
 * with it. The count's font and colour are derived from the panel's own and are derived again when
 * those change.
 */
#include "ui/sidebar/SidebarIntegrationsSection.h"

#include "ui/sidebar/SidebarSectionHeader.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace glimmerdeck::ui {

SidebarIntegrationsSection::SidebarIntegrationsSection(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* stack = new QVBoxLayout(this);
    // The rows keep room for their focus outline inside their own padding.
    const int rowPadding = int(SidebarAssistantClientRow::horizontalPadding);
    // The side margins give up rowPadding here and the header takes it back, so the caption starts
    // 16 from the edge, in line with the rows' padded content.
    stack->setContentsMargins(horizontalMargin - rowPadding, verticalMargin, horizontalMargin - rowPadding,
                              verticalMargin);
    stack->setSpacing(spacing);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(rowPadding, 0, rowPadding, 0);
    m_header = new SidebarSectionHeader(tr("Assistants"), this);
    header->addWidget(m_header, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_count = new QLabel(this);
    m_count->setTextFormat(Qt::PlainText);
    header->addWidget(m_count, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    m_claude = new SidebarAssistantClientRow(tr("Claude Desktop"), this);
    m_codex = new SidebarAssistantClientRow(tr("Codex"), this);
    stack->addWidget(m_claude);
    stack->addWidget(m_codex);
    // Signal to signal: the panel's signal goes out directly, without the checked flag that
    // clicked() carries.
    connect(m_claude, &QAbstractButton::clicked, this, &SidebarIntegrationsSection::showMCPDebugRequested);
    connect(m_codex, &QAbstractButton::clicked, this, &SidebarIntegrationsSection::configureCodexRequested);

    applyLabelLook();
    // setState() returns early for a state equal to the default one, so the default look has to be
    // applied here. Without these lines a first call with a default State would leave the rows
    // without a status.
    m_count->hide();
    m_claude->setStatus(claudeStatus(m_state.isClaudeConnected, m_state.claudeState));
    m_codex->setStatus(codexStatus(m_state.isCodexConnected, m_state.codexState));
}

// A live connection wins over any install state: connected with notConfigured still gives
// connected. Without one, configured with a binary path that no longer matches gives
// updateAvailable.
SidebarAssistantClientRow::Status SidebarIntegrationsSection::claudeStatus(bool connected,
                                                                           ClaudeDesktopInstallState state) {
    using Status = SidebarAssistantClientRow::Status;
    if (connected) return Status::connected;
    switch (state.kind) {
    case ClaudeDesktopInstallState::Kind::claudeNotInstalled:
        return Status::notInstalled;
    case ClaudeDesktopInstallState::Kind::notConfigured:
        return Status::notConfigured;
    case ClaudeDesktopInstallState::Kind::configured:
        break;
    }
    return state.binaryPathMatches ? Status::configured : Status::updateAvailable;
}

// Only notConfigured is tested by name; any other kind goes on to the path comparison, so a kind
// added later would read as configured or updateAvailable until it gets a line here.
SidebarAssistantClientRow::Status SidebarIntegrationsSection::codexStatus(bool connected,
                                                                          CodexDesktopInstallState state) {
    using Status = SidebarAssistantClientRow::Status;
    if (connected) return Status::connected;
    if (state.kind == CodexDesktopInstallState::Kind::notConfigured) return Status::notConfigured;
    return state.binaryPathMatches ? Status::configured : Status::updateAvailable;
}

// Zero and negative counts give a null string, 1 has its own singular text, and 2 gives "2
// connections". The number is written without digit grouping.
QString SidebarIntegrationsSection::connectionCountText(qint64 count) {
    if (count < 1) return {};
    if (count == 1) return tr("1 connection");
    return tr("%1 connections").arg(count);
}

void SidebarIntegrationsSection::setState(const State& state) {
    if (state == m_state) return;
    // The old state is copied before it is overwritten, since the comparison below needs both.
    const State before = m_state;
    m_state = state;
    // The client list counts too: when one client replaces another the number can stay the same
    // while the tooltip must name the new one.
    if (state.connectionCount != before.connectionCount || state.connectedClients != before.connectedClients) {
        m_count->setText(connectionCountText(state.connectionCount));
        // Shown as it stands, not as a localizable text: it is mostly the clients' own names.
        m_count->setToolTip(state.connectionCount >= 1
                                ? QStringLiteral("Active assistant sessions: ") +
                                      state.connectedClients.join(QStringLiteral(", "))
                                : QString());
        m_count->setVisible(state.connectionCount >= 1);
    }
    m_claude->setStatus(claudeStatus(state.isClaudeConnected, state.claudeState));
    m_codex->setStatus(codexStatus(state.isCodexConnected, state.codexState));
}

// Starts from the panel's font and palette, not from the label's earlier look, so it can run any
// number of times with the same result.
void SidebarIntegrationsSection::applyLabelLook() {
    m_count->setFont(scaledFont(font(), 11));
    QPalette palette = m_count->palette();
    palette.setColor(QPalette::WindowText, labelColors::secondary(this->palette()));
    m_count->setPalette(palette);
}

void SidebarIntegrationsSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The label's size and colour are set explicitly, so it would not follow the panel by itself.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) applyLabelLook();
}

void SidebarIntegrationsSection::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor divider = labelColors::primary(palette());
    // This sets the alpha outright instead of scaling it. The line lies within the top margin of
    // 12, clear of the children.
    divider.setAlphaF(0.12F);
    painter.fillRect(QRect(0, 0, width(), 1), divider);
}

} // namespace glimmerdeck::ui
