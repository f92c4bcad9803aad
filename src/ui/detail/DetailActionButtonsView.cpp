/*
 * Lays out the detail sheet's action bar, paints its buttons, badge and dividers by hand, and
 * turns clicks into calls to the owner's callbacks. The constructor shows or hides what depends on
 * the callbacks alone. What depends on state goes through refresh(): the setters for hidden state,
 * image, tab and similar count store a changed value and call it, and it ends in applyLook(),
 * which renders fonts and icons. A press on an inspector toggle also changes the stored tab here
 * and then signals it, whereas the setter stays silent.
 */
#include "ui/detail/DetailActionButtonsView.h"

#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScaledFont.h"
#include "ui/widgets/SystemSymbol.h"

#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

namespace glimmerdeck::ui {
namespace {

constexpr double kDetailActionCornerRadius = 6;
constexpr int kDetailActionTextInset = 8;
constexpr int kDetailActionTextSpacing = 5;

// The palette has no orange; one legible as text on the window, picked by how light it is.
QColor detailActionOrange(const QPalette& palette) {
    // A window lightness of 0.2 counts as dark and gets the bright orange; 0.95, or exactly 0.5,
    // gets the deeper one.
    return palette.color(QPalette::Window).lightnessF() < 0.5 ? QColor(255, 159, 10) : QColor(201, 96, 0);
}

// Multiplies the alpha instead of replacing it, so a colour that is already translucent stays so
// in proportion: alpha 0.5 faded by 0.14 gives 0.07.
QColor detailActionFaded(QColor color, float alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

// A plain button of the bar: its symbol (the icon) alone in a square, or with its text inset on both
// sides; a tinted rounded square behind it while checked, a faint one under the pointer.
class DetailActionBarButton final : public QToolButton {
public:
    explicit DetailActionBarButton(QWidget* parent) : QToolButton(parent) {
        // Makes Qt deliver the hover events that event() below waits for.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIconSize(QSize(DetailActionButtonsView::symbolSide, DetailActionButtonsView::symbolSide));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // With 16 px icons and text 60 px wide, the text form is 8 + 16 + 5 + 60 + 8 = 97 wide and 28
    // high. paintEvent() places icon and text by the same constants, so the two have to change
    // together.
    QSize sizeHint() const override {
        const int side = DetailActionButtonsView::buttonSide;
        if (toolButtonStyle() == Qt::ToolButtonIconOnly) return {side, side};
        const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
        return {kDetailActionTextInset + iconSize().width() + kDetailActionTextSpacing + textWidth + kDetailActionTextInset,
                side};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override {
        // The fill depends on underMouse(), so entering and leaving each need a repaint.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
        return QToolButton::event(event);
    }

    // Paints the whole button without calling the base class, so the style adds no frame and no
    // menu arrow. Any state that should be visible has to be drawn here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = Qt::transparent;
        // Checked comes first: a selected toggle keeps its accent tint whether hovered or pressed.
        // A disabled, unchecked button gets no fill at all.
        if (isChecked()) {
            fill = detailActionFaded(labelColors::accent(palette()), 0.14F);
        } else if (isEnabled() && (isDown() || underMouse())) {
            // Pressing doubles the strength of the hover tint, from 0.07 to 0.14.
            fill = detailActionFaded(labelColors::primary(palette()), isDown() ? 0.14F : 0.07F);
        }
        if (fill.alpha() > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(frame, kDetailActionCornerRadius, kDetailActionCornerRadius);
        }
        if (hasFocus()) {
            painter.setPen(QPen(labelColors::accent(palette()), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The 1.5 px pen is centred on its path, so moving the path in by half of that, 0.75,
            // keeps the ring's outer edge on the edge of the fill.
            painter.drawRoundedRect(frame.adjusted(0.75, 0.75, -0.75, -0.75), kDetailActionCornerRadius,
                                    kDetailActionCornerRadius);
        }
        const QSize symbol = iconSize();
        const int top = (height() - symbol.height()) / 2;
        const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
        if (toolButtonStyle() == Qt::ToolButtonIconOnly) {
            icon().paint(&painter, QRect(QPoint((width() - symbol.width()) / 2, top), symbol), Qt::AlignCenter, mode);
            return;
        }
        icon().paint(&painter, QRect(QPoint(kDetailActionTextInset, top), symbol), Qt::AlignCenter, mode);
        // 8 + 16 + 5 = 29; in the 97 px example of sizeHint() that leaves 68 px, the 60 of the
        // text and the 8 of the right inset.
        const int textLeft = kDetailActionTextInset + symbol.width() + kDetailActionTextSpacing;
        painter.setPen(isEnabled() ? labelColors::secondary(palette()) : labelColors::tertiary(palette()));
        painter.setFont(font());
        painter.drawText(QRect(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The "Hidden" badge: the struck-through eye and the word in orange on an orange tint; no action.
class DetailActionHiddenBadge final : public QWidget {
public:
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 4;
    static constexpr int spacing = 4;

    explicit DetailActionHiddenBadge(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text());
    }

    // The badge declares no Q_OBJECT, so the word is looked up in the translation context of the
    // bar's class.
    static QString text() { return DetailActionButtonsView::tr("Hidden"); }
    // A line of the caption font: the outlined eye reads no smaller.
    int symbolSide() const { return QFontMetrics(font()).height(); }

    // With a font 13 px high and the word 40 px wide: 8 + 13 + 4 + 40 + 8 = 73 wide and 4 + 13 + 4
    // = 21 high. The badge therefore resizes with the font that applyLook() gives it.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        const int symbol = symbolSide();
        return {horizontalPadding + symbol + spacing + metrics.horizontalAdvance(text()) + horizontalPadding,
                verticalPadding + std::max(symbol, metrics.height()) + verticalPadding};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor orange = detailActionOrange(palette());
        painter.setPen(Qt::NoPen);
        painter.setBrush(detailActionFaded(orange, 0.15F));
        painter.drawRoundedRect(QRectF(rect()), kDetailActionCornerRadius, kDetailActionCornerRadius);
        const int symbol = symbolSide();
        paintSystemSymbol(painter, QRectF(horizontalPadding, (height() - symbol) / 2.0, symbol, symbol),
                          SystemSymbol::eyeSlash, orange);
        painter.setPen(orange);
        const int textLeft = horizontalPadding + symbol + spacing;
        // The painter starts out with the widget's own font, the one sizeHint() measured, so the
        // word fits the space reserved for it.
        painter.drawText(QRect(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// A vertical hairline in the separator tone, inset on both sides.
class DetailActionDivider final : public QWidget {
public:
    explicit DetailActionDivider(QWidget* parent) : QWidget(parent) {
        // 6 + 1 + 6 = 13 px wide. The insets are part of the widget because the row's spacing
        // alone is too tight around a line.
        setFixedSize(2 * DetailActionButtonsView::dividerInset + 1, DetailActionButtonsView::dividerHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(DetailActionButtonsView::dividerInset, 0, 1, height()),
                         detailActionFaded(labelColors::primary(palette()), 0.18F));
    }
};

} // namespace

// The callbacks are fixed from here on, so whether an action is offered at all is settled once,
// near the end. All child widgets must exist before refresh() runs, since it touches them without
// null checks.
DetailActionButtonsView::DetailActionButtonsView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), m_dependencies(std::move(dependencies)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* bar = new QHBoxLayout(this);
    bar->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    bar->setSpacing(0);
    m_hiddenBadge = new DetailActionHiddenBadge(this);
    bar->addWidget(m_hiddenBadge, 0, Qt::AlignVCenter);
    // The stretch holds the buttons at the trailing edge even while the badge is hidden.
    bar->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setSpacing(buttonSpacing);
    bar->addLayout(row);

    m_copyText = makeButton(tr("Copy Text"));
    m_copyText->setText(tr("Copy Text"));
    // This style is what makes sizeHint() and paintEvent() take their text branch.
    m_copyText->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_share = makeButton(tr("Share"));
    m_moreActions = makeButton(tr("More Actions"));
    m_menu = new QMenu(this);
    // A popup takes no palette from its parent unless asked: a dark sheet gets a dark menu.
    m_menu->setAttribute(Qt::WA_WindowPropagation);
    // Starts without text; refresh() words it according to the hidden state. The two inspector
    // toggles below get their names there too.
    m_toggleHiddenItem = m_menu->addAction(QString());
    m_deleteSeparator = m_menu->addSeparator();
    m_deleteItem = m_menu->addAction(tr("Delete…"));
    m_moreActions->setMenu(m_menu);
    // A press opens the menu at once, so this button needs no clicked handler.
    m_moreActions->setPopupMode(QToolButton::InstantPopup);
    m_inspectorDivider = makeDivider();
    m_infoToggle = makeButton(QString());
    m_similarToggle = makeButton(QString());
    m_infoToggle->setCheckable(true);
    m_similarToggle->setCheckable(true);
    QWidget* closeDivider = makeDivider();
    m_close = makeButton(tr("Close"));
    for (QWidget* widget : std::initializer_list<QWidget*>{m_copyText, m_share, m_moreActions, m_inspectorDivider,
                                                           m_infoToggle, m_similarToggle, closeDivider, m_close})
        row->addWidget(widget, 0, Qt::AlignVCenter);

    connect(m_copyText, &QToolButton::clicked, this, [this] {
        if (m_dependencies.copyText) m_dependencies.copyText();
    });
    connect(m_share, &QToolButton::clicked, this, &DetailActionButtonsView::pressShare);
    connect(m_toggleHiddenItem, &QAction::triggered, this, [this] {
        if (m_dependencies.toggleHidden) m_dependencies.toggleHidden();
    });
    connect(m_deleteItem, &QAction::triggered, this, [this] {
        if (m_dependencies.deleteScreenshot) m_dependencies.deleteScreenshot();
    });
    // Listens to clicked and not toggled: refresh() calls setChecked(), which emits toggled but
    // never clicked, so setting the state from code cannot loop back into pressToggle().
    connect(m_infoToggle, &QToolButton::clicked, this, [this] { pressToggle(DetailInspectorTab::info); });
    connect(m_similarToggle, &QToolButton::clicked, this, [this] { pressToggle(DetailInspectorTab::similar); });
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_dependencies.close) m_dependencies.close();
    });

    m_copyText->setVisible(bool(m_dependencies.copyText));
    m_toggleHiddenItem->setVisible(bool(m_dependencies.toggleHidden));
    m_deleteSeparator->setVisible(bool(m_dependencies.deleteScreenshot));
    m_deleteItem->setVisible(bool(m_dependencies.deleteScreenshot));
    // Shown as soon as one of its two entries is offered, so the button never opens an empty menu.
    m_moreActions->setVisible(m_dependencies.toggleHidden || m_dependencies.deleteScreenshot);
    m_inspectorDivider->setVisible(m_dependencies.inspector);
    m_infoToggle->setVisible(m_dependencies.inspector);
    m_similarToggle->setVisible(m_dependencies.inspector);
    m_close->setVisible(bool(m_dependencies.close));
    refresh();
}

DetailActionButtonsView::~DetailActionButtonsView() = default;

// The name serves as tooltip and accessible name, because an icon-only button shows no text. The
// icon comes later from applyLook(); the bar owns the button as its parent.
QToolButton* DetailActionButtonsView::makeButton(const QString& name) {
    auto* button = new DetailActionBarButton(this);
    button->setToolTip(name);
    button->setAccessibleName(name);
    return button;
}

QWidget* DetailActionButtonsView::makeDivider() { return new DetailActionDivider(this); }

// Needs no refresh(): nothing drawn depends on the screenshot, and shareItem() reads it afresh on
// each call.
void DetailActionButtonsView::setScreenshot(library::ScreenshotSource screenshot) { m_screenshot = std::move(screenshot); }

void DetailActionButtonsView::setHidden(bool hidden) {
    if (m_hidden == hidden) return;
    m_hidden = hidden;
    refresh();
}

void DetailActionButtonsView::setImageAvailable(bool available) {
    if (m_imageAvailable == available) return;
    m_imageAvailable = available;
    refresh();
}

void DetailActionButtonsView::setInspectorTab(std::optional<DetailInspectorTab> tab) {
    // An owner that answers inspectorTabChanged by setting the same tab again stops here.
    if (m_inspectorTab == tab) return;
    m_inspectorTab = tab;
    refresh();
}

void DetailActionButtonsView::setSimilarCount(int count) {
    if (m_similarCount == count) return;
    m_similarCount = count;
    refresh();
}

QString DetailActionButtonsView::similarLabel(int count) {
    return count < 1 ? tr("Similar") : tr("Similar (%1)").arg(count);
}

// Works out the file on each call, so a photo-library original is looked up at that moment. A
// lookup that yields nothing or an empty path means no item, not an empty URL.
std::optional<QUrl> DetailActionButtonsView::shareItem() const {
    if (!m_dependencies.share || !m_imageAvailable || !m_screenshot) return std::nullopt;
    if (const library::CustomAsset* file = m_screenshot->customAsset())
        return QUrl::fromLocalFile(file->url.toLocalFile());
    if (const library::PhotosAsset* photo = m_screenshot->photosAsset(); photo && m_dependencies.photosFile) {
        if (const std::optional<QString> original = m_dependencies.photosFile(*photo); original && !original->isEmpty())
            return QUrl::fromLocalFile(*original);
    }
    return std::nullopt;
}

void DetailActionButtonsView::pressShare() {
    // An item exists only if the share callback is set, so calling it here needs no check of its
    // own.
    if (const std::optional<QUrl> file = shareItem()) m_dependencies.share(*file, m_share);
}

void DetailActionButtonsView::pressToggle(DetailInspectorTab tab) {
    // Always a change: the selected toggle closes the inspector, any other selects its own tab. The
    // click has flipped the button on its own; refresh sets it from the tab.
    const std::optional<DetailInspectorTab> next =
        m_inspectorTab == tab ? std::nullopt : std::optional<DetailInspectorTab>(tab);
    // State and buttons are settled before the signal goes out, so a slot that reads
    // inspectorTab() sees the new tab. From Info, pressing Similar gives Similar; pressing Similar
    // again gives none.
    m_inspectorTab = next;
    refresh();
    Q_EMIT inspectorTabChanged(next);
}

void DetailActionButtonsView::refresh() {
    m_hiddenBadge->setVisible(m_hidden);
    m_share->setVisible(m_dependencies.share && m_imageAvailable);
    m_toggleHiddenItem->setText(m_hidden ? tr("Show in Library") : tr("Hide from Library"));

    const QString info = tr("Info");
    const QString similar = similarLabel(m_similarCount);
    // Both toggles are derived from the one stored tab, so at most one is checked, and with no tab
    // neither is. For a count of 3 the tooltip reads "Show Similar (3)", or "Hide Similar (3)"
    // while selected.
    const auto label = [](QToolButton* toggle, const QString& text, bool selected) {
        toggle->setChecked(selected);
        toggle->setAccessibleName(text);
        toggle->setToolTip(selected ? tr("Hide %1").arg(text) : tr("Show %1").arg(text));
    };
    label(m_infoToggle, info, m_inspectorTab == DetailInspectorTab::info);
    label(m_similarToggle, similar, m_inspectorTab == DetailInspectorTab::similar);
    // Has to follow the setChecked() calls, because the toggles' icon colour is chosen by
    // isChecked().
    applyLook();
}

// The icons are made for one given colour, so a palette change means making them anew. Font sizes
// are derived from the bar's own font and not from the children's, so repeated calls do not scale
// them further.
void DetailActionButtonsView::applyLook() {
    const QPalette& colours = palette();
    const QColor secondary = labelColors::secondary(colours);
    const QColor accent = labelColors::accent(colours);
    const QFont rowFont = scaledFont(font(), 13, QFont::Medium);
    m_hiddenBadge->setFont(scaledFont(font(), 10));
    m_copyText->setFont(rowFont);
    m_copyText->setIcon(systemSymbolIcon(SystemSymbol::docOnDoc, secondary, symbolSide));
    m_share->setIcon(systemSymbolIcon(SystemSymbol::squareAndArrowUp, secondary, symbolSide));
    m_moreActions->setIcon(systemSymbolIcon(SystemSymbol::ellipsisCircle, secondary, symbolSide));
    m_close->setIcon(systemSymbolIcon(SystemSymbol::xmark, secondary, symbolSide));
    m_infoToggle->setIcon(
        systemSymbolIcon(SystemSymbol::infoCircle, m_infoToggle->isChecked() ? accent : secondary, symbolSide));
    m_similarToggle->setIcon(systemSymbolIcon(SystemSymbol::sparkleMagnifyingGlass,
                                              m_similarToggle->isChecked() ? accent : secondary, symbolSide));

    // The menu takes this palette, but only after this change has reached the bar.
    const QPalette& menuColours = colours;
    // Menu icons take the size the menu's style prescribes, not the bar's symbolSide.
    const int menuSymbol = m_menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_menu);
    // The symbol shows what the click will do, like the text set in refresh(): an open eye while
    // the screenshot is hidden, a struck-through one while it is shown.
    m_toggleHiddenItem->setIcon(systemSymbolIcon(m_hidden ? SystemSymbol::eye : SystemSymbol::eyeSlash,
                                                 labelColors::primary(menuColours), menuSymbol));
    m_deleteItem->setIcon(systemSymbolIcon(SystemSymbol::trash, labelColors::destructive(menuColours), menuSymbol));
}

void DetailActionButtonsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Fonts and icons are set on the children alone, so applyLook() does not trigger this handler
    // again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) applyLook();
}

} // namespace glimmerdeck::ui
