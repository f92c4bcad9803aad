/*
 * Lays out the app icon, name and support button, and runs the support flow behind the button. The
 * form's send request starts a task that moves the state from idle to sending, then to sent and
 * back to idle, or to a failure shown in an alert whose buttons lead on to a mail draft or a log
 * export. State changes go through setSendState(), which keeps form, alert and listeners in step.
 * The tasks work on copies of the actions and may finish after the header is gone, so they test
 * their guarded pointer after waiting and before touching it.
 */
#include "ui/sidebar/SidebarHeaderView.h"

#include "core/GlimmerdeckError.h"
#include "core/TaskHandle.h"
#include "logging/AppLogger.h"
#include "ui/sidebar/SupportFormPopup.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace glimmerdeck::ui {
namespace {

using LoggingConfig::Category;
using LoggingConfig::LogLevel;
using Phase = SupportSendState::Phase;

void supportHeaderLogError(const QString& message) { AppLogger::log(LogLevel::error, message, Category::appLifecycle, true); }

QString supportHeaderFailureMessage(const QString& description, const QString& wayOut) {
    return description + QStringLiteral("\n\n") + wayOut;
}

// QMessageBox reads its informative text as rich text when it looks like markup; a failure's message
// is shown as it stands.
void supportHeaderSetPlainInformativeText(QMessageBox& alert, const QString& text) {
    // The text has to be set first: QMessageBox creates the informative label only then, and the
    // lookup below would find nothing.
    alert.setInformativeText(text);
    if (auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
    }
}

// The alert's first line is its title, set off in bold above the message.
void supportHeaderEmboldenTitle(QMessageBox& alert) {
    alert.setTextFormat(Qt::PlainText);
    // The label is found by the object name Qt gives it. Should the lookup fail, the title just
    // stays in the normal weight.
    if (auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
}

} // namespace

SidebarHeaderView::SidebarHeaderView(SidebarSupportActions actions, std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)), m_clock(std::move(clock)) {
    m_appIcon = QApplication::windowIcon();
    // The layout owns both spacers once they are added; the members are kept to resize them and to
    // know where to paint the icon.
    m_iconSlot = new QSpacerItem(0, iconSide, QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_iconGap = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_name = new QLabel(QStringLiteral("Glimmerdeck"), this);

    m_supportButton = new QToolButton(this);
    m_supportButton->setAutoRaise(true);
    m_supportButton->setFocusPolicy(Qt::StrongFocus);
    m_supportButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_supportButton->setText(tr("Contact Support"));
    m_supportButton->setToolTip(tr("Contact Support"));
    m_supportButton->setAccessibleName(tr("Contact Support"));
    // Needs both the name label and the button, as it sets the fonts and icon of both.
    updateAppearance();
    connect(m_supportButton, &QToolButton::clicked, this, [this] { setShowingSupport(!m_showingSupport); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(iconSpacing);
    layout->addItem(m_iconSlot);
    layout->addItem(m_iconGap);
    layout->addWidget(m_name);
    layout->addStretch(1);
    layout->addWidget(m_supportButton);
    // Has to wait until the layout is installed, because it invalidates and activates layout().
    updateIconSlot();

    m_form = new SupportFormPopup(this);
    // Brings the flag back in step when the form closes by itself; otherwise the next click on the
    // button would try to hide a form already gone.
    connect(m_form, &SupportFormPopup::closed, this, [this] { setShowingSupport(false); });
    connect(m_form, &SupportFormPopup::sendRequested, this, &SidebarHeaderView::send);
}

SidebarHeaderView::~SidebarHeaderView() {
    // The thank-you wait ends at once; the task then finds the header gone.
    if (m_sendTask) m_sendTask->cancel();
    // Gone before the rest of the header, so that nothing they report on closing reaches it.
    for (QWidget* child : std::initializer_list<QWidget*>{m_failureAlert, m_exportFailureAlert, m_form}) {
        if (!child) continue;
        child->disconnect(this);
        delete child;
    }
}

void SidebarHeaderView::setAppIcon(const QIcon& icon) {
    m_appIcon = icon;
    updateIconSlot();
    update();
}

void SidebarHeaderView::updateIconSlot() {
    // Without an icon the name starts at the inset rather than after an empty square.
    const bool shown = !m_appIcon.isNull();
    // Only the width collapses without an icon; the height stays, so the header does not get
    // lower.
    m_iconSlot->changeSize(shown ? iconSide : 0, iconSide, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Spacers take no layout spacing, so the gap after the icon is one of its own.
    m_iconGap->changeSize(shown ? iconSpacing : 0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Resizing a spacer does not tell its layout. Activating at once also gives the slot its new
    // geometry before the next paint uses it.
    layout()->invalidate();
    layout()->activate();
}

void SidebarHeaderView::setPulse(ScreenshotPlaceholderPulse* pulse) { m_form->setPulse(pulse); }

void SidebarHeaderView::setShowingSupport(bool showing) {
    if (showing == m_showingSupport) return;
    // Set before the form is shown or hidden, so that a closed() signal arriving during hide()
    // finds the value already false and stops at the check above.
    m_showingSupport = showing;
    if (showing) {
        m_form->popUp(m_supportButton);
    } else {
        m_form->hide();
    }
    Q_EMIT showingSupportChanged(showing);
}

QString SidebarHeaderView::descriptionText() const { return m_form->descriptionText(); }

QString SidebarHeaderView::replyToText() const { return m_form->replyToText(); }

bool SidebarHeaderView::attachesLogs() const { return m_form->attachesLogs(); }

QAbstractButton* SidebarHeaderView::supportButton() const { return m_supportButton; }

void SidebarHeaderView::send() {
    const QString description = m_form->descriptionText().trimmed();
    // A blank description is not sent, and a second request during sending or the thank-you is
    // dropped.
    if (description.isEmpty() || m_sendState.phase() != Phase::idle) return;
    const QString replyTo = m_form->replyToText().trimmed();
    // A reply address of nothing but spaces counts as none given.
    SupportReport report{description, replyTo.isEmpty() ? std::nullopt : std::optional(replyTo), m_form->attachesLogs()};
    // Leaves idle before the task starts, so that a further request is already turned away by the
    // check above.
    setSendState(m_sendState.movedTo(Phase::sending));

    m_sendTask = TaskHandle::start([self = QPointer(this), sendReport = m_actions.sendReport, clock = m_clock,
                                    report](CancellationToken token) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            auto sending = sendReport(report);
            co_await std::move(sending);
        } catch (...) {
            failure = describe(std::current_exception());
        }
        if (failure) {
            // Logged before the header is looked at, so the failure is recorded even when the
            // header is gone.
            supportHeaderLogError(QStringLiteral("Support report failed: ") + *failure);
            if (!self) co_return;
            // The form is hidden before the alert opens. Its text is not cleared, so the words are
            // still there for another try, and the phase returns to idle to allow one.
            self->setShowingSupport(false);
            self->setSendState(SupportSendState::failed(
                report,
                supportHeaderFailureMessage(
                    *failure, SidebarHeaderView::tr("You can send it from your mail app instead, or export the logs to a file.")),
                Phase::idle));
            co_return;
        }
        if (!self) co_return;
        self->setSendState(self->m_sendState.movedTo(Phase::sent));
        // Only the description is emptied after a successful send; the reply address stays for the
        // next report.
        self->m_form->setDescriptionText(QString());
        try {
            auto thanking = clock->sleep(sentDisplayTime, token);
            co_await std::move(thanking);
        } catch (const CancellationError&) {
            // Cut short: the form closes now.
        }
        // Tested again because the header may have been destroyed during the wait; its destructor
        // cancels the token.
        if (!self) co_return;
        self->setShowingSupport(false);
        self->setSendState(self->m_sendState.movedTo(Phase::idle));
    });
}

void SidebarHeaderView::openDraft(SupportReport report) {
    // The words stay in the editor until the draft has them; words typed meanwhile are new and stay.
    const QString typed = m_form->descriptionText();
    TaskHandle::start([self = QPointer(this), openDraft = m_actions.openDraft, report,
                       typed](CancellationToken) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            auto drafting = openDraft(report);
            co_await std::move(drafting);
        } catch (...) {
            failure = describe(std::current_exception());
        }
        if (!failure) {
            if (self && self->m_form->descriptionText() == typed) self->m_form->setDescriptionText(QString());
            co_return;
        }
        supportHeaderLogError(QStringLiteral("Support email draft failed: ") + *failure);
        if (!self) co_return;
        const SupportSendState& state = self->m_sendState;
        // A send may have failed while the draft was opening. Its report is carried over, so the
        // alert still offers "Open in Mail"; without it this would turn into a plain draft
        // failure.
        std::optional<SupportReport> pending = state.failure() ? state.failure()->report : std::nullopt;
        self->setSendState(SupportSendState::failed(
            std::move(pending),
            supportHeaderFailureMessage(*failure, SidebarHeaderView::tr("You can export the logs to a file and send them another way.")),
            state.phase()));
    });
}

void SidebarHeaderView::exportLogs() {
    TaskHandle::start([self = QPointer(this), exportLogs = m_actions.exportLogs,
                       reveal = m_actions.revealExportedLogs](CancellationToken) -> QCoro::Task<> {
        std::optional<QString> failure;
        QString archive;
        try {
            auto exporting = exportLogs();
            archive = co_await std::move(exporting);
        } catch (...) {
            failure = describe(std::current_exception());
        }
        if (!failure) {
            // Works on a copied action, so the archive is revealed even if the header has gone in
            // the meantime.
            reveal(archive);
            co_return;
        }
        supportHeaderLogError(QStringLiteral("Manual log export failed: ") + *failure);
        if (self) self->presentExportFailure(*failure);
    });
}

void SidebarHeaderView::setSendState(SupportSendState state) {
    if (state == m_sendState) return;
    // Stored before the alert is updated: closing the alert comes back here through
    // failureAlertFinished(), which reads m_sendState.
    m_sendState = std::move(state);
    m_form->setPhase(m_sendState.phase());
    presentFailure();
    Q_EMIT sendStateChanged();
}

void SidebarHeaderView::presentFailure() {
    const std::optional<SupportSendState::Failure>& failure = m_sendState.failure();
    if (!failure) {
        if (m_failureAlert) m_failureAlert->close();
        return;
    }
    // One alert serves successive failures; while it is open, a new failure only changes its texts
    // and buttons.
    if (!m_failureAlert) {
        auto* alert = new QMessageBox(QMessageBox::Warning, QString(), QString(), QMessageBox::NoButton, this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        supportHeaderEmboldenTitle(*alert);
        m_exportLogsButton = alert->addButton(tr("Export Logs…"), QMessageBox::ActionRole);
        // Escape and closing the window count as Cancel, so neither starts a draft or an export.
        alert->setEscapeButton(alert->addButton(tr("Cancel"), QMessageBox::RejectRole));
        connect(alert, &QMessageBox::finished, this, [this, alert] { failureAlertFinished(alert); });
        m_failureAlert = alert;
    }
    QMessageBox& alert = *m_failureAlert;
    // A failure with a report comes from sending and can still be mailed; one without a report
    // comes from opening the draft.
    const QString title = failure->report ? tr("Couldn't Send Report") : tr("Couldn't Open Support Email");
    alert.setWindowTitle(title);
    alert.setText(title);
    supportHeaderSetPlainInformativeText(alert, failure->message);
    if (failure->report && !m_openInMailButton) {
        m_openInMailButton = alert.addButton(tr("Open in Mail"), QMessageBox::AcceptRole);
    } else if (!failure->report && m_openInMailButton) {
        alert.removeButton(m_openInMailButton);
        // removeButton() only takes the button out of the box and leaves it alive. Once it is
        // deleted, the guarded pointer is null and the default falls to the export button.
        delete m_openInMailButton.data();
    }
    alert.setDefaultButton(m_openInMailButton ? m_openInMailButton.data() : m_exportLogsButton.data());
    // open() returns at once; the choice arrives later through finished().
    if (!alert.isVisible()) alert.open();
}

void SidebarHeaderView::failureAlertFinished(QMessageBox* alert) {
    // Ignores an alert that is no longer the current one.
    if (alert != m_failureAlert) return;
    QAbstractButton* clicked = alert->clickedButton();
    const bool drafting = clicked && clicked == m_openInMailButton;
    const bool exporting = clicked && clicked == m_exportLogsButton;
    // The report is copied, and the clicked button compared, before the lines below clear the
    // pointers and drop the failure.
    std::optional<SupportReport> report = m_sendState.failure() ? m_sendState.failure()->report : std::nullopt;
    // Cleared before the state changes, so presentFailure() does not close this alert again, and a
    // later failure gets a new one instead of one about to be deleted.
    m_failureAlert = nullptr;
    m_openInMailButton = nullptr;
    m_exportLogsButton = nullptr;
    // Gone by any means, the failure is dismissed.
    setSendState(m_sendState.dismissingFailure());
    // Started only after the old failure is dismissed, so a draft that fails puts up an alert of
    // its own.
    if (drafting && report) openDraft(std::move(*report));
    if (exporting) exportLogs();
}

void SidebarHeaderView::presentExportFailure(const QString& description) {
    // Export failures stay out of m_sendState, so they neither alter the sending phase nor replace
    // a send failure. A repeated failure reuses the open alert.
    if (!m_exportFailureAlert) {
        auto* alert = new QMessageBox(QMessageBox::Warning, tr("Couldn't Export Logs"), tr("Couldn't Export Logs"),
                                      QMessageBox::Ok, this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        supportHeaderEmboldenTitle(*alert);
        m_exportFailureAlert = alert;
    }
    supportHeaderSetPlainInformativeText(
        *m_exportFailureAlert,
        supportHeaderFailureMessage(description, tr("Check that your Downloads folder can be written to, then try again.")));
    if (!m_exportFailureAlert->isVisible()) m_exportFailureAlert->open();
}

void SidebarHeaderView::updateAppearance() {
    QFont nameFont = scaledFont(font(), 16, QFont::DemiBold);
    nameFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    m_name->setFont(nameFont);
    const QFont buttonFont = scaledFont(font(), 15, QFont::Medium);
    // QFontInfo gives the pixel size even for a font set in points, where QFont itself reports -1.
    // A size of 20 makes the icon 22.
    const int side = QFontInfo(buttonFont).pixelSize() + 2;
    m_supportButton->setIconSize(QSize(side, side));
    m_supportButton->setIcon(systemSymbolIcon(SystemSymbol::envelope, labelColors::secondary(palette()), side));
}

void SidebarHeaderView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon is made for one colour and size, so a palette change calls for a new one just as a
    // font change does.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) updateAppearance();
}

void SidebarHeaderView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Keeps the form from staying open after the button it belongs to has disappeared.
    setShowingSupport(false);
}

void SidebarHeaderView::paintEvent(QPaintEvent*) {
    if (m_appIcon.isNull()) return;
    QPainter painter(this);
    // The spacer draws nothing itself; it only reserves the square that the layout has placed.
    m_appIcon.paint(&painter, m_iconSlot->geometry());
}

} // namespace glimmerdeck::ui
