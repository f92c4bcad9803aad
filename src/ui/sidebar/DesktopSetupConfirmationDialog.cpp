/*
 * Lays out five text rows above a right-aligned button row and fills them with the texts the
 * flow's static function gives for a number of screenshots. Construction sets the fonts and
 * colours before the first texts, because the fixed height is measured from wrapped text in its
 * final font. Afterwards a new count, a font change and a palette change each refresh only what
 * depends on them. The answer leaves through the dialog's own accept and reject.
 */
#include "ui/sidebar/DesktopSetupConfirmationDialog.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SymbolLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace glimmerdeck::ui {

namespace {

constexpr double kDesktopConfirmationTitlePoints = 17; // the title-2 size on the 13-point body scale
constexpr double kDesktopConfirmationCaptionPoints = 10;

// Word wrap makes the label's height depend on its width, which the fixed-size calculation relies
// on. Plain text keeps markup characters in a message visible as they are.
QLabel* desktopConfirmationLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

SymbolLabel* desktopConfirmationSymbolLabel(SystemSymbol symbol, QWidget* parent) {
    auto* label = new SymbolLabel(parent);
    label->setSymbol(symbol);
    label->setTone(SymbolLabel::Tone::primary);
    label->setSpacing(8);
    return label;
}

// The prominent button: filled with the accent colour, its text in the colour drawn on the accent, an
// inner ring of that colour while it has the keyboard focus.
class DesktopConfirmationProminentButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The extra 16 pixels give the centred text 8 more on either side; the height stays the
    // style's.
    QSize sizeHint() const override { return QPushButton::sizeHint() + QSize(16, 0); }

protected:
    // Nothing is left to the style here, so every state that should look different has to be drawn
    // in this method: pressed, disabled and focused.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        // One pixel is kept free all round so that the smoothed edge of the fill is not cut off by
        // the widget's border.
        const QRectF fillArea = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = colors.color(QPalette::Highlight);
        // A factor of 120 divides the brightness by 1.2, so a value of 240 becomes 200.
        if (isDown()) fill = fill.darker(120);
        if (!isEnabled()) fill.setAlphaF(0.4F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(fillArea, 4, 4);
        if (hasFocus()) {
            QColor ring = colors.color(QPalette::HighlightedText);
            ring.setAlphaF(0.7F);
            painter.setPen(QPen(ring, 1.5));
            painter.setBrush(Qt::NoBrush);
            // The ring's centre line runs 3 pixels inside the widget, 1 from the fill area and 2
            // more here. Its 1.5 pixel pen therefore stays wholly on the fill, where its colour
            // contrasts.
            painter.drawRoundedRect(fillArea.adjusted(2, 2, -2, -2), 2.5, 2.5);
        }
        // The pen has to be set again: until here it is either none, which would draw no text, or
        // the translucent ring's.
        painter.setPen(colors.color(QPalette::HighlightedText));
        painter.setFont(font());
        painter.drawText(fillArea, Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
};

} // namespace

DesktopSetupConfirmationDialog::DesktopSetupConfirmationDialog(QWidget* parent)
    : QDialog(parent), m_title(desktopConfirmationLabel(this)), m_intro(desktopConfirmationLabel(this)),
      m_include(desktopConfirmationSymbolLabel(SystemSymbol::photoStack, this)),
      m_move(desktopConfirmationSymbolLabel(SystemSymbol::folder, this)), m_note(desktopConfirmationLabel(this)),
      m_cancel(new QPushButton(this)), m_confirm(new DesktopConfirmationProminentButton(this)) {
    setWindowModality(Qt::WindowModal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(spacing);
    for (QWidget* item : std::initializer_list<QWidget*>{m_title, m_intro, m_include, m_move, m_note}) {
        column->addWidget(item);
    }
    // Has no parent until addLayout() hands it to the column. Its top margin adds to the column's
    // spacing, so the buttons stand 12 + 6 = 18 pixels below the note.
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, buttonRowExtraSpace, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    // Escape rejects the dialog by itself; Return goes to the default button only.
    m_cancel->setAutoDefault(false);
    // With auto-default on, a focused button would take over the default role. With it off for
    // both, Return confirms even while Cancel has the focus, and Space is the key that presses
    // Cancel.
    m_confirm->setAutoDefault(false);
    m_confirm->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);

    applyFonts();
    applyColors();
    // The stored count starts at -1, so 0 passes the check for an unchanged count. This call stays
    // last because it measures the height with the fonts set above.
    setCandidateCount(0);
}

// The count is stored before the texts are compared, so candidateCount() is right even when two
// counts share the same texts and no relayout follows.
void DesktopSetupConfirmationDialog::setCandidateCount(qsizetype count) {
    if (count == m_candidateCount) return;
    m_candidateCount = count;
    DesktopSetupConfirmation confirmation = DesktopOrganizationFlow::desktopSetupConfirmation(count);
    if (confirmation == m_confirmation) return;
    m_confirmation = std::move(confirmation);
    applyTexts();
}

// Every text has to be in place before the closing resize, which asks the layout for the height
// they need at the fixed width.
void DesktopSetupConfirmationDialog::applyTexts() {
    const auto setLabel = [](QLabel* label, const QString& text) {
        if (label->text() != text) label->setText(text);
    };
    const auto setSymbolLabel = [](SymbolLabel* label, const QString& text) {
        label->setText(text);
        // The accessible name is set along with the text, so that the two never differ after a new
        // count.
        label->setAccessibleName(text);
    };
    setWindowTitle(m_confirmation.title);
    setLabel(m_title, m_confirmation.title);
    setLabel(m_intro, m_confirmation.intro);
    setSymbolLabel(m_include, m_confirmation.includeText);
    setSymbolLabel(m_move, m_confirmation.moveText);
    setLabel(m_note, m_confirmation.note);
    m_cancel->setText(m_confirmation.cancelTitle);
    m_confirm->setText(m_confirmation.confirmTitle);
    // The wrapped note decides the height at the fixed width.
    setFixedSize(dialogWidth, heightForWidth(dialogWidth));
}

// The sizes are derived from the dialog's own font, not from the labels' current ones, so repeated
// calls do not scale a font twice.
void DesktopSetupConfirmationDialog::applyFonts() {
    const QFont body = font();
    m_title->setFont(scaledFont(body, kDesktopConfirmationTitlePoints, QFont::DemiBold));
    m_intro->setFont(scaledFont(body, 13));
    m_include->setTextFont(scaledFont(body, 13));
    m_move->setTextFont(scaledFont(body, 13));
    m_note->setFont(scaledFont(body, kDesktopConfirmationCaptionPoints));
}

// A colour set on the label itself no longer follows the dialog's palette, so it must be worked
// out again after each palette change. Setting it sends the change event to the label, not to the
// dialog, so changeEvent() is not entered again.
void DesktopSetupConfirmationDialog::applyColors() {
    QPalette note = m_note->palette();
    note.setColor(QPalette::WindowText, labelColors::secondary(palette()));
    m_note->setPalette(note);
}

void DesktopSetupConfirmationDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange: applyColors(); break;
    case QEvent::FontChange:
        applyFonts();
        // Other fonts wrap the texts differently, so the height is measured again, after the
        // labels have their new fonts.
        setFixedSize(dialogWidth, heightForWidth(dialogWidth));
        break;
    default: break;
    }
}

void DesktopSetupConfirmationDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done on every show, so a dialog that was left with the focus on Cancel opens again on the
    // confirm button.
    m_confirm->setFocus(Qt::OtherFocusReason);
}

} // namespace glimmerdeck::ui
