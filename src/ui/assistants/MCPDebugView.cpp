/*
 * Builds the window-modal sheet for one assistant client and keeps it in step with conditions read
 * through injected callbacks. refresh fetches the conditions, and applyConditions turns them into
 * the headline, description, colours and visible blocks, with rebuildInstallBlocks remaking the
 * set-up widgets when needed. Enabling and disconnecting run as tasks that call refresh when they
 * finish. Apart from that, a loop started by showEvent and cancelled by hideEvent asks for the
 * debug report at a fixed interval; each result is stored, handed to the debug page and announced
 * by a signal. The tasks hold the view through a QPointer and check it after waiting, as the sheet
 * may have gone.
 */
#include "ui/assistants/MCPDebugView.h"

#include "core/TaskHandle.h"
#include "ui/widgets/HairlineDivider.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/SystemSymbol.h"
#include "ui/widgets/WidgetRetirement.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace glimmerdeck::ui {
namespace {

// Gives the free functions here the translation context of MCPDebugView, the same one its members
// use.
QString sheetText(const char* text) { return MCPDebugView::tr(text); }

// The client's mark in the title row: its initial on a rounded tile, as no client artwork ships.
QPixmap mcpDebugClientTile(MCPProvider provider, qreal scale) {
    const int side = 32;
    // The pixmap is sized in device pixels and then told its ratio, so the drawing below stays in
    // units of 32 by 32: at a scale of 2 it holds 64 by 64 pixels.
    QPixmap tile(QSize(side, side) * scale);
    tile.setDevicePixelRatio(scale);
    // A new pixmap has undefined content, which would show in the corners outside the rounded
    // tile.
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, side, side), 6, 6);
    painter.fillPath(rounded, provider == MCPProvider::claude ? QColor(204, 120, 92) : QColor(60, 60, 67));
    QFont initial;
    initial.setPixelSize(18);
    initial.setBold(true);
    painter.setFont(initial);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, mcpProviderClientName(provider).left(1));
    return tile;
}

QLabel* mcpDebugWrappingLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// These names serve twice, as the segment titles in makeAdvanced and as the keys tabNamed looks
// up, so changing one changes both.
QString MCPDebugView::rawValue(MCPDebugTab tab) {
    switch (tab) {
    case MCPDebugTab::overview: return QStringLiteral("Overview");
    case MCPDebugTab::tools: return QStringLiteral("Tools");
    case MCPDebugTab::debug: return QStringLiteral("Debug");
    }
    return {};
}

// Compares with rawValue, so the two directions cannot drift apart. The match is exact: "Tools"
// finds a tab, "tools" does not. A new tab has to be added to this list as well as to the one in
// makeAdvanced.
std::optional<MCPDebugView::MCPDebugTab> MCPDebugView::tabNamed(const QString& raw) {
    for (const MCPDebugTab tab : {MCPDebugTab::overview, MCPDebugTab::tools, MCPDebugTab::debug}) {
        if (rawValue(tab) == raw) return tab;
    }
    return std::nullopt;
}

// The order of the checks is the priority: an open connection wins over everything, and paused
// connections win over a finished set-up. Configured but not running therefore reads "Connections
// paused". Only the first case sets the flag that applyColours turns into green.
MCPDebugView::Headline MCPDebugView::headline(const Conditions& conditions) {
    if (conditions.connected) return {sheetText("Connected to your library"), QStringLiteral("checkmark.circle.fill"), true};
    if (!conditions.running) return {sheetText("Connections paused"), QStringLiteral("circle.dotted"), false};
    if (conditions.configured) return {sheetText("Ready to connect"), QStringLiteral("circle.dotted"), false};
    return {sheetText("Set up your assistant"), QStringLiteral("circle.dotted"), false};
}

// Checks the conditions in the same order as headline, so that the title and the text below it
// describe the same state.
QString MCPDebugView::description(MCPProvider provider, const Conditions& conditions) {
    const QString client = mcpProviderClientName(provider);
    if (conditions.connected)
        return sheetText("Ask ") + client +
               sheetText(" to find screenshots and read their text and details. Images aren\u2019t sent to the assistant.");
    if (!conditions.running)
        return sheetText("Enable connections to let your assistant search screenshots and request their text.");
    if (conditions.configured) return sheetText("Start with a request in ") + client + sheetText(", then approve its connection here.");
    return sheetText("Connect ") + client + sheetText(" to find screenshots and read their text.");
}

