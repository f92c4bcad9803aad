/*
 * Lays out the install panel, fills it from a Presentation and runs the install and copy actions.
 * A subclass works out the Presentation and passes it to setPresentation, which writes it to the
 * buttons and both text lines and keeps it for the next press. Actions run as tasks that copy the
 * functions they need and hold the panel, if at all, through a QPointer, so they can outlast it.
 * Fonts and label colours are derived again whenever the widget's font or palette changes.
 */
#include "ui/assistants/ClientInstallPanelView.h"

#include "core/TaskHandle.h"
#include "ui/assistants/InstallActionButton.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/OpacityFade.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace glimmerdeck::ui {
namespace {

constexpr double kInstallPanelStatusPoints = 12;
constexpr double kInstallPanelConnectionPoints = 11;
constexpr int kInstallPanelStatusSpacing = 6;

// The switch names each tone and has no default, so a compiler can point out a tone added later;
// the last return serves values outside the enum.
QColor installPanelToneColor(const QPalette& palette, ClientInstallPanelView::Presentation::Tone tone) {
    using Tone = ClientInstallPanelView::Presentation::Tone;
    switch (tone) {
    case Tone::green: return labelColors::green(palette);
    case Tone::orange: return labelColors::orange(palette);
    case Tone::secondary: return labelColors::secondary(palette);
    }
    return {};
}

// The state's symbol and text in the state's colour, on one line that wraps when it must.
class InstallPanelStatusLine final : public QWidget {
public:
    explicit InstallPanelStatusLine(QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kInstallPanelStatusSpacing);
        m_symbolSlot = new QLabel(this);
        m_text = new QLabel(this);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        // Top alignment keeps the symbol beside the first line when the text wraps to several.
        row->addWidget(m_symbolSlot, 0, Qt::AlignTop);
        row->addWidget(m_text, 1, Qt::AlignVCenter);
    }

    // Takes the place of QWidget::show() for calls made through this class. The symbol name and
    // tone are kept because a later font or palette change has to draw them again without a new
    // presentation.
    void show(const ClientInstallPanelView::Presentation& presentation) {
        m_symbol = presentation.statusSymbol;
        m_tone = presentation.statusTone;
        m_text->setText(presentation.statusText);
        setAccessibleName(presentation.statusAccessibleLabel);
        applyLook();
    }

    QLabel* text() const { return m_text; }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // applyLook changes the font and palette of the label only, not of this widget, so it does
        // not set off this event again.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
    }

private:
    void applyLook() {
        // Derived from the widget's font, not the label's: the label's was already scaled by the
        // last call, and scaling it again would start from the wrong base.
        const QFont font = scaledFont(this->font(), kInstallPanelStatusPoints, QFont::Medium);
        const QColor color = installPanelToneColor(palette(), m_tone);
        m_text->setFont(font);
        QPalette colors = m_text->palette();
        colors.setColor(QPalette::WindowText, color);
        m_text->setPalette(colors);
        // The symbol is a square as high as one line of text, so it grows with the font.
        const int side = QFontMetrics(font).height();
        // Drawn for the screen's pixel ratio: a side of 16 at ratio 2 gives a pixmap of 32 by 32
        // pixels shown at size 16, which stays sharp.
        if (const auto symbol = systemSymbolNamed(m_symbol))
            m_symbolSlot->setPixmap(systemSymbolIcon(*symbol, color, side).pixmap(QSize(side, side), devicePixelRatioF()));
        // Fixed whether or not a symbol was found, so the text starts at the same place in each
        // state.
        m_symbolSlot->setFixedSize(side, side);
    }

    QString m_symbol;
    ClientInstallPanelView::Presentation::Tone m_tone = ClientInstallPanelView::Presentation::Tone::secondary;
    QLabel* m_symbolSlot = nullptr;
    QLabel* m_text = nullptr;
};

} // namespace

