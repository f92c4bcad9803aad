/*
 * Paints the drop prompt straight from the widget's state: no eased value is stored, each paint
 * works it out from the clock. setTargeted() records where the symbol stood and when the change
 * began, and m_frames then calls frameAdvanced(), which asks for a repaint; paintEvent() reads
 * symbolProgress() for the symbol's opacity and scale. The child's geometry, kept by
 * placeSymbol(), is the one place both symbol and headline take their position from.
 */
#include "ui/gallery/GalleryDropPrompt.h"

#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace glimmerdeck::ui {

namespace {

constexpr int kDropPromptSymbolSize = 48;
constexpr int kDropPromptSpacing = 12;
// The symbol grows from this share of its size as it eases in.
constexpr double kDropPromptSymbolStartScale = 0.8;

// Measuring and painting all take their font from here, so the space reserved matches the text
// drawn. The factor applies to the widget's own font on each call and never compounds: 10 pt gives
// 11 pt every time.
QFont dropPromptHeadlineFont(const QFont& base) {
    QFont font = base;
    font.setWeight(QFont::DemiBold);
    font.setPointSizeF(base.pointSizeF() * 1.1);
    return font;
}

} // namespace

const QString GalleryDropPrompt::promptText = QStringLiteral("Drop Screenshots or Folders Here");
const QString GalleryDropPrompt::symbolAccessibleName = QStringLiteral("Drop target");

// The painted symbol as its own (transparent) child, so assistive technology finds it by name.
class GalleryDropPrompt::Symbol final : public QWidget {
public:
    explicit Symbol(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(symbolAccessibleName);
    }
};

// m_frames is built from m_clock, not from the moved-from parameter; this works because m_clock is
// declared before it.
GalleryDropPrompt::GalleryDropPrompt(std::shared_ptr<Clock> clock, QWidget* parent)
    : QWidget(parent), m_clock(std::move(clock)), m_symbol(new Symbol(this)), m_frames(m_clock, [this] { frameAdvanced(); }) {
    setAccessibleName(promptText);
}

GalleryDropPrompt::~GalleryDropPrompt() = default;

void GalleryDropPrompt::setTargeted(bool targeted) {
    if (m_targeted == targeted) return;
    // Read before m_targeted flips, since linearProgress() runs towards the current target. A
    // hover that ends 50 ms into its 200 ms stands at 0.25, and the way back starts there instead
    // of jumping to 1; it still takes the full 200 ms.
    m_fromProgress = linearProgress();
    m_targeted = targeted;
    m_frames.stop();
    if (m_reducesMotion) {
        m_transitionStart.reset();
    } else {
        m_transitionStart = m_clock->continuousNow();
        m_frames.start(*m_transitionStart + transitionDuration);
    }
    // With reduced motion this is the repaint that shows the change, as no frame follows.
    update();
}

void GalleryDropPrompt::setReducesMotion(bool reducesMotion) {
    if (m_reducesMotion == reducesMotion) return;
    m_reducesMotion = reducesMotion;
    // Turning the setting off starts nothing; the next setTargeted() animates again. Turning it on
    // drops a running transition, and without a start time linearProgress() is at the target at
    // once.
    if (!reducesMotion) return;
    m_frames.stop();
    m_transitionStart.reset();
    update();
}

double GalleryDropPrompt::linearProgress() const {
    const double target = m_targeted ? 1.0 : 0.0;
    if (!m_transitionStart) return target;
    const double elapsed =
        double((m_clock->continuousNow() - *m_transitionStart).count()) / double(transitionDuration.count());
    // A paint may come after the end: 250 ms of 200 gives 1.25, held at 1 so the symbol never
    // overshoots.
    const double t = std::clamp(elapsed, 0.0, 1.0);
    return m_fromProgress + (target - m_fromProgress) * t;
}

double GalleryDropPrompt::symbolProgress() const {
    // Easing is applied only on reading. m_fromProgress holds the linear value; storing the eased
    // one would ease it twice and make a reversal jump.
    return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(linearProgress());
}

