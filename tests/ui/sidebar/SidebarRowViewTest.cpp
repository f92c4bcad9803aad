// The sidebar's navigation and folder rows: where the symbol, title, spinner and count go, how a long
// title is shortened (with the full title as tooltip), how they are read by assistive technology,
// which clicks and keys activate them, the selection colours, and that an unchanged content does not
// repaint.
#include "ui/sidebar/SidebarFolderRowView.h"
#include "ui/sidebar/SidebarRowView.h"

#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/LabelColors.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

// Counts the paint events a widget receives.
class SidebarRowViewPaintCounter final : public QObject {
public:
    // Qt drops a filter object from the widget when that object is destroyed, so the counter may
    // go before the widget it watches.
    explicit SidebarRowViewPaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false hands the event on, so the widget still paints. Returning true would
        // swallow the paint that is being counted.
        return false;
    }
};

// Used where a test expects nothing to happen and so has no condition to wait for. processEvents()
// returns once nothing is pending. Repeating it lets work that was posted by one turn, such as a
// repaint after a layout request, run in a later one.
void sidebarRowViewTurns() {
    for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Item positions are measured from markRect() with this padding, not from the widget's own edge,
// because the mark is itself inset in the row.
constexpr double sidebarRowViewPadding = sidebarRowStyle::horizontalPadding;

TEST(SidebarRowViewTest, CountsShowTheirDigitsAndNameTheRowWithTheTitle) {
    // No count and a count of 0 are different cases: the first leaves the name as the bare title,
    // the second adds ", 0". Digits are read ungrouped, so 1234567 has no separators.
    const struct {
        std::optional<qint64> count;
        const char* name;
    } cases[] = {
        {std::nullopt, "All Screenshots"},
        {0, "All Screenshots, 0"},
        {7, "All Screenshots, 7"},
        {1234567, "All Screenshots, 1234567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SidebarRowView row;
        row.setContent({.icon = QStringLiteral("photo.stack"), .title = QStringLiteral("All Screenshots"), .count = c.count});
        row.resize(260, row.sizeHint().height());
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&row);
        ASSERT_NE(access, nullptr);
        EXPECT_EQ(access->role(), QAccessible::Button);
        EXPECT_EQ(access->text(QAccessible::Name), QString::fromUtf8(c.name));
        // One element: the spinner and the symbol are not read.
        EXPECT_EQ(access->childCount(), 0);
        const sidebarRowStyle::Layout items = row.itemLayout();
        // An absent count shows as an empty rectangle in the layout, while 0 still gets room for
        // its one digit.
        EXPECT_EQ(items.count.isEmpty(), !c.count.has_value());
        if (c.count) {
            // The count sits at the trailing edge, inside the mark's padding.
            EXPECT_DOUBLE_EQ(items.count.right(), row.markRect().right() - sidebarRowViewPadding);
            // The width is that of the plain digits in the count's own font, with one pixel left
            // for rounding. Grouping separators in 1234567 would make it wider than that.
            EXPECT_NEAR(items.count.width(),
                        QFontMetricsF(sidebarRowStyle::countFont(row.font()))
                            .horizontalAdvance(QString::number(*c.count)),
                        1.0);
        }
    }
}

TEST(SidebarRowViewTest, TheSpinnerStandsBeforeTheCountAndARowWithoutIconStartsWithItsTitle) {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    // Declared before the row, so it is destroyed after it and outlives the spinner that
    // subscribes to it.
    ScreenshotPlaceholderPulse pulse(clock);
    SidebarRowView row;
    row.setPulse(&pulse);
    row.setContent({.title = QStringLiteral("Screenshots"), .count = 3, .isLoading = true});
    row.resize(260, row.sizeHint().height());
    row.show();
    EXPECT_TRUE(row.isSpinnerShown());
    const sidebarRowStyle::Layout items = row.itemLayout();
    EXPECT_TRUE(items.symbol.isEmpty());
    // With no icon the symbol's rectangle is empty and its gap goes too, so the title starts right
    // at the padding. The second half of the test adds symbolSide and spacing to the same edge.
    EXPECT_DOUBLE_EQ(items.title.left(), row.markRect().left() + sidebarRowViewPadding);
    // Read from the trailing edge the order is count, one spacing, spinner, and then the title,
    // which must end before the spinner begins.
    EXPECT_DOUBLE_EQ(items.spinner.right() + sidebarRowStyle::spacing, items.count.left());
    EXPECT_GT(items.spinner.left(), items.title.right());
    // The spinner's frames come from the pulse while it shows.
    EXPECT_EQ(pulse.subscriberCount(), 1);
    // findChild() without a name gives the first widget it finds below the row, so this check
    // relies on no other child widget coming before the spinner.
    const QWidget* spinner = row.findChild<QWidget*>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->geometry().topLeft(), items.spinner.topLeft().toPoint());

    // isLoading is left out and falls back to its default, which has to hide the spinner and end
    // its subscription: the pulse goes from one subscriber to none.
    row.setContent({.icon = QStringLiteral("photo.stack"), .title = QStringLiteral("Screenshots"), .count = 3});
    EXPECT_FALSE(row.isSpinnerShown());
    EXPECT_EQ(pulse.subscriberCount(), 0);
    EXPECT_DOUBLE_EQ(row.itemLayout().title.left(),
                     row.markRect().left() + sidebarRowViewPadding + sidebarRowStyle::symbolSide + sidebarRowStyle::spacing);
}

