/*
 * Works out the widths of a search row and keeps its field, scope chip and status area in step
 * with a few stored values. Setters store a value, and those that affect the geometry end in
 * refreshLayout, which recomputes m_layout, starts the fades, fills the status area and places the
 * children. Text moves both ways: writeField puts the host's text in the field under a flag that
 * fieldEdited respects, while typing, Return and clearing update m_text before the signals go out.
 * The field may differ from m_text while it has focus; losing focus brings it back.
 */
#include "ui/search/ToolbarSearchBar.h"

#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/OpacityFade.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SymbolLabel.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QScopedValueRollback>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {
namespace {

QFont toolbarSearchBarChipFont() { return scaledFont(QApplication::font(), 12, QFont::DemiBold); }

QFont toolbarSearchBarStatusFont(const ToolbarSearchBar::Status& status) {
    return scaledFont(QApplication::font(), 12,
                      status.kind == ToolbarSearchBar::Status::Kind::results ? QFont::Normal : QFont::Medium);
}

// One cache for the whole process, made on first use. It has no lock, so it relies on the bar's
// main-thread rule.
QHash<QString, double>& toolbarSearchBarChipWidthCache() {
    static QHash<QString, double> cache;
    return cache;
}

} // namespace

ToolbarSearchBar::Layout ToolbarSearchBar::layout(double preferredWidth, const std::optional<Scope>& scope,
                                                  const Status& status, bool textIsEmpty) {
    // At 600 wide with a chip content of 100 and a result count, the chip frame is 104, the status
    // 112 and the field 600 - 110 - 118 = 372. With both gaps of 6 that adds up to 600 again.
    Layout result;
    result.showsScopeChip = scope.has_value() && preferredWidth >= scopeChipMinimumWidth;
    if (result.showsScopeChip) {
        // The frame is at most 4 wider than the content, and the shift is whatever whole part of
        // that is left after the cap. A content of 198 gets a frame of 200 and a shift of 2; one
        // of 250 gets 200 and a shift of 0, since the difference is negative.
        result.chipWidth = std::min(scope->chipContentWidth + 4, maximumChipWidth);
        result.chipShift = std::min(6.0, std::max(0.0, std::floor(result.chipWidth - scope->chipContentWidth)));
    }
    // An idle bar with text in it already reserves the status area, so the field keeps its width
    // when the status then moves from idle to pending.
    result.showsStatus = status.kind != Status::Kind::idle || !textIsEmpty;
    if (result.showsStatus)
        result.statusWidth = preferredWidth >= wideStatusMinimumWidth ? wideStatusWidth : narrowStatusWidth;
    result.showsStatusText = preferredWidth >= wideStatusMinimumWidth;
    const double taken = (result.showsScopeChip ? result.chipWidth + spacing : 0) +
                         (result.showsStatus ? result.statusWidth + spacing : 0);
    // The field's minimum wins over the offered width. At 460 with a 200 chip and a narrow status
    // only 164 would be left, so the field takes 240 and the row becomes 536 wide.
    result.searchFieldWidth = std::max(preferredWidth - taken, minimumSearchFieldWidth);
    return result;
}

double ToolbarSearchBar::preferredWidth(double contentWidth) {
    // A content width of 1600 gives 0.44 * 1340 = 589.6. Below about 1305 the lower bound applies,
    // above about 1987 the upper one.
    return std::clamp(0.44 * (contentWidth - 260), 460.0, 760.0);
}

double ToolbarSearchBar::measureChipContentWidth(const QString& title) {
    auto& cache = toolbarSearchBarChipWidthCache();
    if (const auto found = cache.constFind(title); found != cache.constEnd()) return *found;
    const double text = QFontMetricsF(toolbarSearchBarChipFont()).horizontalAdvance(title);
    // Room for the symbol, the spacing after it and the padding of both sides.
    const double width = std::ceil(text) + SymbolLabel::symbolSlotWidth + 5 + 18;
    // Emptied before the insert, so the size never passes the capacity: the 129th title leaves a
    // cache of one entry.
    if (cache.size() >= chipWidthCacheCapacity) cache.clear();
    cache.insert(title, width);
    return width;
}

qsizetype ToolbarSearchBar::chipWidthCacheSize() { return toolbarSearchBarChipWidthCache().size(); }

