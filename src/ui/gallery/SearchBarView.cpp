/*
 * Builds two pages in one stacked layout, a search display and a selection bar, and lets the
 * selected count alone decide which is on top. Setters push their values straight into the child
 * widgets, while button clicks pass outward as signals without changing anything here. Fonts,
 * colours and icons are derived from the bar's own font and palette, and are derived again
 * whenever either changes.
 */
#include "ui/gallery/SearchBarView.h"

#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SymbolLabel.h"
#include "ui/widgets/SystemSymbol.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>

namespace glimmerdeck::ui {

SearchBarView::SearchBarView(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_faces = new QStackedLayout(this);
    // Both pages use the style's left margin on both sides, so their edges line up when the bar
    // switches between them.
    const int side = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);

    m_searchDisplay = new QWidget(this);
    auto* search = new QHBoxLayout(m_searchDisplay);
    search->setContentsMargins(side, topInset, side, bottomInset);
    search->setSpacing(searchDisplaySpacing);
    m_magnifier = new SymbolLabel(m_searchDisplay);
    m_magnifier->setSymbol(SystemSymbol::magnifyingGlass);
    m_magnifier->setTone(SymbolLabel::Tone::tertiary);
    m_query = new SymbolLabel(m_searchDisplay);
    m_query->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_spinner = new ActivitySpinner(m_searchDisplay);
    m_spinner->setAccessibleName(tr("Searching in background"));
    m_spinner->hide();
    search->addWidget(m_magnifier);
    // The stretch gives the query all the spare width, which keeps the spinner at the far end.
    search->addWidget(m_query, 1);
    search->addWidget(m_spinner);
    m_faces->addWidget(m_searchDisplay);