TEST(SidebarRowViewTest, ALongTitleLosesItsEndAndAFolderNameItsMiddleWithTheFullTextAsTooltip) {
    const QString longName = QStringLiteral("Quarterly planning screenshots from the design review of last spring");
    SidebarRowView row;
    row.setContent({.icon = QStringLiteral("folder"), .title = longName, .count = 12});
    SidebarFolderRowView folder;
    folder.setContent({.folderName = longName, .count = 12});
    // The casts give both pointers one type, which the braced list needs. The rows are different
    // classes, so the element type could not be deduced without them.
    for (QWidget* widget : {static_cast<QWidget*>(&row), static_cast<QWidget*>(&folder)}) {
        widget->resize(240, widget->sizeHint().height());
        widget->show();
        EXPECT_EQ(widget->toolTip(), longName);
    }
    const QString rowShown = row.shownTitle();
    EXPECT_TRUE(rowShown.startsWith(QStringLiteral("Quarterly"))) << rowShown.toStdString();
    // The shortened title ends in the single ellipsis character U+2026, not in three full stops.
    EXPECT_TRUE(rowShown.endsWith(QChar(0x2026))) << rowShown.toStdString();
    const QString folderShown = folder.shownTitle();
    EXPECT_TRUE(folderShown.startsWith(QStringLiteral("Quarterly"))) << folderShown.toStdString();
    // Shortening in the middle keeps both ends, so "Quarterly" and "spring" survive around the
    // ellipsis. The plain row above loses "spring".
    EXPECT_TRUE(folderShown.endsWith(QStringLiteral("spring"))) << folderShown.toStdString();
    EXPECT_TRUE(folderShown.contains(QChar(0x2026)));
    // A long title must not raise the row's minimum width, or a layout could not make the row
    // narrow enough for the title to be shortened.
    EXPECT_LE(row.minimumSizeHint().width(), 240);

    // Wide enough, the whole title shows and there is no tooltip.
    for (SidebarRowButton* widget : {static_cast<SidebarRowButton*>(&row), static_cast<SidebarRowButton*>(&folder)}) {
        // The same widgets grow from 240 to the width they ask for, so both the shown title and
        // the tooltip set at the narrow width have to be worked out again.
        widget->resize(widget->sizeHint().width(), widget->sizeHint().height());
        EXPECT_EQ(widget->shownTitle(), longName);
        EXPECT_TRUE(widget->toolTip().isEmpty());
    }
}