QString ToolbarSearchBar::statusText(const Status& status, double preferredWidth) {
    // A narrow area has no room for the state words, so only a result count yields text at every
    // width. For an empty result refreshStatusArea puts a symbol in their place.
    const bool wide = preferredWidth >= wideStatusMinimumWidth;
    switch (status.kind) {
    case Status::Kind::idle: return {};
    case Status::Kind::pending: return wide ? tr("Searching") : QString();
    case Status::Kind::refining: return wide ? tr("Improving") : QString();
    case Status::Kind::empty: return wide ? tr("No matches") : QString();
    case Status::Kind::results:
        if (status.count == 1) return tr("1 result");
        // Grouped by the default locale, so 1234 reads "1,234 results" in US English. Zero comes
        // through here too, as "0 results".
        return QLocale().toString(status.count) + tr(" results");
    }
    return {};
}

QString ToolbarSearchBar::statusAccessibleName(const Status& status) {
    switch (status.kind) {
    case Status::Kind::idle:
    case Status::Kind::pending: return {};
    case Status::Kind::refining: return tr("Improving visual search results");
    case Status::Kind::empty: return tr("No search results");
    case Status::Kind::results: return QLocale().toString(status.count) + tr(" search results");
    }
    return {};
}

ToolbarSearchBar::ToolbarSearchBar(QWidget* parent) : QWidget(parent) {
    // With a fixed policy a parent layout takes sizeHint as the exact size, so each change of
    // m_layout has to be announced with updateGeometry.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_chip = new SymbolLabel(this);
    m_chip->setTone(SymbolLabel::Tone::accent);
    m_chip->setCapsule(true);
    // This spacing, the 9 + 9 of horizontal padding and the chip font are what
    // measureChipContentWidth adds up as 5 + 18 and the text advance. Change them together, or
    // measured widths no longer fit the chip.
    m_chip->setSpacing(5);
    m_chip->setPadding(QMargins(9, 4, 9, 4));
    m_chip->setTextFont(toolbarSearchBarChipFont());
    m_chip->hide();

    m_field = new QLineEdit(this);
    m_field->installEventFilter(this);
    // The field's own clear button cannot be told from typing; this one clears as the user's
    // ending of a search. It is in the field only while there is text to clear.
    m_clearAction = new QAction(style()->standardIcon(QStyle::SP_LineEditClearButton), tr("Clear search"), this);
    connect(m_clearAction, &QAction::triggered, this, &ToolbarSearchBar::clearField);
    // textChanged also fires for setText, so the clear button follows the host's writes as well as
    // typing.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& shown) {
        // Reads as (has text) == (button shown): when both agree there is nothing to do, and the
        // action is not added or removed on each keystroke.
        if (!shown.isEmpty() == showsClearButton()) return;
        if (shown.isEmpty()) m_field->removeAction(m_clearAction);
        else m_field->addAction(m_clearAction, QLineEdit::TrailingPosition);
    });
    // QLineEdit emits textEdited for user edits but not for setText, which is why clearField has
    // to send its own signal.
    connect(m_field, &QLineEdit::textEdited, this, &ToolbarSearchBar::fieldEdited);

    // The status area only reports; clicks go through to the toolbar.
    m_statusArea = new QWidget(this);
    m_statusArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Spinner and label are children of the area, so one fade on the area covers both.
    m_statusSpinner = new ActivitySpinner(m_statusArea);
    m_statusLabel = new SymbolLabel(m_statusArea);
    m_statusLabel->setTone(SymbolLabel::Tone::secondary);
    m_statusArea->hide();
    // Both fades take a reference to a widget made above and are used by refreshLayout, so they
    // have to be created between the two.
    m_chipFade = new OpacityFade(*m_chip, transitionDuration, this);
    m_statusFade = new OpacityFade(*m_statusArea, transitionDuration, this);

    refreshLayout();
}

ToolbarSearchBar::~ToolbarSearchBar() = default;

void ToolbarSearchBar::setText(const QString& text) {
    // Stored even when the field is left alone, so m_text can run ahead of what a focused field
    // shows. The layout goes by m_text.
    m_text = text;
    // The user's own typing wins while they edit; the field catches up when it loses focus.
    if (!m_field->hasFocus() && m_field->text() != text) writeField(text);
    refreshLayout();
}

void ToolbarSearchBar::writeField(const QString& text) {
    // Puts back the earlier value rather than plain false, so a write nested in another one does
    // not end the outer one's mark.
    const QScopedValueRollback programmatic(m_isProgrammaticChange, true);
    m_field->setText(text);
}

void ToolbarSearchBar::setPlaceholder(const QString& placeholder) {
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(placeholder);
}