MCPDebugView::MCPDebugView(MCPProvider provider, Dependencies dependencies, QWidget* parent)
    : QDialog(parent), m_provider(provider), m_dependencies(std::move(dependencies)) {
    // The refresh loop dereferences the clock without a check, so a missing one is replaced here.
    if (!m_dependencies.clock) m_dependencies.clock = Clock::system();
    setWindowTitle(mcpProviderClientName(provider));
    setWindowModality(Qt::WindowModal);
    // The size is fixed, so the sheet changes height only when setShowsAdvanced sets another one.
    setFixedSize(sheetWidth, collapsedHeight);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget;
    column->setBackgroundRole(QPalette::Base);
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(20, 20, 20, 20);
    content->setSpacing(20);
    content->addWidget(makeHeader());
    // Starts empty; rebuildInstallBlocks fills it while the client is not configured.
    m_installBlock = new QWidget;
    m_installBlockLayout = new QVBoxLayout(m_installBlock);
    m_installBlockLayout->setContentsMargins(0, 0, 0, 0);
    m_installBlockLayout->setSpacing(12);
    content->addWidget(m_installBlock);
    m_examplesBlock = makeExamples();
    content->addWidget(m_examplesBlock);
    m_enable = new QPushButton(sheetText("Enable Assistant Connections"));
    connect(m_enable, &QPushButton::clicked, this, &MCPDebugView::enableConnections);
    content->addWidget(m_enable, 0, Qt::AlignLeft);
    content->addWidget(makeAdvanced());
    content->addStretch(1);
    scroll->setWidget(column);
    layout->addWidget(scroll, 1);

    layout->addWidget(new HairlineDivider);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 12, 20, 12);
    m_disconnect = new QPushButton(sheetText("Disconnect All Assistants"));
    connect(m_disconnect, &QPushButton::clicked, this, &MCPDebugView::confirmDisconnect);
    footer->addWidget(m_disconnect);
    footer->addStretch(1);
    m_done = new QPushButton(sheetText("Done"));
    // Makes Return close the sheet rather than press another button.
    m_done->setDefault(true);
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_done);
    layout->addLayout(footer);

    // Both calls use widgets made above, including those from the make functions, so they have to
    // stay at the end. refresh reads the conditions for the first time and fills in the texts that
    // were left empty.
    applyColours();
    refresh();
}

MCPDebugView::~MCPDebugView() {
    // Cancelling wakes the loop from its sleep, so it ends now instead of at its next check of the
    // pointer.
    if (m_refreshing) m_refreshing->cancel();
}

QWidget* MCPDebugView::makeHeader() {
    auto* header = new QWidget;
    auto* stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    auto* tile = new QLabel;
    tile->setPixmap(mcpDebugClientTile(m_provider, devicePixelRatioF()));
    tile->setFixedSize(32, 32);
    titleRow->addWidget(tile);
    auto* title = new QLabel(mcpProviderClientName(m_provider));
    title->setFont(scaledFont(font(), 15, QFont::Bold));
    title->setAccessibleName(mcpProviderClientName(m_provider));
    titleRow->addWidget(title, 1);
    stack->addLayout(titleRow);

    auto* headlineRow = new QHBoxLayout;
    headlineRow->setSpacing(6);
    m_headlineSymbol = new QLabel;
    // The fixed size keeps the headline text in place even when no symbol is found and the pixmap
    // is empty.
    m_headlineSymbol->setFixedSize(14, 14);
    headlineRow->addWidget(m_headlineSymbol);
    m_headline = new QLabel;
    m_headline->setFont(scaledFont(font(), 12, QFont::Medium));
    headlineRow->addWidget(m_headline, 1);
    stack->addLayout(headlineRow);
    // Left empty here, since applyConditions sets the text from the conditions.
    m_description = mcpDebugWrappingLabel(QString());
    stack->addWidget(m_description);
    return header;
}

