/*
 * Shows a text report as one widget per line in an outlined scrolling box, or a loading row while
 * the text is empty, and copies the whole text at the press of a button. New text comes in through
 * setDebugInfo, which drops equal text and otherwise has rebuildLines replace the line widgets.
 * The view holds the copy state and the button reads it back at each paint, so a change of state
 * only needs an update of the button. setShowCopied starts the colour fade on the injected clock,
 * m_frames repaints while it runs, and a task in m_copyResets turns the state back after
 * copiedDuration.
 */
#include "ui/assistants/MCPDebugInfoView.h"

#include "core/CancellationToken.h"
#include "ui/assistants/DebugLineView.h"
#include "ui/widgets/ActivitySpinner.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"
#include "ui/widgets/SystemSymbol.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace glimmerdeck::ui {

// "Copy" with its symbol, in the accent colour turning green while the copy is confirmed.
class MCPDebugInfoCopyButton final : public QAbstractButton {
public:
    // The view passes itself both as the state to read and as the parent, so Qt deletes the button
    // along with the view it refers to.
    explicit MCPDebugInfoCopyButton(const MCPDebugInfoView& view, QWidget* parent)
        : QAbstractButton(parent), m_view(view) {
        setText(MCPDebugInfoView::tr("Copy"));
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // The fixed size policy makes this the button's real size. With a symbol of 11, a text 30 wide
    // and 15 high, it is 12 + 11 + 6 + 30 + 12 = 71 by 4 + 15 + 4 = 23. paintEvent uses the same
    // 12 and 6 to place the symbol and the text, so they must change together.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(textFont());
        const double symbol = symbolSide();
        return QSizeF(12 + symbol + 6 + metrics.horizontalAdvance(text()) + 12, 4 + std::max(symbol, metrics.height()) + 4)
            .toSize();
    }

