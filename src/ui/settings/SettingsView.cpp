/*
 * Builds a settings form of three tabs, shows the values fed in through setters and passes the
 * user's actions to the functions in m_dependencies. The constructor makes the pages first, since
 * colours, tab sizes and the first shortcut all act on widgets that the page builders store in
 * members. Deletion and the diagnostics export each have a state field with one setter that keeps
 * their button in step. Recording a shortcut suspends the hot key's registration until the
 * recording ends. Work that can outlast the view holds a QPointer to it and copies what it needs.
 */
#include "ui/settings/SettingsView.h"

#include "core/GlimmerdeckError.h"
#include "core/TaskHandle.h"
#include "ui/settings/HotKeyRecorderButton.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/HairlineDivider.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace glimmerdeck::ui {
namespace {

constexpr int settingsRecorderWidth = 110;
constexpr int settingsControlSpacing = 6;
constexpr int settingsSymbolSize = 16;

// A tab's grouped form: its fixed size while selected and no size at all otherwise, so that the tab
// widget, which asks every page, and the window follow the selected tab alone.
class SettingsFormPage final : public QWidget {
public:
    explicit SettingsFormPage(QSize size) : m_size(size) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setSelected(bool selected) {
        if (selected == m_selected) return;
        m_selected = selected;
        // Fixed while selected: the tab widget's frame may leave a pixel or two more, never a larger form.
        if (selected) {
            setFixedSize(formSize());
        } else {
            // setFixedSize set both bounds, and a minimum set that way outranks minimumSizeHint.
            // Both have to be undone, or an unselected page would still claim its size.
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        updateGeometry();
    }
    QSize sizeHint() const override { return m_selected ? formSize() : QSize(0, 0); }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The frame is fixed: wrapped labels inside never make the tab taller.
    bool hasHeightForWidth() const override { return false; }

protected:
    // A font larger than the form was drawn for (the desktop's own) changes what the rows need.
    bool event(QEvent* event) override {
        // The inner layout posts this event when a row is shown, hidden or changes its text.
        // Comparing sizes first stops the loop that setFixedSize would otherwise feed with new
        // layout requests.
        if (event->type() == QEvent::LayoutRequest && m_selected && size() != formSize()) {
            setFixedSize(formSize());
            updateGeometry();
        }
        return QWidget::event(event);
    }

private:
    // The form's own size, taller only where its rows need more at the form's width than it gives.
    QSize formSize() const {
        // Before a layout is set there are no rows to measure, so the drawn size stands.
        if (!layout()) return m_size;
        // Wrapped labels need more height the narrower they are, so the layout is asked for its
        // height at the form's fixed width.
        const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(m_size.width())
                                                         : layout()->totalMinimumSize().height();
        // For a 560 by 390 form, rows that need 420 make it 560 by 420, and rows that need 350
        // leave it at 390.
        return {m_size.width(), std::max(m_size.height(), needed)};
    }

    const QSize m_size;
    bool m_selected = false;
};

// Marks the labels drawn in the secondary colour, which the view sets from its palette.
const char* const settingsSecondaryProperty = "settingsSecondary";

QLabel* settingsSecondaryLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(scaledFont(label->font(), 11));
    // No colour is set here. applyColors finds the label by this property, so the label has to be
    // inside the view by the time that runs.
    label->setProperty(settingsSecondaryProperty, true);
    return label;
}

void settingsSetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    // Works on a copy with one role changed in all colour groups, so the widget's other colours
    // stay as they were.
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// A section of the grouped form: its header, a framed box of rows split by hairlines, and a footer.
class SettingsSection {
public:
    // The widgets start without a parent. Adding them to the form's layout hands them to the page,
    // so a section object owns nothing and may go out of scope once its rows are added.
    SettingsSection(QVBoxLayout* form, const QString& header, const QString& footer = {}) {
        auto* title = new QLabel(header);
        title->setFont(scaledFont(title->font(), 13, QFont::DemiBold));
        form->addWidget(title);
        m_box = new QFrame;
        m_box->setFrameShape(QFrame::StyledPanel);
        m_rows = new QVBoxLayout(m_box);
        m_rows->setContentsMargins(10, 8, 10, 8);
        m_rows->setSpacing(8);
        form->addWidget(m_box);
        if (!footer.isEmpty()) form->addWidget(settingsSecondaryLabel(footer, nullptr));
        form->addSpacing(8);
    }