// The transition's last frame lands on its end: the prompt is still again.
void GalleryDropPrompt::frameAdvanced() {
    if (!m_frames.isRunning()) m_transitionStart.reset();
    update();
}

QSize GalleryDropPrompt::sizeHint() const {
    const QFontMetrics metrics(dropPromptHeadlineFont(font()));
    return {std::max(kDropPromptSymbolSize, metrics.horizontalAdvance(promptText)) + 2 * kDropPromptSpacing,
            kDropPromptSymbolSize + kDropPromptSpacing + metrics.height() + 2 * kDropPromptSpacing};
}

void GalleryDropPrompt::changeEvent(QEvent* event) {
    // The headline's height is part of the centred stack, so a new font moves the symbol even when
    // the widget keeps its size.
    if (event->type() == QEvent::FontChange) placeSymbol();
    QWidget::changeEvent(event);
}

void GalleryDropPrompt::resizeEvent(QResizeEvent* event) {
    placeSymbol();
    QWidget::resizeEvent(event);
}

void GalleryDropPrompt::placeSymbol() {
    // Symbol, gap and headline are centred as one block. In a widget 200 high with a headline of
    // 20, the stack is 80 and the symbol starts at 60.
    const int stackHeight = kDropPromptSymbolSize + kDropPromptSpacing + QFontMetrics(dropPromptHeadlineFont(font())).height();
    m_symbol->setGeometry((width() - kDropPromptSymbolSize) / 2, (height() - stackHeight) / 2, kDropPromptSymbolSize,
                          kDropPromptSymbolSize);
}

void GalleryDropPrompt::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QFont headline = dropPromptHeadlineFont(font());
    const QFontMetrics metrics(headline);
    const QRect symbolRect = m_symbol->geometry();

    const double progress = symbolProgress();
    if (progress > 0) {
        painter.save();
        painter.setOpacity(progress);
        const double scale = kDropPromptSymbolStartScale + (1 - kDropPromptSymbolStartScale) * progress;
        // The origin moves to the symbol's centre before scaling, so it grows about its middle;
        // the page and arrow coordinates below are relative to that point. At progress 0.5 the
        // scale is 0.9.
        painter.translate(QRectF(symbolRect).center());
        painter.scale(scale, scale);
        // A filled page with a folded corner, the arrow cut out of it in the window's colour.
        const double s = kDropPromptSymbolSize;
        const double w = s * 0.72, h = s * 0.9, fold = s * 0.22;
        const QRectF page(-w / 2, -h / 2, w, h);
        QPainterPath sheet;
        sheet.moveTo(page.topLeft());
        sheet.lineTo(page.right() - fold, page.top());
        sheet.lineTo(page.right(), page.top() + fold);
        sheet.lineTo(page.bottomRight());
        sheet.lineTo(page.bottomLeft());
        sheet.closeSubpath();
        painter.fillPath(sheet, accent);
        QPainterPath corner;
        corner.moveTo(page.right() - fold, page.top());
        corner.lineTo(page.right() - fold, page.top() + fold);
        corner.lineTo(page.right(), page.top() + fold);
        corner.closeSubpath();
        painter.fillPath(corner, accent.darker(130));
        QPen arrowPen(palette().color(QPalette::Window), s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(arrowPen);
        const double shaftTop = -h * 0.18, tip = h * 0.3, wing = w * 0.22;
        painter.drawLine(QPointF(0, shaftTop), QPointF(0, tip));
        painter.drawPolyline(QPolygonF{QPointF(-wing, tip - wing), QPointF(0, tip), QPointF(wing, tip - wing)});
        // Also undoes the opacity, so the headline below is drawn in full at any progress.
        painter.restore();
    }

    painter.setFont(headline);
    painter.setPen(accent);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: a symbol from 60 to 107
    // puts the text at 120.
    const QRect textRect(0, symbolRect.bottom() + 1 + kDropPromptSpacing, width(), metrics.height());
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, promptText);
}

} // namespace glimmerdeck::ui