ClientInstallPanelView::ClientInstallPanelView(Dependencies dependencies, Options options, QString copyTitle,
                                               QString copyAccessibleLabel, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)), m_options(options) {
    // Title and symbol stay empty here; the template's constructor fills them through
    // setPresentation once this constructor is done.
    m_main = new InstallActionButton(QString(), QString(), ControlButton::ButtonStyle::primary, options.compactButtons, this);
    m_copy = new InstallActionButton(copyTitle, QStringLiteral("doc.on.doc"), ControlButton::ButtonStyle::secondary,
                                     options.compactButtons, this);
    m_copy->setAccessibleLabel(copyAccessibleLabel);
    m_copyFade = new OpacityFade(*m_copy->button(), copiedConfirmationFade, this);
    // Comes before the pulse is set: without a pulse there is no fade, so the button is there from
    // the start and only later confirmations fade.
    m_copyFade->fadeIn();
    m_copyFade->setPulse(m_dependencies.pulse);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(buttonSpacing);
    buttons->addWidget(m_main, 0, Qt::AlignVCenter);
    buttons->addWidget(m_copy, 0, Qt::AlignVCenter);

    auto* status = new QVBoxLayout;
    status->setSpacing(statusSpacing);
    m_status = new InstallPanelStatusLine(this);
    status->addWidget(m_status);
    m_connection = new QLabel(this);
    m_connection->setTextFormat(Qt::PlainText);
    m_connection->setWordWrap(true);
    status->addWidget(m_connection);

    // The two inner layouts have no parent until addLayout hands them to the outer one, so each
    // branch must add both. Stacked, the stretch holds the buttons at the leading edge; in a row,
    // it pushes the status to the far side.
    if (options.layout == Layout::stacked) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(stackedSpacing);
        buttons->addStretch(1);
        column->addLayout(buttons);
        column->addLayout(status);
    } else {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(buttonSpacing);
        row->addLayout(buttons);
        row->addSpacing(buttonSpacing);
        row->addStretch(1);
        row->addLayout(status, 0);
    }

    // The action is read at the press, so this one connection serves whatever state is shown by
    // then.
    connect(m_main, &InstallActionButton::clicked, this, [this] {
        if (m_presentation.mainAction == Presentation::MainAction::download) download();
        else runInstall();
    });
    connect(m_copy, &InstallActionButton::clicked, this, &ClientInstallPanelView::runCopy);
    applyLook();
}

// Covers the connection sentence alone; the status line follows font and palette changes through
// its own changeEvent.
void ClientInstallPanelView::applyLook() {
    m_connection->setFont(scaledFont(font(), kInstallPanelConnectionPoints));
    QPalette tertiary = m_connection->palette();
    tertiary.setColor(QPalette::WindowText, labelColors::tertiary(palette()));
    m_connection->setPalette(tertiary);
}

void ClientInstallPanelView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
}

ClientInstallPanelView::~ClientInstallPanelView() = default;

// The entry is tested before its path, so the path flag means nothing without an entry: (false,
// true) gives "Install in", (true, false) "Update Path" and (true, true) "Reinstall". Fields a
// branch leaves alone keep the struct's defaults: a primary button that installs, the copy button
// offered and a secondary tone.
ClientInstallPanelView::Presentation ClientInstallPanelView::entryPresentation(const Texts& texts, bool configured,
                                                                               bool binaryPathMatches) {
    using Tone = Presentation::Tone;
    Presentation shown;
    if (!configured) {
        shown.mainTitle = tr("Install in %1").arg(texts.client);
        shown.mainSymbol = QStringLiteral("square.and.arrow.down");
        shown.mainAccessibleLabel = tr("Install Glimmerdeck MCP server in %1").arg(texts.client);
        shown.statusSymbol = QStringLiteral("circle.dashed");
        shown.statusText = tr("Not configured in %1").arg(texts.client);
        shown.statusAccessibleLabel = tr("Status: Glimmerdeck is not configured in %1.").arg(texts.client);
    } else if (!binaryPathMatches) {
        shown.mainTitle = tr("Update Path");
        shown.mainSymbol = QStringLiteral("arrow.triangle.2.circlepath");
        shown.mainAccessibleLabel = texts.updateAccessibleLabel;
        shown.statusSymbol = QStringLiteral("exclamationmark.triangle.fill");
        shown.statusTone = Tone::orange;
        shown.statusText = tr("Update available — the configured binary path is stale");
        shown.statusAccessibleLabel = tr("Status: Update available. The configured binary path is stale.");
    } else {
        shown.mainTitle = tr("Reinstall");
        shown.mainSymbol = QStringLiteral("arrow.clockwise");
        shown.mainStyle = ControlButton::ButtonStyle::secondary;
        shown.mainAccessibleLabel = tr("Reinstall Glimmerdeck MCP server in %1").arg(texts.client);
        shown.statusSymbol = QStringLiteral("checkmark.circle.fill");
        shown.statusTone = Tone::green;
        shown.statusText = texts.currentStatus;
        shown.statusAccessibleLabel = texts.currentStatusLabel;
    }
    return shown;
}

