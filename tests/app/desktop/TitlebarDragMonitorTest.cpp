/*
 * Checks which mouse presses in a main window start moving it and what becomes of such a press.
 * The fixture shows a real window, and decide builds an event for a window point and asks the
 * monitor directly, without sending it. The parameterised cases vary the point, two further tests
 * the kind of press, the window state and the toolbar's side. The last test sends presses through
 * QTest, with moves counting the started drags and a PressCounter telling whether the toolbar
 * still got the press.
 */
#include "app/desktop/TitlebarDragMonitor.h"
#include "support/EventLoopWait.h"

#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

// Counts the presses a widget gets.
class PressCounter : public QObject {
public:
    // Returning false lets the event go on, so counting does not change what the widget gets. A
    // double click has an event type of its own and is not counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) ++presses;
        return false;
    }
    int presses = 0;
};

// A main window with a top toolbar holding a button, a search field, a separator and a label.
class TitlebarDragMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(640, 400);
        toolBar = window.addToolBar(QStringLiteral("main"));
        // A movable toolbar has a handle of its own for dragging, which would take up space in the
        // bar.
        toolBar->setMovable(false);
        button = toolBar->addAction(QStringLiteral("Refresh"));
        auto* search = new QLineEdit;
        search->setFixedWidth(160); // leaves the toolbar's far end empty
        toolBar->addWidget(search);
        toolBar->addSeparator();
        label = toolBar->addWidget(new QLabel(QStringLiteral("Library")));
        window.setCentralWidget(new QWidget);
        window.show();
        // The rectangles below depend on the finished layout, so no test body runs before the
        // window is exposed; a failed ASSERT in SetUp skips the body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // mapTo turns the widget's own origin into window coordinates, so rectangles of widgets at
    // different depths can be compared.
    QRect inWindow(const QWidget* widget) const { return QRect(widget->mapTo(&window, QPoint()), widget->size()); }
    QRect itemRect(QAction* action) const { return inWindow(toolBar->widgetForAction(action)); }
    QRect toolBarRect() const { return inWindow(toolBar); }

    // The decision for a press at `point` (window coordinates) as the widget there receives it.
    bool decide(QPoint point, QEvent::Type type = QEvent::MouseButtonPress, Qt::MouseButton button = Qt::LeftButton) {
        // childAt gives null where no child lies, and the window itself then receives the press.
        // The position is mapped to the receiver, as Qt delivers mouse events in the receiver's
        // own coordinates.
        QWidget* receiver = window.childAt(point);
        if (!receiver) receiver = &window;
        const QPointF local = receiver->mapFrom(&window, point);
        const QMouseEvent event(type, local, receiver->mapToGlobal(local), button, button, Qt::NoModifier);
        return monitor->shouldBeginDrag(event, receiver);
    }

    QMainWindow window;
    QToolBar* toolBar = nullptr;
    QAction* button = nullptr;
    QAction* label = nullptr;
    int moves = 0;
    // Declared last, so it is destroyed before the window it was given. The callback asks for the
    // window handle when it runs, since the handle does not exist yet when the monitor is made.
    std::unique_ptr<TitlebarDragMonitor> monitor = std::make_unique<TitlebarDragMonitor>(&window, [this](QWindow* handle) {
        EXPECT_EQ(handle, window.windowHandle());
        ++moves;
        return true;
    });
};

// The point is a function because the table is built before any window exists; the rectangles are
// known only inside the running test.
struct DragCase {
    const char* name;
    // The press point, from the toolbar's and the label item's rectangles in window coordinates.
    std::function<QPoint(QRect toolBar, QRect label, QRect button)> point;
    bool drags;
};

// GoogleTest finds this by its name and shows the case's name in failures instead of raw bytes.
void PrintTo(const DragCase& c, std::ostream* out) { *out << c.name; }

class DragCases : public TitlebarDragMonitorTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DragCases, DecidesFromThePressPosition) {
    const DragCase& c = GetParam();
    const QPoint point = c.point(toolBarRect(), itemRect(label), itemRect(button));
    EXPECT_EQ(decide(point), c.drags) << point.x() << "," << point.y();
}

