/*
 * Stacks the checklist, the model card and an optional notification toggle in one centred column.
 * The checklist is worked out from two flags set by the owner and three services read directly; a
 * change in any of them leads to refreshChecklist, which rebuilds the rows when the titles differ
 * from those shown. The download state lives in the card: the methods here pass it through, and
 * the card's change signal is sent on as this view's own.
 */
#include "ui/onboarding/ReadyStepView.h"

#include "assistant/ClaudeDesktopInstallService.h"
#include "assistant/CodexDesktopInstallService.h"
#include "ui/onboarding/OnboardingList.h"
#include "ui/onboarding/OnboardingService.h"
#include "ui/onboarding/SetupStepView.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace glimmerdeck::ui {
namespace {

// One checklist entry: a green checkmark and the title, filling the row.
class ReadyStepChecklistRow final : public QWidget {
public:
    ReadyStepChecklistRow(const QString& title, QWidget* parent) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(20, 12, 20, 12);
        row->setSpacing(8);
        m_symbol = new QLabel(this);
        m_title = new QLabel(title, this);
        // Plain text keeps a folder name that contains markup characters from being read as HTML.
        m_title->setTextFormat(Qt::PlainText);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
        row->addWidget(m_title, 0, Qt::AlignVCenter);
        row->addStretch(1);
        applyLook();
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // applyLook changes the fonts and palettes of the child labels and not of this row, so it
        // does not set off another event here.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
    }

private:
    void applyLook() {
        // The checkmark is as high as a line of bold text at size 12, so it grows with the user's
        // font. Its colour is drawn into the pixmap, which is why a palette change needs a new
        // one.
        const int side = QFontMetrics(scaledFont(font(), 12, QFont::Bold)).height();
        m_symbol->setPixmap(systemSymbolIcon(SystemSymbol::checkmark, labelColors::green(palette()), side)
                                .pixmap(QSize(side, side), devicePixelRatioF()));
        m_symbol->setFixedSize(side, side);
        m_title->setFont(scaledFont(font(), 13));
        // Starts from the label's present palette so that the other colour roles stay as they are.
        QPalette colors = m_title->palette();
        colors.setColor(QPalette::WindowText, labelColors::primary(palette()));
        m_title->setPalette(colors);
    }

    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
};

} // namespace

ReadyStepView::ReadyStepView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    // The parts share one centred column; the list and the toggle line up with the card inside its
    // side insets.
    auto* centring = new QHBoxLayout(this);
    centring->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget(this);
    // The insets are added to the maximum so that the space between them can still reach the full
    // 520.
    content->setMaximumWidth(maximumContentWidth + 2 * SetupStepView::horizontalInset);
    centring->addStretch(1);
    centring->addWidget(content, 1000);
    centring->addStretch(1);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    // Wraps a part in a row with the card's side margins. The card itself goes into the stack
    // directly, because it brings its own.
    const auto inset = [stack](QWidget* part) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(SetupStepView::horizontalInset, 0, SetupStepView::horizontalInset, 0);
        row->addWidget(part);
        stack->addLayout(row);
    };

    m_checklist = new OnboardingList(content);
    // Needed for the empty case: with no titles and no rows, the first refreshChecklist finds
    // nothing changed and returns before it sets the visibility.
    m_checklist->hide();
    inset(m_checklist);

    m_setupStep = new SetupStepView({m_dependencies.onStartDownload, m_dependencies.onRetry, m_dependencies.pulse}, content);
    stack->addWidget(m_setupStep);
    connect(m_setupStep, &SetupStepView::hasStartedDownloadChanged, this, &ReadyStepView::hasStartedDownloadChanged);

    if (m_dependencies.makeNotificationToggle) {
        m_notificationToggle = m_dependencies.makeNotificationToggle(content);
        // The factory may be missing or may return null; either way the step has no toggle and
        // notificationToggle() gives null.
        if (m_notificationToggle) {
            // The toggle keeps its own side insets, as the card does.
            m_notificationToggle->setMaximumWidth(maximumContentWidth + 2 * SetupStepView::horizontalInset);
            stack->addWidget(m_notificationToggle);
        }
    }
    stack->addStretch(1);

    // Each service is optional. One that is missing gets no connection here and adds no title in
    // currentTitles.
    if (m_dependencies.onboarding)
        connect(m_dependencies.onboarding, &OnboardingService::captureCopiedImagesChanged, this,
                &ReadyStepView::refreshChecklist);
    if (m_dependencies.claude)
        connect(m_dependencies.claude, &assistant::ClaudeDesktopInstallService::stateChanged, this,
                &ReadyStepView::refreshChecklist);
    if (m_dependencies.codex)
        connect(m_dependencies.codex, &assistant::CodexDesktopInstallService::stateChanged, this,
                &ReadyStepView::refreshChecklist);
    // Comes last because it needs the list widget and reads services that may have changed long
    // before this step was made.
    refreshChecklist();
}

ReadyStepView::~ReadyStepView() = default;

void ReadyStepView::setPhotosLibraryEnabled(bool enabled) {
    // The owner may send the same value again; returning here spares a needless pass over the
    // checklist.
    if (enabled == m_isPhotosLibraryEnabled) return;
    m_isPhotosLibraryEnabled = enabled;
    refreshChecklist();
}

void ReadyStepView::setHasSelectedFolder(bool selected) {
    if (selected == m_hasSelectedFolder) return;
    m_hasSelectedFolder = selected;
    refreshChecklist();
}

void ReadyStepView::setPresentation(const SetupStepPresentation& presentation) { m_setupStep->setPresentation(presentation); }

void ReadyStepView::setHasStartedDownload(bool started) { m_setupStep->setHasStartedDownload(started); }

bool ReadyStepView::hasStartedDownload() const { return m_setupStep->hasStartedDownload(); }

// The order of the checks is the order of the list. refreshChecklist compares whole lists, so
// moving a check changes what users see and not whether updates are noticed.
QStringList ReadyStepView::currentTitles() const {
    using ClaudeKind = assistant::ClaudeDesktopInstallState::Kind;
    using CodexKind = assistant::CodexDesktopInstallState::Kind;
    QStringList titles;
    if (m_isPhotosLibraryEnabled) titles << m_dependencies.photosLibraryName;
    if (m_hasSelectedFolder) titles << tr("Your screenshot folders");
    if (m_dependencies.onboarding && m_dependencies.onboarding->captureCopiedImages()) titles << tr("Copied images");
    if (m_dependencies.claude) {
        const auto& claude = m_dependencies.claude->state();
        // A client that is configured but points to a different binary path is left out, so both
        // conditions have to hold.
        if (claude.kind == ClaudeKind::configured && claude.binaryPathMatches) titles << tr("Claude Desktop");
    }
    if (m_dependencies.codex) {
        const auto& codex = m_dependencies.codex->state();
        if (codex.kind == CodexKind::configured && codex.binaryPathMatches) titles << tr("Codex");
    }
    return titles;
}

void ReadyStepView::refreshChecklist() {
    QStringList titles = currentTitles();
    // The row count is compared as well as the titles, so a list whose rows do not match m_titles
    // in number is still rebuilt.
    if (titles == m_titles && m_checklist->rowCount() == titles.size()) return;
    m_titles = std::move(titles);
    m_checklist->clearRows();
    // The rows are replaced as a whole. Turning on copied images between two existing entries thus
    // gives the right order without working out a position to insert at.
    for (const QString& title : m_titles) m_checklist->addRow(new ReadyStepChecklistRow(title, m_checklist));
    m_checklist->setVisible(!m_titles.isEmpty());
}

} // namespace glimmerdeck::ui
