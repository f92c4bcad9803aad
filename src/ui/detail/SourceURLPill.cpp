/*
 * Lays out, paints and opens one address as a button. setURL stores the address and derives the
 * shown text; whether it is a web address then decides the focus, role, hover, arrow and clickable
 * area. sizeHint measures the whole text, while geometry starts from the width the widget was
 * given, and painting and hit testing both use that result. A press by mouse, keyboard or
 * assistive technology arrives through clicked at open, which checks the address once more.
 */
#include "ui/detail/SourceURLPill.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace glimmerdeck::ui {

namespace {

// A link to assistive technology while the pill opens its address, plain text otherwise; its one
// action is the click.
class SourceURLPillAccessible final : public QAccessibleWidget {
public:
    explicit SourceURLPillAccessible(SourceURLPill* pill) : QAccessibleWidget(pill, QAccessible::Link) {}

    // Worked out at each query, so the role follows setURL although the interface was built
    // earlier; the Link given to the constructor is not what callers see.
    QAccessible::Role role() const override { return pill()->isLink() ? QAccessible::Link : QAccessible::StaticText; }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (pill()->isLink()) names.prepend(pressAction());
        return names;
    }

    // click() emits clicked, so this takes the same way to open as the mouse does. Other actions,
    // such as setting the focus, stay with the base class.
    void doAction(const QString& actionName) override {
        if (actionName == pressAction() && pill()->isLink()) {
            pill()->click();
            return;
        }
        QAccessibleWidget::doAction(actionName);
    }

private:
    // The cast holds because the constructor accepts nothing but a SourceURLPill.
    SourceURLPill* pill() const { return static_cast<SourceURLPill*>(widget()); }
};

// Qt offers a factory objects of other classes too; null passes them on to the next factory.
QAccessibleInterface* sourceURLPillAccessibleFactory(const QString&, QObject* object) {
    if (auto* pill = qobject_cast<SourceURLPill*>(object)) return new SourceURLPillAccessible(pill);
    return nullptr;
}

QColor sourceURLPillAccent(const QPalette& palette, double opacity) {
    QColor color = labelColors::accent(palette);
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

} // namespace

SourceURLPill::SourceURLPill(QWidget* parent) : QAbstractButton(parent) {
    // A function-local static, so the factory is installed once for the process, with the first
    // pill.
    static const bool accessibleFactoryInstalled = [] {
        QAccessible::installFactory(&sourceURLPillAccessibleFactory);
        return true;
    }();
    Q_UNUSED(accessibleFactoryInstalled);
    // Maximum makes the size hint an upper limit: a layout may narrow the pill, which shortens the
    // text, but does not stretch it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &SourceURLPill::open);
    connect(&m_hover, &HoverTransition::progressChanged, this, qOverload<>(&QWidget::update));
    updateAccessibility();
}

SourceURLPill::~SourceURLPill() = default;

// The address and its text are stored first because the calls below read both. A pill that becomes
// a link under a resting pointer gets no enter event, hence the underMouse check.
void SourceURLPill::setURL(const QUrl& url) {
    if (url == m_url) return;
    m_url = url;
    m_shownText = shownText(url);
    // A plain-text address does not react to the pointer.
    if (!isLink()) m_hover.setHovered(false);
    else if (underMouse()) m_hover.setHovered(true);
    updateAccessibility();
    updateGeometry();
    update();
}

void SourceURLPill::setOpener(Opener opener) { m_opener = std::move(opener); }

void SourceURLPill::setPulse(ScreenshotPlaceholderPulse* pulse) { m_hover.setPulse(pulse); }

// The host alone leaves out the scheme, port and user name. A path "/a/b/" is added and then loses
// its last slash, so the text ends in "/a/b".
QString SourceURLPill::shownText(const QUrl& url) {
    const QString host = url.host();
    if (host.isEmpty()) return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    QString text = host;
    if (const QString path = url.path(); !path.isEmpty() && path != QLatin1String("/")) text += path;
    if (text.endsWith(u'/')) text.chop(1);
    return text;
}