    m_selectionBar = new QWidget(this);
    auto* selection = new QHBoxLayout(m_selectionBar);
    selection->setContentsMargins(side, topInset, side, bottomInset);
    selection->setSpacing(selectionBarSpacing);
    m_cancel = new QToolButton(m_selectionBar);
    m_cancel->setAutoRaise(true);
    m_cancel->setText(tr("Cancel"));
    m_cancel->setAccessibleName(tr("Cancel"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_count = new QLabel(m_selectionBar);
    m_count->setAlignment(Qt::AlignCenter);
    // The action buttons are created as children of `m_selectionBar`, so that widget has to exist
    // before these calls.
    m_rename = makeActionButton(tr("Rename Selected Screenshots"), tr("Rename selected screenshots"));
    m_share = makeActionButton(tr("Share Selected"), tr("Share selected screenshots"));
    m_delete = makeActionButton(tr("Delete Selected"), tr("Delete selected screenshots"));
    // Stays out of the row until `setRenameVisible(true)`.
    m_rename->hide();
    auto* actions = new QHBoxLayout;
    actions->setSpacing(actionSpacing);
    actions->addWidget(m_rename);
    actions->addWidget(m_share);
    actions->addWidget(m_delete);
    selection->addWidget(m_cancel);
    // Equal stretches on both sides centre the count in the space between Cancel and the actions,
    // not in the bar as a whole; showing the rename button therefore shifts it.
    selection->addStretch(1);
    selection->addWidget(m_count);
    selection->addStretch(1);
    selection->addLayout(actions);
    m_faces->addWidget(m_selectionBar);

    connect(m_cancel, &QToolButton::clicked, this, &SearchBarView::cancelRequested);
    connect(m_rename, &QToolButton::clicked, this, &SearchBarView::renameRequested);
    connect(m_share, &QToolButton::clicked, this, &SearchBarView::shareRequested);
    connect(m_delete, &QToolButton::clicked, this, &SearchBarView::deleteRequested);

    // These three fill in fonts, texts and the current page, and they touch children of both
    // pages, so they come after everything is built.
    applyPalette();
    refreshSearchDisplay();
    setSelectedCount(0);
}

SearchBarView::~SearchBarView() = default;

QToolButton* SearchBarView::makeActionButton(const QString& toolTip, const QString& accessibleName) {
    auto* button = new QToolButton(m_selectionBar);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    button->setAccessibleName(accessibleName);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void SearchBarView::setPresentation(SearchBarPresentation presentation) {
    if (m_presentation == presentation) return;
    m_presentation = std::move(presentation);
    refreshSearchDisplay();
}

// With 3 the label reads "3 Selected" and the selection bar comes up; back at 0 the label is still
// rewritten, but the search display covers it.
void SearchBarView::setSelectedCount(qsizetype count) {
    m_selectedCount = count;
    m_count->setText(selectedCountText());
    m_faces->setCurrentWidget(count == 0 ? m_searchDisplay : m_selectionBar);
}

void SearchBarView::setRenameVisible(bool visible) { m_rename->setVisible(visible); }

void SearchBarView::setRenameEnabled(bool enabled) { m_rename->setEnabled(enabled); }

// Handed straight to the spinner; the bar keeps no pointer of its own.
void SearchBarView::setPulse(ScreenshotPlaceholderPulse* pulse) { m_spinner->setPulse(pulse); }

bool SearchBarView::showsSelectionBar() const { return m_faces->currentWidget() == m_selectionBar; }

// `%1` inserts the number without digit grouping, so 1200 gives "1200 Selected".
QString SearchBarView::selectedCountText() const { return tr("%1 Selected").arg(m_selectedCount); }

QString SearchBarView::shownQueryText() const { return m_query->text(); }

void SearchBarView::refreshSearchDisplay() {
    // A query of spaces is shown as it is, not as the placeholder.
    const bool empty = m_presentation.query.isEmpty();
    m_query->setText(empty ? tr("Search screenshots") : m_presentation.query);
    m_query->setTone(empty ? SymbolLabel::Tone::tertiary : SymbolLabel::Tone::primary);
    // Read back from the label, so it must follow `setText`; the spoken name is then the
    // placeholder whenever the placeholder shows.
    m_query->setAccessibleName(m_query->text());
    m_spinner->setVisible(m_presentation.isBackgroundSearchPending);
}

// Can be run repeatedly: every size starts from the bar's own font and not from a child's already
// scaled one, so repeated changes don't add up.
void SearchBarView::applyPalette() {
    // While this is set, `changeEvent` ignores font and palette changes that reach the bar, so the
    // work below can't start itself again; the old value returns on every way out.
    const QScopedValueRollback applying(m_applyingPalette, true);
    const QFont body = font();
    m_magnifier->setTextFont(body);
    m_query->setTextFont(body);
    m_cancel->setFont(scaledFont(body, 16, QFont::Medium));
    // Starts from the button's present palette so that only the text colour is replaced.
    QPalette cancel = m_cancel->palette();
    cancel.setColor(QPalette::ButtonText, labelColors::accent(palette()));
    m_cancel->setPalette(cancel);
    m_count->setFont(scaledFont(body, 18, QFont::DemiBold));

    // The rename symbol takes the body size, share and delete 20 points.
    const int bodySide = QFontMetrics(body).ascent();
    const int largeSide = QFontMetrics(scaledFont(body, 20, QFont::Medium)).ascent();
    // A symbol gets its colour and size when its icon is made, so a palette or font change needs
    // new icons, not just a repaint. The icon size is set to the same side, to match what was
    // made.
    m_rename->setIcon(systemSymbolIcon(SystemSymbol::pencil, labelColors::accent(palette()), bodySide));
    m_rename->setIconSize(QSize(bodySide, bodySide));
    m_share->setIcon(systemSymbolIcon(SystemSymbol::squareAndArrowUp, labelColors::accent(palette()), largeSide));
    m_share->setIconSize(QSize(largeSide, largeSide));
    m_delete->setIcon(systemSymbolIcon(SystemSymbol::trash, labelColors::destructive(palette()), largeSide));
    m_delete->setIconSize(QSize(largeSide, largeSide));
}

void SearchBarView::changeEvent(QEvent* event) {
    // The base class handles the event first.
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) && !m_applyingPalette)
        applyPalette();
}

} // namespace glimmerdeck::ui