QWidget* MCPDebugView::makeExamples() {
    auto* block = new QWidget;
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);
    auto* heading = new QLabel(sheetText("Try asking"));
    heading->setFont(scaledFont(font(), 12, QFont::DemiBold));
    stack->addWidget(heading);
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("examplesBox"));
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Window);
    auto* examples = new QVBoxLayout(box);
    examples->setContentsMargins(14, 14, 14, 14);
    examples->setSpacing(12);
    const std::pair<const char*, const char*> lines[] = {
        {"Find my screenshots about typography.", "magnifyingglass"},
        {"Show me the screenshots I took yesterday.", "calendar"},
        {"Read the text in this screenshot.", "text.viewfinder"},
    };
    for (const auto& [text, symbol] : lines) {
        auto* example = new SymbolLabel;
        example->setSymbol(systemSymbolNamed(QString::fromLatin1(symbol)));
        example->setText(sheetText(text));
        example->setTone(SymbolLabel::Tone::primary);
        examples->addWidget(example);
    }
    stack->addWidget(box);
    auto* approval = mcpDebugWrappingLabel(
        sheetText("Glimmerdeck asks for your approval before a new assistant session can access your library."));
    // applyColours finds the label by this name, as no member points to it; a different name here
    // would leave the note in its default colour.
    approval->setObjectName(QStringLiteral("approvalNote"));
    approval->setFont(scaledFont(font(), 10));
    stack->addWidget(approval);
    return block;
}