void ToolbarSearchBar::setSearchEnabled(bool enabled) {
    if (m_isSearchEnabled == enabled) return;
    m_isSearchEnabled = enabled;
    m_field->setEnabled(enabled);
    if (enabled) {
        // Qt deletes the effect that is taken off, and the widget owns the one set below, so no
        // pointer is kept here.
        setGraphicsEffect(nullptr);
    } else {
        auto* faded = new QGraphicsOpacityEffect(this);
        faded->setOpacity(disabledOpacity);
        setGraphicsEffect(faded);
        // A disabled field shows the host's text, whatever was being typed.
        if (m_field->text() != m_text) writeField(m_text);
    }
}

void ToolbarSearchBar::setPreferredWidth(double width) {
    if (m_preferredWidth == width) return;
    m_preferredWidth = width;
    refreshLayout();
}

void ToolbarSearchBar::setScope(std::optional<Scope> scope) {
    if (m_scope == scope) return;
    m_scope = std::move(scope);
    // Comes before the layout, because sizeHint and placeChildren read the chip's height from its
    // new content.
    refreshChip();
    refreshLayout();
}

void ToolbarSearchBar::setStatus(Status status) {
    // An equal status starts no new fade. Counts matter only between results: going from 5 to 6 is
    // a change.
    if (m_status == status) return;
    m_status = status;
    refreshLayout();
}

// No refresh is needed, since the flag affects only what clearField sends.
void ToolbarSearchBar::setHasActiveSubmittedSearch(bool active) { m_hasActiveSubmittedSearch = active; }

bool ToolbarSearchBar::showsClearButton() const { return m_field->actions().contains(m_clearAction); }

void ToolbarSearchBar::setPulse(ScreenshotPlaceholderPulse* pulse) {
    m_statusSpinner->setPulse(pulse);
    m_chipFade->setPulse(pulse);
    m_statusFade->setPulse(pulse);
}

void ToolbarSearchBar::fieldEdited(const QString& text) {
    if (m_isProgrammaticChange || text == m_text) return;
    // Stored before the signal, so a host that reads text() or writes the same text back in its
    // handler finds the bar already up to date.
    m_text = text;
    Q_EMIT textEdited(text);
    refreshLayout();
}

void ToolbarSearchBar::submitReturn() {
    const QString current = m_field->text();
    // They differ when the host wrote while the user was editing. With "cats" in the field and
    // "dogs" set by the host, Return first sends textEdited("cats") and then submitted("cats"), so
    // the host's text matches what is submitted.
    if (current != m_text) {
        m_text = current;
        Q_EMIT textEdited(current);
    }
    Q_EMIT submitted(current);
}

void ToolbarSearchBar::clearField() {
    // Kept aside because m_text is cleared below and a textEdited handler may set it again.
    // Whether to submit depends on the text before the clearing.
    const QString old = m_text;
    writeField(QString());
    // If the host had already emptied its text, the field is cleared without a textEdited, as
    // nothing changes for the host.
    if (!old.isEmpty()) {
        m_text.clear();
        Q_EMIT textEdited(m_text);
    }
    // One clearing submits once: the flag stays down until the host raises it again.
    if (!old.isEmpty() || m_hasActiveSubmittedSearch) {
        // Lowered before the signal, so a handler that raises it again is not overruled.
        m_hasActiveSubmittedSearch = false;
        Q_EMIT submitted(QString());
    }
    refreshLayout();
}

