/*
 * Shows a client's set-up as one text in one of two looks: a banner with a green check once the
 * set-up is configured and current, otherwise a plain description. Everything follows from the
 * current flag, the context and the chromeless flag: refresh sets the children and margins from
 * them, and paintEvent draws the banner's frame by the same flags. A change of state, font or
 * palette leads back to refresh, which sets each property for either look, so nothing of the other
 * one lingers.
 */
#include "ui/assistants/ClientInstallStateView.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace glimmerdeck::ui {
namespace {

// The banner's green check, a 20-point symbol; hidden from assistive technology.
class ClientInstallStateCheck final : public QWidget {
public:
    explicit ClientInstallStateCheck(QWidget* parent) : QWidget(parent) {
        // The side is the line height of the 20-point font, not 20 pixels.
        const int side = QFontMetrics(scaledFont(font(), 20)).height();
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is read at each paint, so a repaint is enough to follow a new palette.
        paintSystemSymbol(painter, QRectF(rect()), SystemSymbol::checkmarkCircleFill, labelColors::green(palette()));
    }
};

} // namespace

ClientInstallStateView::ClientInstallStateView(Texts texts, Context context, bool chromeless, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts)), m_context(context), m_chromeless(chromeless) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(bannerSpacing);
    m_symbol = new ClientInstallStateCheck(this);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // Must come last: it writes to the symbol, the text and the layout made above.
    refresh();
}

// The empty tag argument picks the overload by state type at compile time. The strings fill Texts
// by position, so their order must stay that of its fields.
ClientInstallStateView::Texts ClientInstallStateView::texts(std::type_identity<ClaudeDesktopInstallState>) {
    return {tr("You're all set — Glimmerdeck is installed in Claude Desktop."),
            tr("Install the Glimmerdeck MCP server so Claude can search, fetch, and open your screenshots."),
            tr("Let Claude search, fetch, and open screenshots from Glimmerdeck. You'll approve access when Claude "
               "connects.")};
}

ClientInstallStateView::Texts ClientInstallStateView::texts(std::type_identity<CodexDesktopInstallState>) {
    return {tr("You're all set — Glimmerdeck is configured for Codex."),
            tr("Install the Glimmerdeck MCP server in Codex's shared config so Codex can search, fetch, and open your "
               "screenshots."),
            tr("Let Codex search, fetch, and open screenshots from Glimmerdeck. You'll approve access when Codex "
               "connects.")};
}

QString ClientInstallStateView::shownText() const { return m_text->text(); }

void ClientInstallStateView::setConfiguredAndCurrent(bool current) {
    // The host may feed the same value repeatedly without a new layout or repaint.
    if (current == m_configuredAndCurrent) return;
    m_configuredAndCurrent = current;
    refresh();
}

void ClientInstallStateView::refresh() {
    const bool banner = m_configuredAndCurrent;
    // A hidden check takes no room in the row, so the description gets the full width.
    m_symbol->setVisible(banner);
    m_text->setText(banner ? m_texts.banner
                           : (m_context == Context::settings ? m_texts.settingsDescription : m_texts.onboardingDescription));
    m_text->setFont(scaledFont(font(), 12, banner ? QFont::Medium : QFont::Normal));
    QPalette colors = m_text->palette();
    colors.setColor(QPalette::WindowText, banner ? labelColors::primary(palette()) : labelColors::secondary(palette()));
    m_text->setPalette(colors);
    // Only a description with chrome is centred, with padding at its sides alone. A banner with
    // chrome is leading and padded all round; chromeless, both are leading with no margins.
    const bool centred = !banner && !m_chromeless;
    m_text->setAlignment((centred ? Qt::AlignHCenter : Qt::AlignLeading) | Qt::AlignVCenter);
    int side = 0;
    if (banner && !m_chromeless) side = bannerPadding;
    else if (centred) side = descriptionSidePadding;
    const int vertical = banner && !m_chromeless ? bannerPadding : 0;
    layout()->setContentsMargins(side, vertical, side, vertical);
    // The frame is painted by this widget, not by a child, so it needs its own repaint when the
    // banner comes or goes.
    update();
}

void ClientInstallStateView::paintEvent(QPaintEvent*) {
    if (!m_configuredAndCurrent || m_chromeless) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = labelColors::green(palette());
    QColor outline = fill;
    fill.setAlphaF(0.10F);
    outline.setAlphaF(0.30F);
    QPainterPath shape;
    // The pen is centred on the path, so half a pixel of inset keeps the outline whole: on a
    // widget 200 wide the left edge runs at 0.5 and covers 0 to 1, instead of losing half its
    // width outside.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), bannerCornerRadius, bannerCornerRadius);
    painter.fillPath(shape, fill);
    painter.strokePath(shape, QPen(outline, 1));
}

void ClientInstallStateView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // refresh sets fonts and palettes on the text label only, so it does not bring this event
    // back.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) refresh();
}

} // namespace glimmerdeck::ui
