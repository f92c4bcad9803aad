/*
 * Measures, chooses and paints one line of status items. setPresentation() leads to rebuild(),
 * which words all three forms, and then to choose(), which picks one by width, sets the accessible
 * name and places the spinner child. Resizes and font changes rerun choose() alone, so the wording
 * and the age stay as last built. choose() and paintEvent() step through the items with the same
 * spacing and widths; if they diverge, the spinner leaves its gap.
 */
#include "ui/window/StatusBarView.h"

#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"
#include "ui/widgets/WordElision.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace glimmerdeck::ui {
namespace {

using Item = StatusBarPresentation::Item;
constexpr int statusBarSymbolSize = 13;

} // namespace

StatusBarView::StatusBarView(std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_clock(std::move(clock)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // Must exist before rebuild(), which reaches choose() and there shows or hides it.
    m_spinner = new ActivitySpinner(this);
    m_spinner->hide();
    rebuild();
}

StatusBarView::~StatusBarView() = default;

void StatusBarView::setPresentation(StatusBarPresentation presentation) {
    m_presentation = std::move(presentation);
    const bool saysMore = m_presentation.hasSpecificStatusMessage() && !m_presentation.statusDetail.isEmpty() &&
                          m_presentation.statusDetail != m_presentation.statusMessage;
    // An empty string removes the tooltip left by an earlier presentation.
    setToolTip(saysMore ? m_presentation.statusDetail : QString());
    rebuild();
}

void StatusBarView::setPulse(ScreenshotPlaceholderPulse* pulse) { m_spinner->setPulse(pulse); }

QFont StatusBarView::itemFont(Item::Font role) const {
    switch (role) {
    case Item::Font::body: return font();
    case Item::Font::caption: return scaledFont(this->font(), 10);
    case Item::Font::caption2: return scaledFont(this->font(), 10, QFont::Medium);
    }
    return this->font();
}

int StatusBarView::itemWidth(const Item& item) const {
    switch (item.kind) {
    case Item::Kind::text:
        // Rounded up so that the text fits its own slot: an advance of 41.2 takes 42.
        return static_cast<int>(std::ceil(QFontMetricsF(itemFont(item.font)).horizontalAdvance(item.text)));
    case Item::Kind::symbol: return statusBarSymbolSize;
    case Item::Kind::spinner: return m_spinner->width();
    }
    return 0;
}

int StatusBarView::requiredWidth(Variant variant) const {
    int width = 2 * horizontalInset;
    for (const Item& item : m_items[int(variant)]) width += item.spacingBefore + itemWidth(item);
    return width;
}

void StatusBarView::rebuild() {
    // One clock reading serves all three forms, so switching between them never changes the age.
    const QDateTime now = m_clock->wallNow();
    for (const Variant variant : {Variant::full, Variant::medium, Variant::compact})
        m_items[int(variant)] = m_presentation.items(variant, now);
    choose();
    // sizeHint() depends on the full form's width, so the layout has to ask again.
    updateGeometry();
}

void StatusBarView::choose() {
    // Compact is the fallback and is not measured. At a width of 400, with full needing 520 and
    // medium 380, the loop settles on medium.
    m_variant = Variant::compact;
    for (const Variant variant : {Variant::full, Variant::medium}) {
        if (requiredWidth(variant) <= width()) {
            m_variant = variant;
            break;
        }
    }
    QStringList spoken;
    if (m_variant == Variant::compact) {
        spoken.append(m_presentation.compactAccessibleLabel());
    } else {
        // A symbol's text is its lookup name, not wording, so only text items are read out.
        for (const Item& item : currentItems())
            if (item.kind == Item::Kind::text) spoken.append(item.text);
    }
    setAccessibleName(spoken.join(u' '));

    bool showsSpinner = false;
    int x = horizontalInset;
    for (const Item& item : currentItems()) {
        x += item.spacingBefore;
        if (item.kind == Item::Kind::spinner) {
            showsSpinner = true;
            m_spinner->move(x, (height() - m_spinner->height()) / 2);
        }
        x += itemWidth(item);
    }
    // Also hides a spinner left visible by a form or presentation that had one.
    m_spinner->setVisible(showsSpinner);
    update();
}

QSize StatusBarView::sizeHint() const { return {requiredWidth(Variant::full), minimumSizeHint().height()}; }

// Only the insets count towards the minimum width, which lets a layout squeeze the bar below any
// form's need. The height leaves room for the spinner even while it is hidden.
QSize StatusBarView::minimumSizeHint() const {
    const int line = static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
    return {2 * horizontalInset, std::max(line, m_spinner->height()) + 2 * verticalInset};
}

void StatusBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect content = rect().adjusted(horizontalInset, verticalInset, -horizontalInset, -verticalInset);
    // QRect centres are whole pixels: rows 12 to 26 give 19, and the added 0.5 puts the middle of
    // those 15 rows at 19.5.
    const double centre = content.center().y() + 0.5;
    int x = content.left();
    for (const Item& item : currentItems()) {
        x += item.spacingBefore;
        const QColor color = item.accent ? labelColors::accent(palette()) : labelColors::secondary(palette());
        // QRect::right() is the last pixel inside, hence the 1. Once earlier items have used up
        // the line, the room stays at 0 instead of going negative.
        const int room = std::max(content.right() + 1 - x, 0);
        const int width = std::min(itemWidth(item), room);
        switch (item.kind) {
        case Item::Kind::text: {
            const QFont font = itemFont(item.font);
            painter.setFont(font);
            painter.setPen(color);
            const QString shown = elidedAtWord(item.text, QFontMetricsF(font), room);
            painter.drawText(QRectF(x, content.top(), room, content.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            break;
        }
        case Item::Kind::symbol:
            // An unknown name draws nothing but still takes up its width.
            if (const auto symbol = systemSymbolNamed(item.text))
                paintSystemSymbol(painter, QRectF(x, centre - statusBarSymbolSize / 2.0, width, statusBarSymbolSize),
                                  *symbol, color);
            break;
        case Item::Kind::spinner: break; // a child, placed by choose()
        }
        x += width;
    }
}

void StatusBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    choose();
}

void StatusBarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes widths and height but no wording, so measuring again is enough.
    if (event->type() == QEvent::FontChange) {
        choose();
        updateGeometry();
    }
}

} // namespace glimmerdeck::ui