// Sees the field's events before the field does. Returning true keeps a key from it; a focus loss
// is passed on after the text is put back.
bool ToolbarSearchBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Return and the keypad's Enter are swallowed even when nothing is submitted, so
            // neither the field nor a parent widget acts on them.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (m_isSearchEnabled) submitReturn();
                return true;
            }
            // Escape clears a field with text, as its clear button does; an empty field lets it pass.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && m_isSearchEnabled &&
                !m_field->text().isEmpty()) {
                clearField();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && m_field->text() != m_text) {
            writeField(m_text);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ToolbarSearchBar::refreshChip() {
    // Without a scope the chip keeps its last title and symbol, so it does not go blank while it
    // fades out.
    if (!m_scope) return;
    m_chip->setText(m_scope->title);
    m_chip->setSymbol(systemSymbolNamed(m_scope->systemImage));
    m_chip->setAccessibleName(tr("Searching in ") + m_scope->title);
}

void ToolbarSearchBar::refreshStatusArea() {
    using Kind = Status::Kind;
    // Reads m_layout and m_status, so refreshLayout computes the layout before it calls this.
    const bool spins = m_status.kind == Kind::pending || m_status.kind == Kind::refining;
    m_statusSpinner->setVisible(spins);
    m_statusLabel->setTextFont(toolbarSearchBarStatusFont(m_status));
    m_statusLabel->setText(statusText(m_status, m_preferredWidth));
    m_statusLabel->setSymbol(m_status.kind == Kind::empty && !m_layout.showsStatusText
                                 ? std::optional(SystemSymbol::slashCircle)
                                 : std::nullopt);
    // A narrow pending status has neither words nor symbol. Hiding the label then lets
    // placeChildren centre the spinner alone, without a gap.
    m_statusLabel->setVisible(!m_statusLabel->text().isEmpty() || m_statusLabel->symbol().has_value());
    m_statusArea->setAccessibleName(statusAccessibleName(m_status));
}

void ToolbarSearchBar::refreshLayout() {
    m_layout = layout(m_preferredWidth, m_scope, m_status, m_text.isEmpty());
    if (m_layout.showsScopeChip) m_chipFade->fadeIn();
    else m_chipFade->fadeOut();
    // A status area on its way out keeps what it showed.
    if (m_layout.showsStatus) {
        // Compared before m_shownStatus is overwritten. Going from pending to results in a visible
        // area fades in again; an area that was not shown just fades in.
        const bool changed = m_statusFade->isShown() && m_shownStatus != m_status;
        m_shownStatus = m_status;
        refreshStatusArea();
        if (changed) m_statusFade->refadeIn();
        else m_statusFade->fadeIn();
    } else {
        m_statusFade->fadeOut();
    }
    updateGeometry();
    // Inside a layout the layout sizes the bar; on its own it takes its own width.
    if (!parentWidget() || !parentWidget()->layout()) resize(sizeHint());
    // Called directly because a resize to the same size sends no resize event, though the split
    // between chip, field and status may have moved.
    placeChildren();
}

QSize ToolbarSearchBar::sizeHint() const {
    // Adds the same terms that layout subtracts, so the sum is the offered width unless the field
    // was raised to its minimum. Rounded up: 589.6 becomes 590.
    const double width = (m_layout.showsScopeChip ? m_layout.chipWidth + spacing : 0) + m_layout.searchFieldWidth +
                         (m_layout.showsStatus ? spacing + m_layout.statusWidth : 0);
    const int row = std::max(m_field->sizeHint().height(), m_chip->sizeHint().height());
    return {static_cast<int>(std::ceil(width)), row + static_cast<int>(2 * verticalPadding)};
}

void ToolbarSearchBar::placeChildren() {
    const int centre = height() / 2;
    const auto centred = [centre](QWidget* widget, double x, double width) {
        const int h = widget->sizeHint().height();
        widget->setGeometry(static_cast<int>(std::lround(x)), centre - h / 2, static_cast<int>(std::lround(width)), h);
    };
    double x = 0;
    // A chip that is fading out is skipped and keeps its last place, while the field moves to the
    // left edge at once.
    if (m_layout.showsScopeChip) {
        const double chipContent = m_scope ? m_scope->chipContentWidth : 0;
        centred(m_chip, m_layout.chipShift, std::min(chipContent, m_layout.chipWidth - m_layout.chipShift));
        x += m_layout.chipWidth + spacing;
    }
    centred(m_field, x, m_layout.searchFieldWidth);
    x += m_layout.searchFieldWidth;
    if (m_layout.showsStatus) {
        x += spacing;
        m_statusArea->setGeometry(static_cast<int>(std::lround(x)), 0, static_cast<int>(m_layout.statusWidth), height());
        // Spinner and words side by side, 6 apart, centred in the area.
        const int spinnerWidth = m_statusSpinner->isVisibleTo(m_statusArea) ? m_statusSpinner->width() : 0;
        const int labelWidth = m_statusLabel->isVisibleTo(m_statusArea)
                                   ? std::min(m_statusLabel->naturalWidth(), m_statusArea->width() - spinnerWidth)
                                   : 0;
        const int gap = spinnerWidth > 0 && labelWidth > 0 ? static_cast<int>(spacing) : 0;
        // In an area of 112 with a spinner of 16 and a label of 60, the gap is 6, the spinner
        // starts at 15 and the label at 37.
        int left = (m_statusArea->width() - spinnerWidth - gap - labelWidth) / 2;
        m_statusSpinner->move(left, (height() - m_statusSpinner->height()) / 2);
        left += spinnerWidth + gap;
        const int labelHeight = m_statusLabel->sizeHint().height();
        m_statusLabel->setGeometry(left, (height() - labelHeight) / 2, labelWidth, labelHeight);
    }
}

void ToolbarSearchBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void ToolbarSearchBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes the row height and the status font, and both are taken up again by a
    // refresh.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange) refreshLayout();
}

} // namespace glimmerdeck::ui