// Main thread only, like the rest of the panel. The presentation is stored as a whole, so nothing
// of the former state is left for the click handler to act on.
void ClientInstallPanelView::setPresentation(Presentation presentation) {
    m_presentation = std::move(presentation);
    m_main->setTitle(m_presentation.mainTitle);
    m_main->setSymbolName(m_presentation.mainSymbol);
    m_main->setButtonStyle(m_presentation.mainStyle);
    m_main->setAccessibleLabel(m_presentation.mainAccessibleLabel);
    // Host and state must both agree: a missing Claude Desktop hides the button even when the host
    // asks for it.
    m_copy->setVisible(m_options.showCopyButton && m_presentation.offersCopy);
    // The cast holds because the constructor puts nothing else in m_status; the member is a plain
    // QWidget since the line's class is local to this file.
    static_cast<InstallPanelStatusLine*>(m_status)->show(m_presentation);
    // Hidden, not just emptied, so that the layout gives the line no room when there is no
    // sentence.
    m_connection->setVisible(m_presentation.connectionText.has_value());
    m_connection->setText(m_presentation.connectionText.value_or(QString()));
}

void ClientInstallPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_dependencies.refreshState) return;
    // The function is copied into the task, which therefore does not touch the panel while it
    // waits.
    TaskHandle::start([refresh = m_dependencies.refreshState](CancellationToken) -> QCoro::Task<> { co_await refresh(); });
}

void ClientInstallPanelView::runInstall() {
    // Held by the task, not the panel: an install goes on when the panel has gone.
    TaskHandle::start([switchOn = m_dependencies.switchServerOn, install = m_dependencies.install,
                       self = QPointer<ClientInstallPanelView>(this)](CancellationToken) -> QCoro::Task<> {
        // Awaited to its end before the install starts, so the client is not set up ahead of the
        // server. A function that is not set is skipped and the signal still follows.
        if (switchOn) co_await switchOn();
        if (install) co_await install();
        // Null when the panel was destroyed during the waits; the install has run all the same.
        if (self) Q_EMIT self->actionInvoked(Action::installInvoked);
    });
}

// Unlike an install, a copy does not wait for the server: switching on is started as a task, and
// the clipboard, the confirmation and the signal follow within this call.
void ClientInstallPanelView::runCopy() {
    if (m_dependencies.switchServerOn)
        TaskHandle::start([switchOn = m_dependencies.switchServerOn](CancellationToken) -> QCoro::Task<> {
            co_await switchOn();
        });
    if (m_dependencies.clipboard) {
        m_dependencies.clipboard->clear();
        m_dependencies.clipboard->setText(m_dependencies.copiedCommand ? m_dependencies.copiedCommand() : QString());
    }
    setShowCopiedConfirmation(true);
    // Each press ends its own confirmation; none is cancelled, so the first one's end wins.
    if (m_dependencies.clock)
        TaskHandle::start([clock = m_dependencies.clock,
                           self = QPointer<ClientInstallPanelView>(this)](CancellationToken) -> QCoro::Task<> {
            // With presses at 0 s and 1.5 s the confirmation ends at 2 s; the second wait ends at
            // 3.5 s, finds it already off and changes nothing.
            co_await clock->sleep(copiedConfirmationDuration);
            if (self) self->setShowCopiedConfirmation(false);
        });
    Q_EMIT actionInvoked(Action::copyInvoked);
}

void ClientInstallPanelView::setShowCopiedConfirmation(bool shown) {
    // Keeps a second press during the confirmation, or a late end of one, from starting the fade
    // again.
    if (shown == m_showCopiedConfirmation) return;
    m_showCopiedConfirmation = shown;
    // The values for the way back repeat those the constructor gave the button; change them
    // together.
    m_copy->setSymbolName(shown ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_copy->setButtonStyle(shown ? ControlButton::ButtonStyle::primary : ControlButton::ButtonStyle::secondary);
    // Called once symbol and style are set, so that the new look is what fades in.
    m_copyFade->refadeIn();
}

} // namespace glimmerdeck::ui