QWidget* MCPDebugView::makeAdvanced() {
    auto* section = new QWidget;
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_advancedToggle = new QToolButton;
    m_advancedToggle->setText(sheetText("Advanced"));
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setArrowType(Qt::RightArrow);
    m_advancedToggle->setAutoRaise(true);
    // The click goes through setShowsAdvanced, which keeps the arrow, the section, the height of
    // the sheet and the install panel in step.
    connect(m_advancedToggle, &QToolButton::clicked, this, [this] { setShowsAdvanced(!m_showsAdvanced); });
    stack->addWidget(m_advancedToggle, 0, Qt::AlignLeft);

    m_advanced = new QWidget;
    auto* advanced = new QVBoxLayout(m_advanced);
    advanced->setContentsMargins(0, 12, 0, 0);
    advanced->setSpacing(16);
    // Holds the install panel once the client is configured; until then the panel sits in
    // m_installBlock.
    auto* panelPlace = new QWidget;
    m_advancedPanelLayout = new QVBoxLayout(panelPlace);
    m_advancedPanelLayout->setContentsMargins(0, 0, 0, 0);
    advanced->addWidget(panelPlace);

    auto* picker = new QWidget;
    picker->setAccessibleName(sheetText("Section"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    m_tabStack = new QStackedWidget;
    // One height for all pages, whatever size the injected widgets ask for.
    m_tabStack->setFixedHeight(280);
    // setSelectedTab uses the number of a tab both as button id and as page index, so the pages
    // have to be added in the order of the enum's values.
    for (const MCPDebugTab tab : {MCPDebugTab::overview, MCPDebugTab::tools, MCPDebugTab::debug}) {
        auto* segment = new QPushButton(rawValue(tab));
        segment->setCheckable(true);
        segment->setChecked(tab == m_selectedTab);
        m_tabs->addButton(segment, int(tab));
        segments->addWidget(segment);
        QWidget* page = nullptr;
        switch (tab) {
        case MCPDebugTab::overview:
            page = m_dependencies.makeServerControls ? m_dependencies.makeServerControls() : nullptr;
            break;
        case MCPDebugTab::tools: page = m_dependencies.makeToolList ? m_dependencies.makeToolList() : nullptr; break;
        case MCPDebugTab::debug:
            // The page starts with the report held at this moment; later ones reach it through
            // refreshDebugInfo. Without a factory m_debugInfoView stays null and that step is
            // skipped.
            page = m_dependencies.makeDebugInfo ? m_dependencies.makeDebugInfo(m_debugInfo) : nullptr;
            m_debugInfoView = page;
            break;
        }
        // A blank page stands in for a missing one. Without it the following pages would move up a
        // place and no longer match their tab numbers.
        m_tabStack->addWidget(page ? page : new QWidget);
    }
    // idClicked comes from clicks and not from setChecked, so the check made in setSelectedTab
    // does not call it again.
    connect(m_tabs, &QButtonGroup::idClicked, this, [this](int id) { setSelectedTab(MCPDebugTab(id)); });
    advanced->addWidget(picker);
    advanced->addWidget(m_tabStack);
    m_advanced->setVisible(false);
    stack->addWidget(m_advanced);
    return section;
}

QWidget* MCPDebugView::tabContent() const { return m_tabStack->currentWidget(); }

void MCPDebugView::setShowsAdvanced(bool shows) {
    // Without a real change there is no need to throw away and remake the install panel.
    if (shows == m_showsAdvanced) return;
    m_showsAdvanced = shows;
    m_advanced->setVisible(shows);
    m_advancedToggle->setArrowType(shows ? Qt::DownArrow : Qt::RightArrow);
    setFixedSize(sheetWidth, shows ? expandedHeight : collapsedHeight);
    // The panels' copy button follows the section.
    m_builtConfigured.reset();
    // With the record cleared, the rebuild goes ahead although the configured state is the same,
    // and makeInstallPanel receives the new value of m_showsAdvanced.
    rebuildInstallBlocks();
}

// Serves clicks and calls from code alike: after a click the segment is already checked, after a
// call it is checked here, and the exclusive group unchecks the previous one.
void MCPDebugView::setSelectedTab(MCPDebugTab tab) {
    m_selectedTab = tab;
    if (QAbstractButton* segment = m_tabs->button(int(tab))) segment->setChecked(true);
    m_tabStack->setCurrentIndex(int(tab));
}

void MCPDebugView::refresh() {
    // Without a callback the last known conditions stay and are applied again.
    if (m_dependencies.conditions) m_conditions = m_dependencies.conditions();
    applyConditions();
}

// Can run any number of times, since it sets everything from m_conditions. For a client that is
// configured but neither running nor connected, the headline reads "Connections paused", the
// examples and the enable button show, and the set-up block is hidden.
void MCPDebugView::applyConditions() {
    const Headline shown = headline(m_conditions);
    m_headline->setText(shown.text);
    m_headline->setProperty("connected", shown.isConnected);
    m_description->setText(description(m_provider, m_conditions));
    applyColours();
    rebuildInstallBlocks();
    // The set-up block and the examples exclude each other: one shows before the client is
    // configured, the other after.
    m_installBlock->setVisible(!m_conditions.configured);
    m_examplesBlock->setVisible(m_conditions.configured);
    m_enable->setVisible(!m_conditions.running);
    m_disconnect->setVisible(m_conditions.hasConnections);
}

// The set-up views are made again only when the client's set-up or the Advanced section changed.
void MCPDebugView::rebuildInstallBlocks() {
    // An empty record equals neither true nor false, so the first call and the one after a reset
    // always build.
    if (m_builtConfigured == m_conditions.configured) return;
    m_builtConfigured = m_conditions.configured;
    // Both places are emptied, because a change of set-up moves the panel from one to the other.
    for (QVBoxLayout* place : {m_installBlockLayout, m_advancedPanelLayout}) {
        while (QLayoutItem* item = place->takeAt(0)) {
            // This runs from the install service's state change, which a panel's own button started.
            retireWidget(item->widget());
            delete item;
        }
    }
    // A configured client has its panel under Advanced, and one still to be set up has it in the
    // main column, below the install state.
    QVBoxLayout* panelPlace = m_conditions.configured ? m_advancedPanelLayout : m_installBlockLayout;
    if (!m_conditions.configured && m_dependencies.makeInstallStateView) {
        // A factory may return null, in which case nothing is added and the place stays empty.
        if (QWidget* state = m_dependencies.makeInstallStateView()) m_installBlockLayout->addWidget(state);
    }
    if (m_dependencies.makeInstallPanel) {
        if (QWidget* panel = m_dependencies.makeInstallPanel(m_showsAdvanced)) panelPlace->addWidget(panel);
    }
}

// Works out the headline again from m_conditions instead of taking it as an argument, so a palette
// change can call this on its own.
void MCPDebugView::applyColours() {
    const QPalette& shown = palette();
    const Headline current = headline(m_conditions);
    const QColor tone = current.isConnected ? labelColors::green(shown) : labelColors::secondary(shown);
    // Begins with the label's own palette so that only the one role changes.
    QPalette headlinePalette = m_headline->palette();
    headlinePalette.setColor(QPalette::WindowText, tone);
    m_headline->setPalette(headlinePalette);
    const auto symbol = systemSymbolNamed(current.symbol);
    // A name without a known symbol clears the pixmap, so the symbol of an earlier state does not
    // stay behind.
    m_headlineSymbol->setPixmap(symbol ? systemSymbolIcon(*symbol, tone, 14).pixmap(14, 14) : QPixmap());
    // Selectable labels draw with the text role, plain ones with the window text role.
    QPalette secondary = m_description->palette();
    secondary.setColor(QPalette::WindowText, labelColors::secondary(shown));
    secondary.setColor(QPalette::Text, labelColors::secondary(shown));
    m_description->setPalette(secondary);
    // The note is a selectable label like the description, so the same palette with both roles set
    // suits it.
    if (auto* note = findChild<QLabel*>(QStringLiteral("approvalNote"))) note->setPalette(secondary);
}

void MCPDebugView::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The constructor's own palette changes come before there is anything to colour.
    if (event->type() == QEvent::PaletteChange && m_headline) applyColours();
}

void MCPDebugView::enableConnections() {
    // The task below gets its own copy of the callback, so it does not need the view while it
    // waits.
    const auto enable = m_dependencies.enableConnections;
    if (!enable) return;
    TaskHandle::start([self = QPointer<MCPDebugView>(this), enable](CancellationToken) -> QCoro::Task<> {
        auto enabling = enable();
        co_await std::move(enabling);
        // Reads the conditions again rather than assuming that connections are now enabled.
        if (self) self->refresh();
    });
}

void MCPDebugView::confirmDisconnect() {
    auto* confirmation = new QMessageBox(QMessageBox::Warning, sheetText("Disconnect all assistants?"),
                                         sheetText("Disconnect all assistants?"), QMessageBox::NoButton, this);
    confirmation->setInformativeText(sheetText(
        "This stops access for both Claude and Codex. You can enable connections again here; new sessions require approval."));
    // Deletion on close is deferred to the event loop, so the finished handler can still ask the
    // box which button was clicked.
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->setWindowModality(Qt::WindowModal);
    QPushButton* disconnect = confirmation->addButton(sheetText("Disconnect All Assistants"), QMessageBox::DestructiveRole);
    // Cancel is the default, so Return does not disconnect anything, and its reject role makes it
    // the answer to Escape as well.
    confirmation->setDefaultButton(confirmation->addButton(sheetText("Cancel"), QMessageBox::RejectRole));
    confirmation->setObjectName(QStringLiteral("disconnectConfirmation"));
    connect(confirmation, &QMessageBox::finished, this, [this, confirmation, disconnect] {
        // Only the destructive button goes on; Cancel, Escape and closing the box end here.
        if (confirmation->clickedButton() != disconnect || !m_dependencies.disconnectAll) return;
        TaskHandle::start([self = QPointer<MCPDebugView>(this), stop = m_dependencies.disconnectAll](CancellationToken) -> QCoro::Task<> {
            auto stopping = stop();
            co_await std::move(stopping);
            if (self) self->refresh();
        });
    });
    // open returns at once, so the answer arrives through the finished signal and the box has to
    // live on the heap.
    confirmation->open();
}

void MCPDebugView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A show event while the loop runs keeps that loop, so there are never two asking for reports.
    if (m_refreshing) return;
    const QPointer<MCPDebugView> self(this);
    m_refreshing = TaskHandle::start([self](CancellationToken token) -> QCoro::Task<> {
        while (self && !token.isCancelled()) {
            // Comes before the sleep, so the first report is requested as soon as the sheet
            // appears and not one interval later.
            self->refreshDebugInfo();
            // The local pointer keeps the clock alive through the sleep even if the view goes in
            // the meantime.
            const std::shared_ptr<Clock> clock = self->m_dependencies.clock;
            try {
                co_await clock->sleep(std::chrono::duration_cast<Nanoseconds>(refreshInterval), token);
            } catch (const CancellationError&) {
                // hideEvent or the destructor cancelled the token, and this ends the loop.
                co_return;
            }
        }
    });
}

void MCPDebugView::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (m_refreshing) m_refreshing->cancel();
    // showEvent starts a loop only when there is no handle, so without the reset a sheet shown
    // again would no longer refresh. A report already being read is a separate task and still
    // delivers its result while the view exists.
    m_refreshing.reset();
}

// Each refresh stores its result when it ends; a later one does not wait for an earlier one.
void MCPDebugView::refreshDebugInfo() {
    const auto report = m_dependencies.debugStatusReport;
    // Without a report callback the loop keeps its rhythm but each round does nothing.
    if (!report) return;
    TaskHandle::start([self = QPointer<MCPDebugView>(this), report](CancellationToken) -> QCoro::Task<> {
        auto reading = report();
        QString text = co_await std::move(reading);
        if (!self) co_return;
        // Stored first, so the page and the receivers of the signal find debugInfo already up to
        // date.
        self->m_debugInfo = text;
        if (self->m_debugInfoView && self->m_dependencies.updateDebugInfo)
            self->m_dependencies.updateDebugInfo(self->m_debugInfoView, text);
        // Sent for each finished report, also when the text equals the previous one.
        Q_EMIT self->debugInfoChanged(text);
    });
}

} // namespace glimmerdeck::ui