    QFrame* box() const { return m_box; }

    void addRow(QWidget* row) {
        // The line goes in front of each row except the first, so the box neither begins nor ends
        // with one.
        if (m_rows->count() > 0) m_rows->addWidget(new HairlineDivider);
        m_rows->addWidget(row);
    }

    // A title with its secondary line on the leading side, the control on the trailing side.
    QWidget* addLabelledRow(const QString& title, QWidget* below, QWidget* control) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QVBoxLayout;
        label->setSpacing(2);
        label->addWidget(new QLabel(title));
        if (below) label->addWidget(below);
        // The labels above have no parent until this call ties their layout to the row, which then
        // adopts them. The stretch of 1 pushes the control to the trailing edge.
        layout->addLayout(label, 1);
        if (control) layout->addWidget(control, 0, Qt::AlignVCenter);
        addRow(row);
        return row;
    }

private:
    QFrame* m_box = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

// The app's own image of the assistant server: three connected nodes.
QIcon settingsAssistantsIcon(const QColor& color) {
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(settingsSymbolSize * scale, settingsSymbolSize * scale);
        // With the ratio set, drawing uses the same 16-unit coordinates at both scales: the node
        // at (8, 3) lands on pixel (16, 6) of the 32-pixel image.
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, 1.4));
        const std::array nodes{QPointF(8, 3), QPointF(3.5, 12.5), QPointF(12.5, 12.5)};
        painter.drawLine(nodes[0], nodes[1]);
        painter.drawLine(nodes[0], nodes[2]);
        painter.drawLine(nodes[1], nodes[2]);
        painter.setBrush(color);
        for (const QPointF& node : nodes) painter.drawEllipse(node, 2.2, 2.2);
        // The painter has to let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// All tabs share one width, so switching between them changes only the window's height.
QSize SettingsView::formSize(Tab tab) {
    switch (tab) {
    case Tab::general: return {560, 390};
    case Tab::assistants: return {560, 380};
    case Tab::diagnostics: return {560, 200};
    }
    return {};
}

SettingsView::SettingsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    // Checked before any page is built, because requestDeletion uses the presenter without a test
    // of its own.
    if (!m_dependencies.confirmations) throw std::invalid_argument("The settings view needs a confirmation presenter");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    // The order of these three calls has to match the values of Tab, which applyColors uses as tab
    // indices.
    m_tabs->addTab(makeGeneralTab(), tr("General"));
    m_tabs->addTab(makeAssistantsTab(), tr("Assistants"));
    m_tabs->addTab(makeDiagnosticsTab(), tr("Diagnostics"));
    layout->addWidget(m_tabs);
    applyColors();
    // Connected after the tabs are added, since adding the first one already emits currentChanged.
    // The call below then sizes the pages once.
    connect(m_tabs, &QTabWidget::currentChanged, this, &SettingsView::showSelectedTabSize);
    showSelectedTabSize();
    // The recorder still holds the default shortcut here, so this leaves the restore button
    // disabled.
    setShortcut(m_recorder->shortcut());
    setShortcutFailure(std::nullopt);
}

SettingsView::~SettingsView() {
    // The owner hears the end of a recording while the hooks it reaches still exist.
    m_recorder->stopRecording();
}