    // Mixes each channel in a straight line by the view's progress: a red of 0.2 going to 0.6 is
    // 0.4 at half way. Only red, green and blue are mixed, so the result is opaque whatever alpha
    // the two colours carry.
    QColor color() const {
        const QColor accent = labelColors::accent(palette());
        const QColor green = labelColors::green(palette());
        const double t = m_view.copiedProgress();
        return QColor::fromRgbF(static_cast<float>(accent.redF() + (green.redF() - accent.redF()) * t),
                                static_cast<float>(accent.greenF() + (green.greenF() - accent.greenF()) * t),
                                static_cast<float>(accent.blueF() + (green.blueF() - accent.blueF()) * t));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = color();
        // The background is the ink at 5% opacity, so it fades along with the text and symbol.
        QColor fill = ink;
        fill.setAlphaF(0.05F);
        QPainterPath background;
        background.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(background, fill);
        // QAbstractButton draws nothing itself, so keyboard focus would be invisible without this
        // outline.
        if (hasFocus()) {
            painter.setPen(QPen(ink, 1));
            painter.drawPath(background);
        }
        const double symbol = symbolSide();
        const QRectF symbolBounds(12, (height() - symbol) / 2, symbol, symbol);
        // The symbol changes at once with the copied state, while the ink it is drawn in still
        // fades.
        paintSystemSymbol(painter, symbolBounds, m_view.showsCopied() ? SystemSymbol::checkmark : SystemSymbol::docOnDoc,
                          ink);
        painter.setPen(ink);
        painter.setFont(textFont());
        painter.drawText(QRectF(symbolBounds.right() + 6, 0, width() - symbolBounds.right() - 6, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QFont textFont() const { return scaledFont(font(), 12, QFont::Medium); }
    double symbolSide() const { return QFontMetricsF(scaledFont(font(), 11, QFont::Medium)).ascent(); }

    const MCPDebugInfoView& m_view;
};

namespace {

// The control background in a rounded rectangle outlined in the separator colour.
class MCPDebugInfoOutputBox final : public QWidget {
public:
    explicit MCPDebugInfoOutputBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half-pixel inset keeps the outline whole: a 1-wide pen is centred on its path, so in
        // a box 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0 to 1 and 99 to
        // 100.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(box, palette().color(QPalette::Base));
        painter.setPen(QPen(labelColors::separator(palette()), 1));
        painter.drawPath(box);
    }
};

// Accepts line feed, vertical tab, form feed and carriage return (0x0A to 0x0D), then next line,
// line separator and paragraph separator.
bool mcpDebugInfoEndsLine(QChar character) {
    const char16_t code = character.unicode();
    return (code >= 0x000A && code <= 0x000D) || code == 0x0085 || code == 0x2028 || code == 0x2029;
}

} // namespace

// The parameter is moved from first, so m_frames has to take the clock from m_dependencies, which
// is declared before it. The clock must be set: the fade and the delay in copy dereference it
// without a check. The frame callback uses m_copyButton, which is in place by the time
// setShowCopied can start the frames.
MCPDebugInfoView::MCPDebugInfoView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)), m_frames(m_dependencies.clock, [this] {
          // Once the fade has run its time, dropping the start makes copiedProgress return the
          // exact target. The update comes after it, so the last repaint shows the final colour.
          if (m_transitionStart && m_dependencies.clock->continuousNow() - *m_transitionStart >= copiedTransition)
              m_transitionStart.reset();
          m_copyButton->update();
      }) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("DEBUG OUTPUT"), this);
    QFont titleFont = scaledFont(title->font(), 11, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    title->setFont(titleFont);
    m_tertiaryLabels.push_back(title);
    header->addWidget(title);
    header->addStretch();
    m_copyButton = new MCPDebugInfoCopyButton(*this, this);
    connect(m_copyButton, &QAbstractButton::clicked, this, &MCPDebugInfoView::copy);
    header->addWidget(m_copyButton);
    column->addLayout(header);

    // The output box: a rounded, outlined frame around the scrolled lines.
    auto* box = new MCPDebugInfoOutputBox(this);
    auto* boxLayout = new QVBoxLayout(box);
    // One unit of margin keeps the scrolled content off the outline that the box paints.
    boxLayout->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(box);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    boxLayout->addWidget(scroll);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(1, 1, 1, 1);
    contentColumn->setSpacing(0);

    // The loading row and the lines share this column, and rebuildLines shows one of them at a
    // time.
    m_loading = new QWidget(content);
    auto* loadingRow = new QHBoxLayout(m_loading);
    loadingRow->setContentsMargins(0, 40, 0, 40);
    loadingRow->addStretch();
    auto* spinner = new ActivitySpinner(m_loading);
    spinner->setPulse(m_dependencies.pulse);
    spinner->setAccessibleName(tr("Loading..."));
    loadingRow->addWidget(spinner);
    auto* loadingText = new QLabel(tr("Loading..."), m_loading);
    loadingText->setFont(scaledFont(loadingText->font(), 15));
    m_tertiaryLabels.push_back(loadingText);
    loadingRow->addWidget(loadingText);
    loadingRow->addStretch();
    contentColumn->addWidget(m_loading);

    m_lines = new QWidget(content);
    m_linesLayout = new QVBoxLayout(m_lines);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(0);
    contentColumn->addWidget(m_lines);
    contentColumn->addStretch();
    scroll->setWidget(content);
    column->addWidget(box, 1);

    // These two come last because they need the collected labels and both content widgets. As the
    // report is still empty, rebuildLines leaves the view in its loading state.
    applyColours();
    rebuildLines();
}

MCPDebugInfoView::~MCPDebugInfoView() = default;

void MCPDebugInfoView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change that arrives before any label is made finds an empty list and does nothing.
    // Colouring the labels sets their own palettes, not the view's, so it does not lead back here.
    if (event->type() == QEvent::PaletteChange) applyColours();
}

void MCPDebugInfoView::applyColours() {
    for (QLabel* label : m_tertiaryLabels) {
        // Starting from the label's own palette keeps its other roles. The colour itself is worked
        // out from the view's palette, since the label's has already been overridden by an earlier
        // call.
        QPalette tertiary = label->palette();
        tertiary.setColor(QPalette::WindowText, labelColors::tertiary(palette()));
        label->setPalette(tertiary);
    }
}

