/*
 * Builds the server controls once and then keeps them in step with the server through a single
 * refresh, run at the end of construction and on each reported change. The buttons never change
 * the display themselves: they start asynchronous work through the supplied functions, and the
 * result shows up when a change is reported. Restart runs stop, a pause and start in that order,
 * while stop first asks for confirmation. Only the list of connected clients is rebuilt at run
 * time, and only when its labels differ from those shown.
 */
#include "ui/assistants/MCPDebugControlsView.h"

#include "ui/assistants/MCPDebugCard.h"
#include "ui/widgets/ControlButton.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/ScrolledCardColumn.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerdeck::ui {

using Status = assistant::ServerController::Status;

// A filled circle of 7 × 7 points, green or red in the palette it is painted in.
class MCPDebugStatusDot final : public QWidget {
public:
    MCPDebugStatusDot(bool green, QWidget* parent) : QWidget(parent), m_green(green) { setFixedSize(7, 7); }

    // Repaints only on a real change, so frequent refreshes with the same status cost nothing.
    void setGreen(bool green) {
        if (m_green == green) return;
        m_green = green;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is looked up at paint time, so the dot follows a palette change without
        // storing a colour.
        painter.setBrush(m_green ? labelColors::green(palette()) : labelColors::destructive(palette()));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool m_green;
};

namespace {

// Copies of the seams: the sequence runs on after the sheet closed.
QCoro::Task<> mcpDebugControlsRestart(std::function<QCoro::Task<>()> stop, std::function<QCoro::Task<>()> start,
                                      std::shared_ptr<Clock> clock) {
    auto stopping = stop();
    // The stop has to finish before the pause begins; the start then follows no sooner than 500
    // milliseconds later.
    co_await std::move(stopping);
    auto pause = clock->sleep(MCPDebugControlsView::restartPause);
    co_await std::move(pause);
    auto starting = start();
    co_await std::move(starting);
}

QLabel* mcpDebugControlsSectionTitle(const QString& text, QWidget* parent) {
    auto* title = new QLabel(text, parent);
    title->setFont(scaledFont(title->font(), 12, QFont::DemiBold));
    title->setAccessibleName(text);
    return title;
}

// A row of a card: 8 points above and below, 13-point text.
QWidget* mcpDebugControlsRow(QWidget* parent, QHBoxLayout*& layout) {
    auto* row = new QWidget(parent);
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    // Set on the row and not on each label: labels created as its children inherit the size.
    row->setFont(scaledFont(row->font(), 13));
    return row;
}

} // namespace

MCPDebugControlsView::MCPDebugControlsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    QVBoxLayout* column = scrolledCardColumn(*this);
    column->setSpacing(16);
    QWidget* content = column->parentWidget();

    auto* server = new QWidget(content);
    auto* serverColumn = new QVBoxLayout(server);
    serverColumn->setContentsMargins(0, 0, 0, 0);
    serverColumn->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // Registered as a secondary label so that a palette change recolours it. Labels in this list
    // must live as long as the view, because the list is never pruned.
    m_secondaryLabels.push_back(mcpDebugControlsSectionTitle(tr("Server"), server));
    header->addWidget(m_secondaryLabels.back());
    header->addStretch();
    m_restart = new ControlButton(tr("Restart"), QStringLiteral("arrow.clockwise"), ControlButton::ButtonStyle::secondary,
                                  server);
    m_stop = new ControlButton(tr("Stop"), QStringLiteral("stop.fill"), ControlButton::ButtonStyle::destructive, server);
    header->addWidget(m_restart);
    header->addWidget(m_stop);
    serverColumn->addLayout(header);

    auto* card = new MCPDebugCard(server);
    QHBoxLayout* statusRow = nullptr;
    QWidget* status = mcpDebugControlsRow(card, statusRow);
    statusRow->addWidget(new QLabel(tr("Status"), status));
    statusRow->addStretch();
    // Starts red as a placeholder; the refresh at the end of the constructor sets the real state.
    m_statusDot = new MCPDebugStatusDot(false, status);
    m_statusDot->setObjectName(QStringLiteral("statusDot"));
    statusRow->addWidget(m_statusDot);
    statusRow->addSpacing(6);
    m_statusText = new QLabel(status);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    statusRow->addWidget(m_statusText);
    card->addRow(status);
    QHBoxLayout* connectionsRow = nullptr;
    QWidget* connections = mcpDebugControlsRow(card, connectionsRow);
    connectionsRow->addWidget(new QLabel(tr("Connections"), connections));
    connectionsRow->addStretch();
    m_connections = new QLabel(connections);
    m_connections->setObjectName(QStringLiteral("connectionsValue"));
    m_secondaryLabels.push_back(m_connections);
    connectionsRow->addWidget(m_connections);
    card->addRow(connections);
    serverColumn->addWidget(card);
    column->addWidget(server);