QWidget* SettingsView::makeGeneralTab() {
    auto* page = new SettingsFormPage(formSize(Tab::general));
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(20, 16, 20, 12);
    form->setSpacing(4);

    SettingsSection search(form, tr("Search"));
    // The description and the failure row share this place; setShortcutFailure shows one of them
    // at a time.
    auto* label = new QWidget;
    auto* labelLayout = new QVBoxLayout(label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    m_shortcutDescription = settingsSecondaryLabel(tr("Opens Glimmerdeck with the search field ready, from any app."), label);
    labelLayout->addWidget(m_shortcutDescription);
    m_shortcutFailure = new QWidget(label);
    auto* failureLayout = new QHBoxLayout(m_shortcutFailure);
    failureLayout->setContentsMargins(0, 0, 0, 0);
    failureLayout->setSpacing(4);
    m_shortcutFailureSymbol = new QLabel(m_shortcutFailure);
    failureLayout->addWidget(m_shortcutFailureSymbol, 0, Qt::AlignTop);
    m_shortcutFailureText = new QLabel(m_shortcutFailure);
    m_shortcutFailureText->setWordWrap(true);
    m_shortcutFailureText->setFont(scaledFont(m_shortcutFailureText->font(), 11));
    failureLayout->addWidget(m_shortcutFailureText, 1);
    labelLayout->addWidget(m_shortcutFailure);

    auto* controls = new QWidget;
    auto* controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(0, 0, 0, 0);
    controlsLayout->setSpacing(settingsControlSpacing);
    m_recorder = new HotKeyRecorderButton(m_dependencies.beep, controls);
    m_recorder->setFixedWidth(settingsRecorderWidth);
    // Called while the key press is being handled, and the answer decides whether the recorder
    // keeps the combination or beeps.
    m_recorder->setShouldAcceptShortcut([this](const GlobalHotKey& shortcut) { return onShortcutChange(shortcut); });
    connect(m_recorder, &HotKeyRecorderButton::recordingChanged, this, &SettingsView::onRecordingChanged);
    controlsLayout->addWidget(m_recorder, 0, Qt::AlignVCenter);
    m_restoreDefault = new QToolButton(controls);
    m_restoreDefault->setAutoRaise(true);
    m_restoreDefault->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_restoreDefault->setText(tr("Restore Default Shortcut"));
    m_restoreDefault->setToolTip(m_restoreDefault->text());
    m_restoreDefault->setAccessibleName(m_restoreDefault->text());
    // The click only asks for the default. The recorder's text and this button's state change when
    // setShortcut is called with the new value.
    connect(m_restoreDefault, &QToolButton::clicked, this,
            [this] { m_dependencies.hotKey.replaceShortcut(GlobalHotKey::defaultShortcut()); });
    controlsLayout->addWidget(m_restoreDefault, 0, Qt::AlignVCenter);
    search.addLabelledRow(tr("Focus search shortcut"), label, controls);

    SettingsSection updates(form, tr("Updates"));
    m_automaticChecks = new QCheckBox;
    m_automaticChecks->setAccessibleName(tr("Check for updates automatically"));
    // Only the person's clicks go to the updater; values fed by the setter are not echoed back.
    connect(m_automaticChecks, &QCheckBox::clicked, this,
            [this](bool on) { m_dependencies.setAutomaticallyChecksForUpdates(on); });
    m_updatesUnavailable = settingsSecondaryLabel(QString(), nullptr);
    m_updatesUnavailable->hide();
    updates.addLabelledRow(tr("Check for updates automatically"), m_updatesUnavailable, m_automaticChecks);
    m_checkForUpdates = new QPushButton(tr("Check for Updates"));
    // Stays disabled until setCanCheckForUpdates allows it.
    m_checkForUpdates->setEnabled(false);
    connect(m_checkForUpdates, &QPushButton::clicked, this, [this] { m_dependencies.checkForUpdates(); });
    updates.addLabelledRow(tr("Check for a new version now"), nullptr, m_checkForUpdates);

    SettingsSection reset(form, tr("Reset"));
    m_deleteAllData = new QPushButton(tr("Delete All Data\u2026"));
    connect(m_deleteAllData, &QPushButton::clicked, this, &SettingsView::requestDeletion);
    reset.addLabelledRow(tr("Delete all Glimmerdeck data"),
                         settingsSecondaryLabel(tr("Clears the search index, caches, and downloaded models, then quits "
                                                   "Glimmerdeck. Your screenshot files are not changed."),
                                                nullptr),
                         m_deleteAllData);
    // Takes up the height left over, so the sections stay together at the top.
    form->addStretch(1);
    return page;
}

QWidget* SettingsView::makeAssistantsTab() {
    auto* page = new SettingsFormPage(formSize(Tab::assistants));
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(20, 16, 20, 12);
    form->setSpacing(4);
    SettingsSection claude(form, QStringLiteral("Claude Desktop"), tr("Lets Claude search, fetch, and open your screenshots."));
    // The panel factories are optional: without one the section shows its header, an empty box and
    // its footer.
    if (m_dependencies.makeClaudePanel) claude.addRow(m_dependencies.makeClaudePanel());
    SettingsSection codex(form, QStringLiteral("Codex"),
                          tr("Adds Glimmerdeck to Codex's shared config at ~/.codex/config.toml."));
    if (m_dependencies.makeCodexPanel) codex.addRow(m_dependencies.makeCodexPanel());
    form->addStretch(1);
    return page;
}

QWidget* SettingsView::makeDiagnosticsTab() {
    auto* page = new SettingsFormPage(formSize(Tab::diagnostics));
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(20, 16, 20, 12);
    form->setSpacing(4);
    SettingsSection support(form, tr("Support"));

    // Both buttons as wide as the wider one: the column takes its natural width, the buttons fill it.
    auto* buttons = new QWidget;
    buttons->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(buttons);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(settingsControlSpacing);
    m_showInFolder = new QPushButton(tr("Show in Folder"), buttons);
    connect(m_showInFolder, &QPushButton::clicked, this,
            [this] { m_dependencies.supportActions.revealLogs(m_dependencies.logsDirectory()); });
    column->addWidget(m_showInFolder);
    m_exportBundle = new QPushButton(tr("Export Bundle\u2026"), buttons);
    connect(m_exportBundle, &QPushButton::clicked, this, &SettingsView::exportBundle);
    column->addWidget(m_exportBundle);
    // The spinner sits centred over the button's title.
    auto* overlay = new QHBoxLayout(m_exportBundle);
    overlay->setContentsMargins(0, 0, 0, 0);
    m_exportSpinner = new ActivitySpinner(m_exportBundle);
    m_exportSpinner->setPulse(m_dependencies.pulse);
    m_exportSpinner->hide();
    overlay->addWidget(m_exportSpinner, 0, Qt::AlignCenter);
    support.addLabelledRow(tr("Error log"),
                           settingsSecondaryLabel(tr("Errors from the last 7 days. Screenshot text, searches, paths, "
                                                     "filenames, and identifiers are removed before anything is written."),
                                                  nullptr),
                           buttons);
    // The message row, with its hairline, only while there is a message.
    m_exportMessageRow = new QWidget;
    auto* messageRow = new QVBoxLayout(m_exportMessageRow);
    messageRow->setContentsMargins(0, 0, 0, 0);
    messageRow->setSpacing(8);
    messageRow->addWidget(new HairlineDivider);
    m_exportMessage = settingsSecondaryLabel(QString(), m_exportMessageRow);
    // Lets the user select and copy the message, such as the text of a failure.
    m_exportMessage->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    messageRow->addWidget(m_exportMessage);
    // Added straight to the box rather than with addRow, whose hairline would be a separate widget
    // and stay visible when the row is hidden.
    support.box()->layout()->addWidget(m_exportMessageRow);
    form->addStretch(1);
    // Comes last, because it touches the button, the spinner and the message row made above.
    setDiagnosticsState({});
    return page;
}

void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // applyColors sets palettes on child widgets only, so it does not send this event to the view
    // again.
    if (event->type() == QEvent::PaletteChange) applyColors();
}

