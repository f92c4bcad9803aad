/*
 * Lays out the support form as a popup window and paints its edge, editor outline, switch and Send
 * button. Typing in the editor and a change of phase both end in updateSendButton(), which enables
 * the button from canSend(); a click tests canSend() again and emits sendRequested(). Nothing here
 * sends a report: the phase comes in through setPhase(). It is held twice, in the form for
 * canSend() and in the button for its label, spinner and fade, so it must change through the
 * form's setPhase(), which updates both.
 */
#include "ui/sidebar/SupportFormPopup.h"

#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerdeck::ui {
namespace {

using Phase = SupportSendState::Phase;

// The hairlines of the form (its edge, the editor's outline): the window text, faint.
QColor supportFormHairline(const QPalette& palette) {
    QColor color = labelColors::primary(palette);
    color.setAlphaF(0.2F);
    return color;
}

QString supportFormSendLabel(Phase phase) {
    switch (phase) {
    case Phase::idle: return SupportFormPopup::tr("Send");
    case Phase::sending: return SupportFormPopup::tr("Sending…");
    case Phase::sent: return SupportFormPopup::tr("Sent. Thank you!");
    }
    // Reached only by a value outside the enumerators. The switch has no default case, so a
    // compiler can warn when a phase without a label is added.
    return {};
}

// The editor's outline: a rounded rectangle stroked around the transparent text editor it holds.
class SupportFormEditorOutline final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(supportFormHairline(palette()), 1));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel in on each side, because the pen is centred on the path: at a width of 208
        // the edges run at 0.5 and 207.5, so the stroke fills the first and last pixel columns
        // instead of blurring or being cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// A switch in the accent tint: a capsule track with a round knob at the end it is set to. Space
// flips it when it has the focus.
class SupportFormSwitch final : public QAbstractButton {
public:
    static constexpr QSize trackSize{30, 18};
    static constexpr int focusMargin = 2;