// Cuts before each line end and adds what follows the last one, so there is one more line than
// there are ends: "a\nb" gives "a" and "b", "a\n" gives "a" and "", and empty text gives one empty
// line. A carriage return and line feed pair counts as two ends, so "a\r\nb" has an empty line in
// the middle.
QStringList MCPDebugInfoView::splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!mcpDebugInfoEndsLine(text[i])) continue;
        lines.push_back(text.mid(start, i - start));
        start = i + 1;
    }
    lines.push_back(text.mid(start));
    return lines;
}

void MCPDebugInfoView::setDebugInfo(const QString& debugInfo) {
    // Equal text leaves the line widgets as they are, so a repeated report costs no rebuild.
    if (debugInfo == m_debugInfo) return;
    m_debugInfo = debugInfo;
    rebuildLines();
}

void MCPDebugInfoView::rebuildLines() {
    // takeAt hands over the layout item but leaves its widget a child of m_lines, so both have to
    // be deleted.
    while (QLayoutItem* item = m_linesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool loading = m_debugInfo.isEmpty();
    m_loading->setVisible(loading);
    m_lines->setVisible(!loading);
    // Leaves before splitLines, which would turn the empty report into one blank line.
    if (loading) return;
    const QStringList lines = splitLines(m_debugInfo);
    for (qsizetype i = 0; i < lines.size(); ++i) m_linesLayout->addWidget(new DebugLineView(lines[i], i % 2 == 0, m_lines));
}

void MCPDebugInfoView::copy() {
    if (m_dependencies.clipboard) m_dependencies.clipboard->setText(m_debugInfo);
    // With presses at 0 s and 1.5 s, the first reset hides the confirmation at 2 s, and the
    // second, at 3.5 s, finds it already hidden and changes nothing.
    setShowCopied(true);
    // Each press resets on its own: a second copy within the delay still ends at the first one's.
    m_copyResets.spawn([self = QPointer<MCPDebugInfoView>(this), clock = m_dependencies.clock](
                           CancellationToken token) -> QCoro::Task<> {
        try {
            auto delay = clock->sleep(copiedDuration, token);
            co_await std::move(delay);
        } catch (const CancellationError&) {
            // The view is going: nothing is left to reset.
            co_return;
        }
        // The view may have gone during the sleep, so the pointer is checked after it. The clock
        // is held by the task itself and does not depend on the view.
        if (self) self->setShowCopied(false);
    });
}

// Without a running fade this is exactly 0 or 1. During one, it moves from m_progressFrom towards
// the target by the eased share of the time: from 0.4 to 1 at an eased 0.5 it gives 0.4 + 0.6 *
// 0.5 = 0.7. The clamp holds a late frame at the end of the curve.
double MCPDebugInfoView::copiedProgress() const {
    const double target = m_showCopied ? 1 : 0;
    if (!m_transitionStart) return target;
    const double elapsed = std::chrono::duration<double>(m_dependencies.clock->continuousNow() - *m_transitionStart) /
                           std::chrono::duration<double>(copiedTransition);
    const double eased = AnimationFrames::easeInOut().valueForProgress(std::clamp(elapsed, 0.0, 1.0));
    return m_progressFrom + (target - m_progressFrom) * eased;
}

void MCPDebugInfoView::setShowCopied(bool showCopied) {
    if (showCopied == m_showCopied) return;
    // Has to be read before m_showCopied flips, because copiedProgress measures towards the
    // current target. A change in mid-fade then sets out from the colour on screen instead of
    // jumping.
    const double from = copiedProgress();
    m_showCopied = showCopied;
    if (reducesMotion()) {
        // With no start time copiedProgress returns the new target at once, and the frames of an
        // earlier fade are no longer needed.
        m_transitionStart.reset();
        m_frames.stop();
    } else {
        m_progressFrom = from;
        m_transitionStart = m_dependencies.clock->continuousNow();
        m_frames.start(*m_transitionStart + copiedTransition);
    }
    // Needed on both paths: the symbol changes right away, and with reduced motion no frame would
    // come to repaint the button.
    m_copyButton->update();
}

bool MCPDebugInfoView::reducesMotion() const { return m_dependencies.pulse && m_dependencies.pulse->reducesMotion(); }

} // namespace glimmerdeck::ui