// Icons are drawn in a fixed colour, and a widget with a colour set on it no longer takes that
// role from its parent. A switch of theme therefore needs all of it done again.
void SettingsView::applyColors() {
    const QPalette& colors = palette();
    const QColor primary = labelColors::primary(colors);
    const QColor red = labelColors::destructive(colors);
    m_tabs->setTabIcon(int(Tab::general), systemSymbolIcon(SystemSymbol::gearshape, primary, settingsSymbolSize));
    m_tabs->setTabIcon(int(Tab::assistants), settingsAssistantsIcon(primary));
    m_tabs->setTabIcon(int(Tab::diagnostics), systemSymbolIcon(SystemSymbol::waveformPathEcg, primary, settingsSymbolSize));
    m_restoreDefault->setIcon(systemSymbolIcon(SystemSymbol::arrowCounterclockwise, primary, 14));
    m_shortcutFailureSymbol->setPixmap(systemSymbolIcon(SystemSymbol::exclamationmarkTriangleFill, red, 12).pixmap(12, 12));
    settingsSetColor(m_shortcutFailureText, QPalette::WindowText, red);
    settingsSetColor(m_deleteAllData, QPalette::ButtonText, red);
    // Searches the whole tree, including panels added by the factories, and leaves labels without
    // the mark alone.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->property(settingsSecondaryProperty).toBool())
            settingsSetColor(label, QPalette::WindowText, labelColors::secondary(colors));
    }
    // The export button carries a palette of its own as well, so its title colour has to be taken
    // afresh from the view.
    showExportTitle();
}