    explicit SupportFormSwitch(QWidget* parent) : QAbstractButton(parent) {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        // The margin is room for the focus ring: 34 by 22 in all. The ring's path runs 1 outside
        // the track and its pen is 2 wide, so it covers exactly the 2 pixels of margin; a wider
        // ring needs a larger focusMargin.
        setFixedSize(trackSize + QSize(2 * focusMargin, 2 * focusMargin));
        connect(this, &QAbstractButton::toggled, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(0.45);
        const QRectF track(QPointF(focusMargin, focusMargin), QSizeF(trackSize));
        const double radius = track.height() / 2;
        if (hasFocus()) {
            QColor ring = labelColors::accent(palette());
            ring.setAlphaF(0.5F);
            painter.setPen(QPen(ring, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
        }
        QColor off = labelColors::primary(palette());
        off.setAlphaF(0.22F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? labelColors::accent(palette()) : off);
        painter.drawRoundedRect(track, radius, radius);

        // The knob keeps a gap of 2 to the track: 18 - 4 gives a diameter of 14. The track spans 2
        // to 32, so the knob's left edge is at 4 when off and at 32 - 2 - 14 = 16 when on.
        const double knob = track.height() - 4;
        const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        const QRectF knobRect(x, track.top() + 2, knob, knob);
        painter.setBrush(QColor(255, 255, 255));
        painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
        painter.drawEllipse(knobRect);
    }
};

// The full-width Send button: its label on an accent-filled rounded rectangle, in white, with a
// symbol, or the spinner while sending, before the text.
class SupportFormSendButton final : public QAbstractButton {
public:
    static constexpr int verticalInset = 8;
    static constexpr int labelSpacing = 6;

    explicit SupportFormSendButton(QWidget* parent) : QAbstractButton(parent), m_spinner(new ActivitySpinner(this)) {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The spinner takes its spoke colour from its palette, so it gets a white one of its own
        // to match the label on the accent fill.
        QPalette white = m_spinner->palette();
        white.setColor(QPalette::WindowText, QColor(255, 255, 255));
        m_spinner->setPalette(white);
        m_spinner->hide();
        setPhase(Phase::idle);
    }

    // The phase and the text must be set before placeSpinner(), which measures the label from
    // both. Called from the form's setPhase(), and once by the constructor to set up the idle
    // label.
    void setPhase(Phase phase) {
        m_phase = phase;
        setText(supportFormSendLabel(phase));
        setAccessibleName(text());
        m_spinner->setVisible(phase == Phase::sending);
        placeSpinner();
        update();
    }
    void setPulse(ScreenshotPlaceholderPulse* pulse) { m_spinner->setPulse(pulse); }
    const ActivitySpinner* spinner() const { return m_spinner; }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The taller of text and spinner counts in every phase, so the height stays the same when
        // sending starts or ends. A text height of 15 gives 16 + 2 * 8 = 32.
        return {labelWidth() + 2 * 12, std::max(metrics.height(), ActivitySpinner::smallSize) + 2 * verticalInset};
    }
    // No minimum width, so a long label cannot push against the form's fixed width; labelRect()
    // copes with a button narrower than its label.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    // Paints from back to front: fill, focus ring, symbol, text. The spinner is a child widget
    // that paints itself, so the opacity set here does not reach it, and while sending its slot is
    // simply left empty.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Sending and sent stay readable although they take no press; an empty description fades Send.
        if (!isEnabled()) painter.setOpacity(m_phase == Phase::idle ? 0.45 : 0.8);
        const QRectF fill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isDown() ? labelColors::accent(palette()).darker(115) : labelColors::accent(palette()));
        painter.drawRoundedRect(fill, 8, 8);
        if (hasFocus()) {
            painter.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(fill.adjusted(2, 2, -2, -2), 6, 6);
        }

        const QColor white(255, 255, 255);
        const QRect label = labelRect();
        const int slot = slotWidth();
        if (m_phase != Phase::sending) {
            const SystemSymbol symbol = m_phase == Phase::idle ? SystemSymbol::paperplaneFill : SystemSymbol::checkmark;
            paintSystemSymbol(painter, QRectF(label.left(), label.top(), slot, label.height()), symbol, white);
        }
        painter.setPen(white);
        painter.setFont(font());
        painter.drawText(label.adjusted(slot + labelSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        placeSpinner();
    }
    // A new font changes the label's width, and with it the spinner's place and the size hint that
    // the layout has to ask for again.
    void changeEvent(QEvent* event) override {
        QAbstractButton::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            placeSpinner();
            updateGeometry();
        }
    }

private:
    // The symbol's (or spinner's) room before the text.
    int slotWidth() const {
        // The spinner has a fixed size, while the symbol grows with the font. The label's width,
        // the text's offset and the symbol's rectangle all use this slot, so they stay in step.
        if (m_phase == Phase::sending) return ActivitySpinner::smallSize;
        return QFontMetrics(font()).ascent();
    }
    int labelWidth() const { return slotWidth() + labelSpacing + QFontMetrics(font()).horizontalAdvance(text()); }
    // Symbol and text, centred in the button.
    QRect labelRect() const {
        // Capped at the button's width so that the left edge never turns negative. In a button 208
        // wide, a label of 100 starts at 54; one of 250 is cut to 208 and starts at 0.
        const int width = std::min(labelWidth(), this->width());
        return {(this->width() - width) / 2, 0, width, height()};
    }
    void placeSpinner() {
        const QRect label = labelRect();
        m_spinner->move(label.left(), (height() - m_spinner->height()) / 2);
    }

    ActivitySpinner* m_spinner;
    Phase m_phase = Phase::idle;
};

} // namespace

