// Closing the app's last window: before set-up is complete the app is asked to quit, once; afterwards,
// or while another window is open, or when the window refused to close, nothing is asked.
#include "app/lifecycle/LastWindowClosePolicy.h"

#include "support/TempRoot.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck::app {
namespace {

class LastWindowClosePolicyTest : public glimmerdeck::test::TempRootTest {};

// A window that can be told to refuse its close, as one with unsaved work would.
class LastWindowClosePolicyWindow final : public QWidget {
public:
    bool refuses = false;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (refuses) event->ignore();
        else QWidget::closeEvent(event);
    }
};

TEST_F(LastWindowClosePolicyTest, QuitsOnlyWhenTheLastWindowClosesBeforeSetUp) {
    struct Case {
        const char* name;
        bool setUp;
        bool otherWindowOpen;
        bool refusesClose;
        int quits;
    };
    const std::vector<Case> cases{
        {"before set-up", false, false, false, 1},
        {"after set-up: the tray keeps the app", true, false, false, 0},
        {"another window still open", false, true, false, 0},
        {"the window refused to close", false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LastWindowClosePolicyWindow window;
        QDialog other;
        int quits = 0;
        const LastWindowClosePolicy policy(window, {.quitsAfterLastWindowClosed = [&] { return !c.setUp; },
                                                    .quit = [&] { ++quits; }});
        window.show();
        if (c.otherWindowOpen) other.show();
        window.refuses = c.refusesClose;

        window.close();
        EXPECT_EQ(quits, 0) << "decided on the next turn, once the close is through";
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(quits, c.quits);
    }
}

// Hiding the window (to the tray, or by the policy's own caller) is no close.
TEST_F(LastWindowClosePolicyTest, HidingTheWindowIsNoClose) {
    LastWindowClosePolicyWindow window;
    int quits = 0;
    const LastWindowClosePolicy policy(window, {.quitsAfterLastWindowClosed = [] { return true; }, .quit = [&] { ++quits; }});
    window.show();
    window.hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 0);
    window.show();
    window.close();
    QCoreApplication::processEvents();
    EXPECT_EQ(quits, 1);
}

} // namespace
} // namespace glimmerdeck::app