TEST(SidebarRowViewTest, ClicksKeysAndThePressActionActivateTheRowUnlessItIsDisabled) {
    SidebarRowView row;
    row.setContent({.icon = QStringLiteral("folder.badge.plus"), .title = QStringLiteral("Add Folder…")});
    row.resize(260, row.sizeHint().height());
    row.show();
    // The spy is never cleared, so the sizes below add up: one mouse click, three keys to make 4,
    // then the press action to make 5.
    QSignalSpy clicks(&row, &QAbstractButton::clicked);
    // The mark's padding takes clicks as well: just inside its corner.
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, row.markRect().topLeft().toPoint() + QPoint(2, 2));
    EXPECT_EQ(clicks.size(), 1);
    // Outside the mark, in the row's inset, nothing happens.
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, QPoint(2, row.height() / 2));
    EXPECT_EQ(clicks.size(), 1);
    // keyClick() sends a press and a release, and each key has to count as one activation, not
    // two.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(&row, key);
    }
    EXPECT_EQ(clicks.size(), 4);
    // The interface belongs to Qt's accessibility cache, so it is not deleted here. The same
    // pointer is used again once the row is disabled.
    QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(&row)->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.size(), 5);
    // Tab focus alone means the keyboard can reach the row, while a mouse click does not take the
    // focus from where it was.
    EXPECT_EQ(row.focusPolicy(), Qt::TabFocus);

    // All three ways in, mouse, key and press action, are tried again, and the total has to stay
    // at 5.
    row.setEnabled(false);
    QTest::mouseClick(&row, Qt::LeftButton, Qt::NoModifier, row.markRect().center().toPoint());
    QTest::keyClick(&row, Qt::Key_Space);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicks.size(), 5);
}

TEST(SidebarRowViewTest, AFolderRowTakesClicksInsideItsPaddingAndIsReadAsOpenFolder) {
    SidebarFolderRowView folder;
    folder.setContent({.folderName = QStringLiteral("Receipts"), .count = 0});
    folder.resize(260, folder.sizeHint().height());
    folder.show();
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&folder);
    EXPECT_EQ(access->role(), QAccessible::Button);
    // Unlike a navigation row, the name says what a click does and leaves the count out, even
    // though the count is shown.
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Open folder Receipts"));
    EXPECT_FALSE(folder.itemLayout().count.isEmpty()); // a count of 0 is shown

    QSignalSpy clicks(&folder, &QAbstractButton::clicked);
    const QRectF mark = folder.markRect();
    // The same point, two pixels inside the mark's corner, activates a navigation row. Here it
    // falls in the padding, which takes no clicks.
    QTest::mouseClick(&folder, Qt::LeftButton, Qt::NoModifier, mark.topLeft().toPoint() + QPoint(2, 2));
    EXPECT_EQ(clicks.size(), 0);
    // Two pixels inside the padding at the trailing end, so the area over the count still belongs
    // to the clickable part.
    QTest::mouseClick(&folder, Qt::LeftButton, Qt::NoModifier,
                      QPoint(int(mark.right() - sidebarRowViewPadding - 2), int(mark.center().y())));
    EXPECT_EQ(clicks.size(), 1);
    QTest::keyClick(&folder, Qt::Key_Return);
    EXPECT_EQ(clicks.size(), 2);
}

TEST(SidebarRowViewTest, AnEqualContentLeavesTheRowUnpaintedAndAChangeRepaintsIt) {
    SidebarRowView row;
    const SidebarRowView::Content content{.icon = QStringLiteral("photo.stack"), .title = QStringLiteral("All Screenshots"),
                                          .count = 4};
    row.setContent(content);
    row.resize(260, row.sizeHint().height());
    SidebarRowViewPaintCounter counter(&row);
    row.show();
    // The first paint has to be seen and the remaining events run before the counter is reset. A
    // late paint from show() would otherwise be counted against the equal content below.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return counter.paints > 0; }));
    sidebarRowViewTurns();
    counter.paints = 0;
    row.setContent(content);
    sidebarRowViewTurns();
    EXPECT_EQ(counter.paints, 0);
    SidebarRowView::Content more = content;
    more.count = 5;
    row.setContent(more);
    EXPECT_TRUE(glimmerdeck::test::waitUntil([&] { return counter.paints > 0; }));
    EXPECT_EQ(row.accessibleName(), QStringLiteral("All Screenshots, 5"));
}