void SettingsView::showExportTitle() {
    // While exporting the title stays in place, fully transparent, so the button keeps its width under
    // the spinner.
    const bool exporting = m_diagnosticsState.kind == DiagnosticsExportState::Kind::exporting;
    QPalette title = m_exportBundle->palette();
    // The button is disabled while exporting and so drawn from the Disabled group; changing only
    // the active colours would leave the title visible.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // Taken from the view's palette, not the button's, so the transparency of an earlier
        // export does not stick.
        QColor text = palette().color(group, QPalette::ButtonText);
        if (exporting) text.setAlpha(0);
        title.setColor(group, QPalette::ButtonText, text);
    }
    m_exportBundle->setPalette(title);
}

void SettingsView::showSelectedTabSize() {
    for (int index = 0; index < m_tabs->count(); ++index) {
        // The cast is unchecked, so m_tabs must hold nothing but SettingsFormPage widgets.
        static_cast<SettingsFormPage*>(m_tabs->widget(index))->setSelected(index == m_tabs->currentIndex());
    }
    m_tabs->updateGeometry();
}

void SettingsView::setShortcut(const GlobalHotKey& shortcut) {
    m_recorder->setShortcut(shortcut);
    m_restoreDefault->setEnabled(shortcut != GlobalHotKey::defaultShortcut());
}

// A failure takes the place of the description, and nullopt brings the description back. The
// presence of the value decides, not its text.
void SettingsView::setShortcutFailure(std::optional<QString> failure) {
    m_shortcutFailureText->setText(failure.value_or(QString()));
    m_shortcutFailure->setVisible(failure.has_value());
    m_shortcutDescription->setVisible(!failure.has_value());
}

void SettingsView::setAutomaticallyChecksForUpdates(bool on) {
    // Keeps the choice apart from what the box shows. With true stored and a reason set the box is
    // unchecked; once the reason is cleared it is checked again.
    m_automaticallyChecks = on;
    // Without an updater nothing is checked, whatever the kept choice says.
    m_automaticChecks->setChecked(on && !m_updatesUnavailableReason);
}

void SettingsView::setCanCheckForUpdates(bool canCheck) {
    // Remembered even while updates are unavailable, so the button can return to the right state
    // afterwards.
    m_canCheckForUpdates = canCheck;
    m_checkForUpdates->setEnabled(canCheck && !m_updatesUnavailableReason);
}

void SettingsView::setUpdatesUnavailable(std::optional<QString> reason) {
    m_updatesUnavailableReason = std::move(reason);
    const bool unavailable = m_updatesUnavailableReason.has_value();
    m_updatesUnavailable->setText(m_updatesUnavailableReason.value_or(QString()));
    m_updatesUnavailable->setVisible(unavailable);
    m_automaticChecks->setEnabled(!unavailable);
    // Both setters combine their stored value with the reason, so they are run again with
    // unchanged values, and only after the new reason is stored.
    setAutomaticallyChecksForUpdates(m_automaticallyChecks);
    setCanCheckForUpdates(m_canCheckForUpdates);
}

void SettingsView::onRecordingChanged(bool recording) {
    const HotKeyActions& hotKey = m_dependencies.hotKey;
    // Compared with the mode the owner reports, so a repeated start or end does not suspend or
    // resume a second time.
    const bool recordingMode = hotKey.isRecordingMode();
    if (recording && !recordingMode) {
        hotKey.setRecordingMode(true);
        hotKey.suspendRegistration();
    } else if (!recording && recordingMode) {
        // For an accepted shortcut this comes after replaceShortcut, because the recorder stops
        // only once the proposal is answered. The registration is therefore resumed with the
        // replacement already made.
        hotKey.setRecordingMode(false);
        hotKey.resumeRegistration();
    }
}

bool SettingsView::onShortcutChange(const GlobalHotKey& shortcut) { return m_dependencies.hotKey.replaceShortcut(shortcut); }

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window
    // returns; only a show made by the app refreshes the state.
    if (event->spontaneous() || !m_dependencies.refreshClaudeState) return;
    // Captures a copy of the function instead of the view, so the task does not reach back into
    // the view.
    TaskHandle::start([refresh = m_dependencies.refreshClaudeState](CancellationToken) -> QCoro::Task<> { co_await refresh(); });
}