// QRect::right() is left + width - 1. For a label at x 200 that is 30 wide it is 229, so x 233
// still belongs to the item's margin and x 234 drags. The label is the last item, so no other one
// lies near those points.
INSTANTIATE_TEST_SUITE_P(
    TitlebarDragMonitor, DragCases,
    ::testing::Values(
        DragCase{"EmptyToolbarSpace", [](QRect bar, QRect, QRect) { return QPoint(bar.right() - 20, bar.center().y()); },
                 true},
        DragCase{"OnAButton", [](QRect, QRect, QRect item) { return item.center(); }, false},
        DragCase{"OnAnItemThatIsNoControl", [](QRect, QRect item, QRect) { return item.center(); }, false},
        DragCase{"WithinFourPointsOfAnItem",
                 [](QRect, QRect item, QRect) { return QPoint(item.right() + 4, item.center().y()); }, false},
        DragCase{"JustBeyondFourPoints",
                 [](QRect, QRect item, QRect) { return QPoint(item.right() + 5, item.center().y()); }, true},
        DragCase{"BelowTheToolbar", [](QRect bar, QRect, QRect) { return QPoint(bar.right() - 20, bar.bottom() + 10); },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TitlebarDragMonitorTest, OnlyASingleLeftPressOfAWindowedWindowDrags) {
    const QPoint empty(toolBarRect().right() - 20, toolBarRect().center().y());
    EXPECT_TRUE(decide(empty));
    EXPECT_FALSE(decide(empty, QEvent::MouseButtonDblClick));
    EXPECT_FALSE(decide(empty, QEvent::MouseButtonPress, Qt::RightButton));
    // Going full screen may take effect later, so the state is awaited. The point is then worked
    // out again, as the toolbar's size may have changed.
    window.showFullScreen();
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return window.isFullScreen(); }));
    EXPECT_FALSE(decide(QPoint(toolBarRect().right() - 20, toolBarRect().center().y())));
}

TEST_F(TitlebarDragMonitorTest, AToolbarBesideTheContentDoesNotDrag) {
    // Adding a toolbar the window already has moves it to the new area. Its being taller than wide
    // shows that the layout has caught up.
    window.addToolBar(Qt::LeftToolBarArea, toolBar);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return toolBarRect().height() > toolBarRect().width(); }));
    EXPECT_FALSE(decide(QPoint(toolBarRect().center().x(), toolBarRect().bottom() - 20)));
}

TEST_F(TitlebarDragMonitorTest, ADragSwallowsThePressAndOtherPressesGoThrough) {
    // Qt drops an event filter when it is destroyed, so this counter may go before the toolbar
    // does.
    PressCounter toolBarPresses;
    toolBar->installEventFilter(&toolBarPresses);
    // QTest expects positions in the coordinates of the widget it presses, hence the way back from
    // the window's.
    const QPoint empty = toolBar->mapFrom(&window, QPoint(toolBarRect().right() - 20, toolBarRect().center().y()));
    QTest::mousePress(toolBar, Qt::LeftButton, {}, empty);
    QTest::mouseRelease(toolBar, Qt::LeftButton, {}, empty);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(toolBarPresses.presses, 0);

    // The button's press must reach it and trigger its action, while the count of moves stays at
    // 1.
    auto* refresh = qobject_cast<QToolButton*>(toolBar->widgetForAction(button));
    ASSERT_NE(refresh, nullptr);
    int clicks = 0;
    QObject::connect(button, &QAction::triggered, [&] { ++clicks; });
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(moves, 1);

    // Released, the monitor lets everything through.
    monitor.reset();
    // The same press that was swallowed above now arrives, taking the toolbar's count from 0 to 1.
    QTest::mousePress(toolBar, Qt::LeftButton, {}, empty);
    EXPECT_EQ(toolBarPresses.presses, 1);
}

} // namespace
} // namespace glimmerdeck::app