SupportFormPopup::SupportFormPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
    // A window of its own that still takes the palette and font of the sidebar it drops from.
    setAttribute(Qt::WA_WindowPropagation);
    setFixedWidth(formWidth);
    setAccessibleName(tr("Contact Support"));

    auto* title = new QLabel(tr("Contact Support"), this);
    // This font and the ones below are scaled from font(), so the propagation attribute has to be
    // set before them for the sidebar's font to count.
    title->setFont(scaledFont(font(), 14, QFont::Bold));

    auto* hint = new QLabel(tr("Tell us what's going on. Your message goes straight to the Glimmerdeck team."), this);
    hint->setFont(scaledFont(font(), 11));
    hint->setForegroundRole(QPalette::PlaceholderText);
    hint->setWordWrap(true);

    auto* outline = new SupportFormEditorOutline(this);
    outline->setMinimumHeight(editorMinimumHeight);
    m_description = new QPlainTextEdit(outline);
    m_description->setFont(scaledFont(font(), 12));
    m_description->setFrameShape(QFrame::NoFrame);
    // Both the editor and its viewport stop filling their background, so that the outline around
    // them and the form's window colour show through.
    m_description->viewport()->setAutoFillBackground(false);
    m_description->setAutoFillBackground(false);
    m_description->document()->setDocumentMargin(4);
    // Tab moves on to the reply field instead of typing a tab character.
    m_description->setTabChangesFocus(true);
    // As high as the outline's minimum: the editor's own preferred height would stretch the form.
    m_description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // Shown by the editor only while its document is empty, a single space being text already.
    m_description->setPlaceholderText(tr("Describe the issue or feedback…"));
    m_description->setAccessibleName(tr("Describe the issue or feedback…"));
    auto* editorLayout = new QVBoxLayout(outline);
    // With the document's margin the first line starts 10 in from the sides and 6 from the top.
    editorLayout->setContentsMargins(6, 2, 6, 2);
    editorLayout->addWidget(m_description);
    // updateSendButton() uses m_send, which is created further down, so nothing may change the
    // editor's text between here and there.
    connect(m_description, &QPlainTextEdit::textChanged, this, &SupportFormPopup::updateSendButton);

    m_replyTo = new QLineEdit(this);
    m_replyTo->setFont(scaledFont(font(), 12));
    m_replyTo->setPlaceholderText(tr("Your email, for a reply (optional)"));
    m_replyTo->setAccessibleName(tr("Your email, for a reply (optional)"));
    // A hint for input methods, not a validator: replyToText() can return any line of text.
    m_replyTo->setInputMethodHints(Qt::ImhEmailCharactersOnly);

    auto* logsTitle = new QLabel(tr("Include recent error log"), this);
    logsTitle->setFont(scaledFont(font(), 12, QFont::Medium));
    auto* logsDetail = new QLabel(tr("Errors from the last 7 days, with personal details removed"), this);
    logsDetail->setFont(scaledFont(font(), 11));
    logsDetail->setForegroundRole(QPalette::PlaceholderText);
    logsDetail->setWordWrap(true);
    m_attachLogs = new SupportFormSwitch(this);
    m_attachLogs->setChecked(true);
    m_attachLogs->setAccessibleName(logsTitle->text());
    m_attachLogs->setAccessibleDescription(logsDetail->text());
    logsTitle->setBuddy(m_attachLogs);
    auto* logsLabels = new QVBoxLayout;
    logsLabels->setSpacing(2);
    logsLabels->addWidget(logsTitle);
    logsLabels->addWidget(logsDetail);
    auto* logsRow = new QHBoxLayout;
    logsRow->setSpacing(8);
    // The labels take all the width the switch leaves: 240 - 2 * 16 for the insets, less 34 for
    // the switch and 8 of spacing, is 166. The detail text wraps within that.
    logsRow->addLayout(logsLabels, 1);
    logsRow->addWidget(m_attachLogs, 0, Qt::AlignVCenter);

    auto* send = new SupportFormSendButton(this);
    send->setFont(scaledFont(font(), 12, QFont::Medium));
    // m_send must stay a SupportFormSendButton: setPulse() and setPhase() cast it back without a
    // check.
    m_send = send;
    // The rule that enables the button is tested again here, so the signal depends on the form's
    // state and not on the button's.
    connect(m_send, &QAbstractButton::clicked, this, [this] {
        if (canSend()) Q_EMIT sendRequested();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setSpacing(spacing);
    layout->addWidget(title);
    layout->addWidget(hint);
    layout->addWidget(outline);
    layout->addWidget(m_replyTo);
    layout->addLayout(logsRow);
    layout->addWidget(m_send);
    // The editor starts empty, so Send starts disabled.
    updateSendButton();
}

SupportFormPopup::~SupportFormPopup() = default;

void SupportFormPopup::setPulse(ScreenshotPlaceholderPulse* pulse) { static_cast<SupportFormSendButton*>(m_send)->setPulse(pulse); }

QString SupportFormPopup::descriptionText() const { return m_description->toPlainText(); }

void SupportFormPopup::setDescriptionText(const QString& text) {
    // Setting the same text again would still reset the editor's cursor and undo history, so equal
    // text is left alone.
    if (text == descriptionText()) return;
    m_description->setPlainText(text);
}

QString SupportFormPopup::replyToText() const { return m_replyTo->text(); }

void SupportFormPopup::setReplyToText(const QString& text) { m_replyTo->setText(text); }

bool SupportFormPopup::attachesLogs() const { return m_attachLogs->isChecked(); }

void SupportFormPopup::setAttachesLogs(bool attaches) { m_attachLogs->setChecked(attaches); }

// m_phase has to change before updateSendButton(), since canSend() reads it. The typed text is
// left as it is in every phase, so a return to idle offers Send again if a description is still
// there.
void SupportFormPopup::setPhase(SupportSendState::Phase phase) {
    if (phase == m_phase) return;
    m_phase = phase;
    static_cast<SupportFormSendButton*>(m_send)->setPhase(phase);
    updateSendButton();
}

// In the idle phase " hi " can be sent, while a text of spaces and line breaks trims to nothing
// and cannot. While sending or sent the answer is false whatever the text, which prevents a second
// request for the same form.
bool SupportFormPopup::canSend() const {
    return m_phase == SupportSendState::Phase::idle && !descriptionText().trimmed().isEmpty();
}

void SupportFormPopup::updateSendButton() { m_send->setEnabled(canSend()); }

// The size is settled first, because the placing below relies on it. The wrapped labels make the
// height depend on the width, hence heightForWidth() where the layout offers it.
void SupportFormPopup::popUp(QWidget* anchor) {
    resize(formWidth, hasHeightForWidth() ? heightForWidth(formWidth) : sizeHint().height());
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    QRect frame(QPoint(below.x() - width() / 2, below.y() + 4), size());
    if (const QScreen* screen = anchor->screen()) {
        const QRect available = screen->availableGeometry();
        // QRect::right() is the last column inside, hence the + 1: on a screen spanning 0 to 1439,
        // the left edge may be at most 1440 - 240 = 1200. The std::max keeps the upper bound from
        // falling below the lower one, which std::clamp does not allow, and lets the left edge win
        // on a screen narrower than the form.
        frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() + 1 - frame.width())));
        // A form that would run off the bottom moves up until it just fits, even over the anchor.
        // With 900 rows available from 0, a form 400 high placed at 600 moves to 500; one taller
        // than the screen starts at its top.
        if (frame.bottom() > available.bottom()) frame.moveTop(std::max(available.top(), available.bottom() + 1 - frame.height()));
    }
    move(frame.topLeft());
    show();
    m_description->setFocus(Qt::PopupFocusReason);
}

// A click outside or Escape closes the popup without passing through a method of this class, so
// the hide event is where closing is noticed.
void SupportFormPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

void SupportFormPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(supportFormHairline(palette()));
    // Without antialiasing, drawRect() paints one pixel beyond the given width and height. At a
    // width of 240 the rectangle is made 239 wide, so its right edge falls on column 239, the last
    // one.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace glimmerdeck::ui