void SettingsView::requestDeletion() {
    // Once deletion has begun there is no second question.
    if (m_deletionState == SettingsDeletionState::deleting) return;
    setDeletionState(SettingsDeletionState::confirming);
    const QStringList buttons{tr("Cancel"), tr("Delete All Data")};
    // The position of the button in the list above. The default and cancel indices below are 0,
    // the Cancel button, so a change in the order has to be carried through all of them.
    constexpr int deleteButton = 1;
    m_dependencies.confirmations->present(
        {.title = tr("Delete All Glimmerdeck Data?"),
         .informativeText = tr("Glimmerdeck's search index, caches, downloaded models, and folder connections will be "
                               "deleted, and Glimmerdeck will quit. Setup opens the next time you launch Glimmerdeck. "
                               "Your screenshot files are not changed. This can't be undone."),
         .buttons = buttons,
         .defaultButton = 0,
         .cancelButton = 0},
        [self = QPointer(this)](int button) {
            // If the view is gone when the answer comes, the answer is dropped and nothing is
            // deleted.
            if (!self) return;
            if (button != deleteButton) {
                // Goes back to idle only from confirming, so a late cancel cannot undo a deletion
                // that has started.
                if (self->m_deletionState == SettingsDeletionState::confirming) self->setDeletionState(SettingsDeletionState::idle);
                return;
            }
            self->setDeletionState(SettingsDeletionState::deleting);
            // Copied before the window closes, because closing may destroy the view and
            // m_dependencies with it. Nothing after the close uses self.
            const std::function<void()> startCompleteReset = self->m_dependencies.startCompleteReset;
            self->window()->close();
            startCompleteReset();
        });
}

void SettingsView::setDeletionState(SettingsDeletionState state) {
    m_deletionState = state;
    // Idle and confirming look the same; only deleting changes the title and blocks the button.
    const bool deleting = state == SettingsDeletionState::deleting;
    m_deleteAllData->setText(deleting ? tr("Deleting\u2026") : tr("Delete All Data\u2026"));
    m_deleteAllData->setEnabled(!deleting);
}

void SettingsView::exportBundle() {
    if (m_diagnosticsState.kind == DiagnosticsExportState::Kind::exporting) return;
    // Set before the task starts, so the button is blocked and the spinner shows from the first
    // moment, and an earlier message disappears.
    setDiagnosticsState({DiagnosticsExportState::Kind::exporting, QString()});
    // Not tied to the view: closing the window lets the export finish and reveal its archive.
    TaskHandle::start([self = QPointer(this), actions = m_dependencies.supportActions](CancellationToken) -> QCoro::Task<> {
        QString archive;
        std::optional<QString> failure;
        try {
            // Both the call and the wait are inside the try, so an exception from either ends up
            // as the failure text.
            auto exporting = actions.exportLogs();
            archive = co_await std::move(exporting);
        } catch (...) {
            failure = describe(std::current_exception());
        }
        // The view may have been destroyed during the wait, so self is tested before each use. A
        // failure returns here and leaves nothing to reveal.
        if (failure) {
            if (self) self->setDiagnosticsState(DiagnosticsExportState::failed(*failure));
            co_return;
        }
        if (self) {
            // Shows the file name without its folder: "/tmp/out/bundle.zip" reads "Saved
            // bundle.zip in Downloads."
            self->setDiagnosticsState(DiagnosticsExportState::finished(QStringLiteral("Saved ") + QFileInfo(archive).fileName() +
                                                                       QStringLiteral(" in Downloads.")));
        }
        // Outside the test of self and called on the captured copy, so the archive is revealed
        // even when the view has gone.
        actions.revealLogs(archive);
    });
}

void SettingsView::setDiagnosticsState(DiagnosticsExportState state) {
    // Stored first, because showExportTitle reads the kind from the member.
    m_diagnosticsState = std::move(state);
    using Kind = DiagnosticsExportState::Kind;
    const bool exporting = m_diagnosticsState.kind == Kind::exporting;
    m_exportBundle->setEnabled(!exporting);
    m_exportBundle->setAccessibleName(exporting ? tr("Exporting support bundle") : tr("Export Support Bundle"));
    showExportTitle();
    m_exportSpinner->setVisible(exporting);
    const bool hasMessage = m_diagnosticsState.kind == Kind::finished || m_diagnosticsState.kind == Kind::failed;
    // Emptied in the other states, so an old result does not linger in the hidden row.
    m_exportMessage->setText(hasMessage ? m_diagnosticsState.message : QString());
    m_exportMessageRow->setVisible(hasMessage);
}

} // namespace glimmerdeck::ui