    m_connectedSection = new QWidget(content);
    m_connectedSection->setObjectName(QStringLiteral("connectedSection"));
    auto* connectedColumn = new QVBoxLayout(m_connectedSection);
    connectedColumn->setContentsMargins(0, 0, 0, 0);
    connectedColumn->setSpacing(12);
    m_secondaryLabels.push_back(mcpDebugControlsSectionTitle(tr("Connected"), m_connectedSection));
    connectedColumn->addWidget(m_secondaryLabels.back());
    m_connectedCard = new MCPDebugCard(m_connectedSection);
    connectedColumn->addWidget(m_connectedCard);
    column->addWidget(m_connectedSection);
    column->addStretch();

    connect(m_restart, &ControlButton::clicked, this, [this] {
        // The returned task is dropped on purpose: a QCoro task starts running at once and goes on
        // without its handle.
        mcpDebugControlsRestart(m_dependencies.stop, m_dependencies.start, m_dependencies.clock);
    });
    connect(m_stop, &ControlButton::clicked, this, &MCPDebugControlsView::confirmStop);
    // The observer is optional. Without one the view shows the state it found at construction.
    // Passing the view as context ties the callback to its lifetime.
    if (m_dependencies.observeChanges) m_dependencies.observeChanges(this, [this] { refresh(); });
    applyColours();
    // Comes last because it writes to the labels, the dot, the stop button and the card made
    // above.
    refresh();
}

MCPDebugControlsView::~MCPDebugControlsView() = default;

void MCPDebugControlsView::refresh() {
    const Status status = m_dependencies.status();
    // Every status other than running counts as not running: the dot turns red and the stop button
    // is disabled. Restart stays enabled, so it can also bring up a stopped server.
    const bool running = status == Status::running;
    m_statusText->setText(assistant::ServerController::rawValue(status));
    m_statusDot->setGreen(running);
    m_stop->setDisabled(!running);

    // Counts connections, not clients: two connections that share one label read "2 active" above
    // a single row.
    const qsizetype connections = m_dependencies.rawConnectedClients().size();
    m_connections->setText(connections == 0 ? tr("Not connected") : tr("%1 active").arg(connections));

    const QStringList labels = m_dependencies.connectedClientLabels();
    // Must come before the early return. On the first refresh without clients the new list equals
    // the empty stored one, and the section would otherwise stay visible with an empty card.
    m_connectedSection->setVisible(!labels.isEmpty());
    // The comparison includes the order, so the same clients in another order rebuild the rows. An
    // unchanged list keeps its widgets.
    if (labels == m_shownLabels) return;
    m_shownLabels = labels;
    // The old rows are deleted here. Their labels are not among the secondary labels, so no stale
    // pointer is left for the next recolouring.
    m_connectedCard->clearRows();
    for (const QString& label : labels) {
        QHBoxLayout* layout = nullptr;
        QWidget* row = mcpDebugControlsRow(m_connectedCard, layout);
        layout->addWidget(new QLabel(label, row));
        layout->addStretch();
        auto* dot = new MCPDebugStatusDot(true, row);
        dot->setObjectName(QStringLiteral("connectedDot"));
        // The dot carries its meaning by colour alone, so it gets a name for assistive technology.
        dot->setAccessibleName(tr("Connected"));
        layout->addWidget(dot);
        m_connectedCard->addRow(row);
    }
}

void MCPDebugControlsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) applyColours();
}

void MCPDebugControlsView::applyColours() {
    for (QLabel* label : m_secondaryLabels) {
        QPalette secondary = label->palette();
        // The colour comes from the view's palette, not from the label's, which already holds the
        // colour set last time.
        secondary.setColor(QPalette::WindowText, labelColors::secondary(palette()));
        label->setPalette(secondary);
    }
}

void MCPDebugControlsView::confirmStop() {
    // One confirmation at a time: further clicks do nothing while it exists.
    if (m_stopConfirmation) return;
    auto* confirmation = new QMessageBox(QMessageBox::Warning, tr("Stop the Glimmerdeck server?"),
                                         tr("Stop the Glimmerdeck server?"), QMessageBox::NoButton, this);
    confirmation->setInformativeText(tr("Claude and Codex can't reach your screenshots until the server is restarted."));
    QPushButton* stop = confirmation->addButton(tr("Stop Server"), QMessageBox::DestructiveRole);
    QPushButton* cancel = confirmation->addButton(tr("Cancel"), QMessageBox::RejectRole);
    // Cancel answers both Return and Escape, so the server is stopped only by choosing the stop
    // button deliberately.
    confirmation->setDefaultButton(cancel);
    confirmation->setEscapeButton(cancel);
    // Closing deletes the box, which also clears the guarded pointer and so lets the next click
    // ask again.
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    connect(confirmation, &QMessageBox::buttonClicked, this, [this, stop](QAbstractButton* chosen) {
        // Compared by pointer, so Cancel leaves the server alone.
        if (chosen != stop) return;
        // Not kept: the stop goes through when the sheet closes first.
        auto stopping = m_dependencies.stop();
        Q_UNUSED(stopping);
    });
    m_stopConfirmation = confirmation;
    // Returns at once instead of waiting for an answer; the choice arrives through the connection
    // made above.
    confirmation->open();
}

} // namespace glimmerdeck::ui