// The darkest (light palette) or lightest (dark palette) pixel in `area`, which is the text's ink.
QColor sidebarRowViewInk(const QImage& image, const QRect& area, bool dark) {
    // The area must lie inside the image, since its corner pixel is the starting value. Smoothed
    // glyph edges are blends of ink and background, so the extreme pixel comes closest to the full
    // ink.
    QColor ink = image.pixelColor(area.topLeft());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double l = detailGrabs::luminance(c);
            if (dark ? l > detailGrabs::luminance(ink) : l < detailGrabs::luminance(ink)) ink = c;
        }
    }
    return ink;
}

TEST(SidebarRowViewTest, ASelectedRowIsDrawnInTheAccentOnATintedMarkInBothPalettes) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(detailGrabs::paletteName(dark).toStdString());
        const QPalette palette = detailGrabs::palette(dark);
        SidebarRowView row;
        row.setPalette(palette);
        row.setBackgroundRole(QPalette::Window);
        // The row is grabbed on its own, without a parent behind it. Filling it with the window
        // colour gives a known background for the blend and for the unselected mark.
        row.setAutoFillBackground(true);
        row.setContent({.title = QStringLiteral("All Screenshots"), .count = 42, .isSelected = true});
        row.resize(260, row.sizeHint().height());
        const QImage selected = row.grab().toImage();
        const sidebarRowStyle::Layout items = row.itemLayout();
        const QColor window = palette.color(QPalette::Window);
        const QColor accent = labelColors::accent(palette);

        // The mark's fill: the accent at 14 % over the window.
        const QPoint inMark = (row.markRect().topLeft() + QPointF(sidebarRowViewPadding / 2, row.markRect().height() / 2)).toPoint();
        // The point is halfway into the leading padding at mid height, where no text is drawn, so
        // it shows the fill alone.
        const QColor fill = selected.pixelColor(inMark);
        // Worked out for one channel: a window at 1.0 and an accent at 0.0 give 1.0 - 0.14 = 0.86.
        // The tolerance of 0.02 is about five steps of 255.
        EXPECT_NEAR(fill.redF(), window.redF() + (accent.redF() - window.redF()) * 0.14, 0.02);
        EXPECT_NEAR(fill.blueF(), window.blueF() + (accent.blueF() - window.blueF()) * 0.14, 0.02);
        // Title and count ink lean to the accent's blue.
        for (const QRectF& area : {items.title, items.count}) {
            const QColor ink = sidebarRowViewInk(selected, area.toAlignedRect(), dark);
            EXPECT_GT(ink.blueF() - ink.redF(), 0.25) << ink.name().toStdString();
        }

        // Title and count stay the same and only the selection goes, so the item rectangles taken
        // from the selected row are used again for this image.
        row.setContent({.title = QStringLiteral("All Screenshots"), .count = 42});
        const QImage plain = row.grab().toImage();
        EXPECT_EQ(plain.pixelColor(inMark), window);
        const QColor title = sidebarRowViewInk(plain, items.title.toAlignedRect(), dark);
        // Unselected ink is close to neutral, with blue and red nearly equal, whereas the accent
        // ink above needs a gap of more than 0.25.
        EXPECT_LT(std::abs(title.blueF() - title.redF()), 0.1) << title.name().toStdString();
        // Legible: the ink stands well apart from the window.
        EXPECT_GT(std::abs(detailGrabs::luminance(title) - detailGrabs::luminance(window)), 0.5);
    }
}

} // namespace
} // namespace glimmerdeck::ui