// QUrl keeps schemes in lower case, so plain comparison is enough.
bool SourceURLPill::isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void SourceURLPill::updateAccessibility() {
    setFocusPolicy(isLink() ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(isLink() ? tr("Open source URL: %1").arg(m_shownText) : m_shownText);
    setText(m_shownText);
}

// clicked can also come from a click() call, which does not go through hitButton, so the address
// is checked here too.
void SourceURLPill::open() {
    if (!isLink()) return;
    if (m_opener) {
        m_opener(m_url);
    } else {
        QDesktopServices::openUrl(m_url);
    }
}

QFont SourceURLPill::textFont() const { return scaledFont(font(), 15, QFont::Medium); }

// Symbols stand a little taller than the capitals of their font size, as the system's symbol fonts do.
double SourceURLPill::globeSide() const { return QFontInfo(scaledFont(font(), 11, QFont::Medium)).pixelSize() * 1.25; }

double SourceURLPill::arrowSide() const { return QFontMetricsF(scaledFont(font(), 9, QFont::Medium)).capHeight() * 1.3; }

// Zero without an arrow, so the width sums can add it for links and plain text alike.
double SourceURLPill::arrowRoom() const { return isLink() ? spacing + arrowSide() : 0; }

// Uses the widget's width, not geometry(), which itself depends on this value. At 200 wide without
// an arrow the text may take 200 - 4 - 22 - 6 - 12 = 156; under 44 it gets 0.
double SourceURLPill::textRoom() const {
    return std::max(0.0, double(width()) - leadingPadding - badgeSide - spacing - arrowRoom() - trailingPadding);
}

SourceURLPill::Geometry SourceURLPill::geometry() const {
    const QFontMetricsF metrics(textFont());
    // The badge sets the least row height: a text 18 high gives a row of 22 and a capsule of 30,
    // one of 24.3 gives 25 and 33.
    const double rowHeight = std::max(badgeSide, std::ceil(metrics.height()));
    const double height = rowHeight + 2 * verticalPadding;
    // The capsule hugs its content: a shortened text leaves no gap before the arrow.
    const double textWidth = std::min(std::ceil(metrics.horizontalAdvance(paintedText())), textRoom());
    Geometry g;
    const double capsuleWidth = leadingPadding + badgeSide + spacing + textWidth + arrowRoom() + trailingPadding;
    // Starts at the left edge, is centred vertically, and is cut to the widget's width when the
    // fixed parts alone need more.
    g.capsule = QRectF(0, (this->height() - height) / 2, std::min(capsuleWidth, double(width())), height);
    const double middle = g.capsule.center().y();
    g.badge = QRectF(leadingPadding, middle - badgeSide / 2, badgeSide, badgeSide);
    g.text = QRectF(g.badge.right() + spacing, middle - rowHeight / 2, textWidth, rowHeight);
    // Without a link the arrow stays an empty rectangle.
    if (isLink()) g.arrow = QRectF(g.text.right() + spacing, middle - arrowSide() / 2, arrowSide(), arrowSide());
    return g;
}

QString SourceURLPill::paintedText() const {
    return QFontMetricsF(textFont()).elidedText(m_shownText, Qt::ElideMiddle, textRoom());
}

// Must add up the same parts as geometry and textRoom, or the text would be shortened at its
// preferred size. A text 100.2 wide counts as 101, giving 145 without an arrow, and textRoom then
// returns 101 again.
QSize SourceURLPill::sizeHint() const {
    const QFontMetricsF metrics(textFont());
    const double width = leadingPadding + badgeSide + spacing + std::ceil(metrics.horizontalAdvance(m_shownText)) +
                         arrowRoom() + trailingPadding;
    const double height = std::max(badgeSide, std::ceil(metrics.height())) + 2 * verticalPadding;
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize SourceURLPill::minimumSizeHint() const {
    // Room for the badge, an ellipsis and a few characters on each side of it.
    const QFontMetricsF metrics(textFont());
    // A text shorter than the sample needs only its own width, which keeps this minimum from
    // exceeding the hint.
    const double text = std::min(metrics.horizontalAdvance(m_shownText), metrics.horizontalAdvance(QStringLiteral("www…com")));
    return QSize(int(std::ceil(leadingPadding + badgeSide + spacing + text + arrowRoom() + trailingPadding)),
                 sizeHint().height());
}

// Space beside the capsule in a wider widget does not press the button. The test is on the
// bounding rectangle, so the corners outside the rounded ends count as inside.
bool SourceURLPill::hitButton(const QPoint& position) const { return isLink() && geometry().capsule.contains(position); }

void SourceURLPill::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (isLink()) m_hover.setHovered(true);
}

void SourceURLPill::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    // Not tied to isLink, so leaving ends the hover whatever the address is by then.
    m_hover.setHovered(false);
}

void SourceURLPill::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Text, globe and arrow sizes all derive from the widget's font, so the size hint changes with
    // it.
    if (event->type() == QEvent::FontChange) updateGeometry();
}

void SourceURLPill::paintEvent(QPaintEvent*) {
    const Geometry g = geometry();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Half the height as radius turns both ends into half circles.
    const double radius = g.capsule.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(g.capsule, radius, radius);
    painter.fillPath(capsule, sourceURLPillAccent(palette(), fillOpacity()));
    if (hasFocus()) {
        painter.setPen(QPen(sourceURLPillAccent(palette(), 0.8), 1.5));
        painter.drawPath(capsule);
        // Without this reset the badge's ellipse would be outlined with the focus pen.
        painter.setPen(Qt::NoPen);
    }

    painter.setBrush(sourceURLPillAccent(palette(), 0.3));
    painter.drawEllipse(g.badge);
    const double globe = globeSide();
    paintSystemSymbol(painter, QRectF(g.badge.center() - QPointF(globe / 2, globe / 2), QSizeF(globe, globe)),
                      SystemSymbol::globe, labelColors::accent(palette()));

    painter.setFont(textFont());
    painter.setPen(labelColors::accent(palette()));
    // The same shortened string that geometry measured, so it fits g.text.
    painter.drawText(g.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, paintedText());

    if (isLink()) paintSystemSymbol(painter, g.arrow, SystemSymbol::arrowUpRight, sourceURLPillAccent(palette(), 0.4));
}

} // namespace glimmerdeck::ui
