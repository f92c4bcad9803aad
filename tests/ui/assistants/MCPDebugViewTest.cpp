// The assistant connection sheet over scripted server and set-up states: its headline and sentence
// for each, which blocks and buttons it shows, what Enable and Disconnect do, and the status text
// read again every 3 s only while the sheet is on screen.
#include "support/EventLoopWait.h"
#include "support/TestGate.h"

#include "core/VirtualClock.h"
#include "ui/assistants/MCPDebugView.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

using Conditions = MCPDebugView::Conditions;
using glimmerdeck::test::waitUntil;

// Runs the sheet on callbacks that read and write the fixture's fields, so a test scripts the
// server by assigning conditions and reads counters to see what the sheet asked for. The sheet
// pulls its state: after an assignment a test calls refresh(), or triggers an action that leads to
// a new reading. The callbacks hold the fixture's address, so each sheet is a local that ends
// before it.
class MCPDebugViewTest : public ::testing::Test {
protected:
    std::unique_ptr<MCPDebugView> makeSheet(MCPProvider provider) {
        MCPDebugView::Dependencies dependencies;
        dependencies.clock = clock;
        // Reads the field anew at each call, so the sheet sees assignments made after it was
        // built.
        dependencies.conditions = [this] { return conditions; };
        dependencies.enableConnections = [this]() -> QCoro::Task<> {
            ++enables;
            // A start that refused leaves the server stopped; the sheet shows what the server says.
            conditions.running = startSucceeds;
            // This makes the lambda a coroutine. Its captures stay in the lambda object and not in
            // the coroutine's frame, so that object must outlive any suspended run; the bodies
            // here have no co_await.
            co_return;
        };
        // Clears running along with the connections but leaves configured alone, which is why a
        // configured sheet falls back to "Connections paused" afterwards.
        dependencies.disconnectAll = [this]() -> QCoro::Task<> {
            ++disconnects;
            conditions.running = false;
            conditions.connected = false;
            conditions.hasConnections = false;
            co_return;
        };
        dependencies.debugStatusReport = [this]() -> QCoro::Task<QString> {
            ++reports;
            // The number in the text tells which reading the sheet is showing, not just that it
            // has one.
            co_return QStringLiteral("report %1").arg(reports);
        };
        dependencies.makeInstallStateView = [this] {
            ++stateViewsMade;
            return new QLabel(QStringLiteral("state view"));
        };
        dependencies.makeInstallPanel = [this](bool showCopy) {
            // Keeps one entry per panel made, so the list gives both the number of panels and
            // which of them had a copy button.
            panelsMadeWithCopy.append(showCopy);
            return new QLabel(QStringLiteral("panel"));
        };
        dependencies.makeDebugInfo = [](const QString& text) { return new QLabel(text); };
        // The cast relies on being handed only widgets that makeDebugInfo created, which are
        // labels.
        dependencies.updateDebugInfo = [](QWidget* view, const QString& text) { static_cast<QLabel*>(view)->setText(text); };
        return std::make_unique<MCPDebugView>(provider, std::move(dependencies));
    }
    static void turns() {
        // A resumed task may post further events, so several passes are made. Virtual time stands
        // still meanwhile, so no timed reading falls due here.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    Conditions conditions;
    bool startSucceeds = true;
    int enables = 0, disconnects = 0, reports = 0, stateViewsMade = 0;
    QList<bool> panelsMadeWithCopy;
};

TEST(MCPDebugViewTextTest, TheFirstConditionThatHoldsDecidesTheHeadlineAndTheSentence) {
    struct Case {
        Conditions conditions;
        const char* headline;
        bool green;
        const char* claude;
        const char* codex;
    };
    // The rows give the order of the checks: connected, then not running, then configured, then
    // the rest. The second row is configured yet stopped and reads "paused", so the server's state
    // is asked before the set-up.
    const Case cases[] = {
        // Connected wins even while the server is not running.
        {{.connected = true, .configured = false, .running = false}, "Connected to your library", true,
         "Ask Claude Desktop to find screenshots and read their text and details. Images aren\u2019t sent to the assistant.",
         "Ask Codex to find screenshots and read their text and details. Images aren\u2019t sent to the assistant."},
        {{.connected = false, .configured = true, .running = false}, "Connections paused", false,
         "Enable connections to let your assistant search screenshots and request their text.",
         "Enable connections to let your assistant search screenshots and request their text."},
        {{.connected = false, .configured = true, .running = true}, "Ready to connect", false,
         "Start with a request in Claude Desktop, then approve its connection here.",
         "Start with a request in Codex, then approve its connection here."},
        {{.connected = false, .configured = false, .running = true}, "Set up your assistant", false,
         "Connect Claude Desktop to find screenshots and read their text.",
         "Connect Codex to find screenshots and read their text."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headline);
        const MCPDebugView::Headline headline = MCPDebugView::headline(c.conditions);
        // The table holds narrow literals, and the apostrophe in some of them takes several bytes,
        // so they are decoded as UTF-8.
        EXPECT_EQ(headline.text, QString::fromUtf8(c.headline));
        EXPECT_EQ(headline.isConnected, c.green);
        EXPECT_EQ(headline.symbol, c.green ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.dotted"));
        EXPECT_EQ(MCPDebugView::description(MCPProvider::claude, c.conditions), QString::fromUtf8(c.claude));
        EXPECT_EQ(MCPDebugView::description(MCPProvider::codex, c.conditions), QString::fromUtf8(c.codex));
    }
    EXPECT_EQ(MCPDebugView::tabNamed(QStringLiteral("Tools")), MCPDebugView::MCPDebugTab::tools);
    // Tab names match by exact case, and an unknown name gives an empty optional rather than a
    // default tab.
    EXPECT_EQ(MCPDebugView::tabNamed(QStringLiteral("tools")), std::nullopt);
}

TEST_F(MCPDebugViewTest, TheSetUpGivesWayToTheExamplesAndTheButtonsFollowTheServer) {
    conditions = {.connected = false, .configured = false, .running = false, .hasConnections = false};
    auto sheet = makeSheet(MCPProvider::codex);
    sheet->show();
    turns();
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Codex"));
    EXPECT_EQ(sheet->size(), QSize(500, 440));
    EXPECT_TRUE(sheet->installBlock()->isVisible());
    EXPECT_FALSE(sheet->examplesBlock()->isVisible());
    EXPECT_TRUE(sheet->enableButton()->isVisible());
    EXPECT_FALSE(sheet->disconnectButton()->isVisible());
    EXPECT_EQ(stateViewsMade, 1);
    // The starting point for the counts below: one state view and one panel, the panel without its
    // copy button.
    EXPECT_EQ(panelsMadeWithCopy, QList<bool>{false});

    // Advanced makes the sheet taller and the set-up views are made again, the panel with its copy button.
    sheet->setShowsAdvanced(true);
    EXPECT_EQ(sheet->size(), QSize(500, 600));
    EXPECT_EQ(stateViewsMade, 2);
    // The extra parentheses keep the preprocessor from taking the comma inside the braces as the
    // end of a macro argument.
    EXPECT_EQ(panelsMadeWithCopy, (QList<bool>{false, true}));

    // Configured and another client connected: the examples, the panel in the Advanced section only,
    // and Disconnect in the footer.
    conditions = {.connected = false, .configured = true, .running = true, .hasConnections = true};
    sheet->refresh();
    EXPECT_FALSE(sheet->installBlock()->isVisible());
    EXPECT_TRUE(sheet->examplesBlock()->isVisible());
    EXPECT_FALSE(sheet->enableButton()->isVisible());
    EXPECT_TRUE(sheet->disconnectButton()->isVisible());
    EXPECT_EQ(sheet->headlineLabel()->text(), QStringLiteral("Ready to connect"));
    // The state view belongs to the set-up block, which is now hidden, so its count stays at 2;
    // only the panel is made a third time, for the Advanced section.
    EXPECT_EQ(stateViewsMade, 2);
    EXPECT_EQ(panelsMadeWithCopy, (QList<bool>{false, true, true}));
    // An unchanged set-up makes no new views.
    sheet->refresh();
    EXPECT_EQ(panelsMadeWithCopy.size(), 3);
}

// The install panel's own button changes the set-up, and the sheet makes its views again from inside
// that click, while the button holds the focus of the dialog around it.
TEST_F(MCPDebugViewTest, APanelWhoseButtonChangedTheSetUpIsReplacedOnlyAfterItsClick) {
    conditions = {.connected = false, .configured = false, .running = true, .hasConnections = false};
    // Filled in once the sheet exists: the button's handler needs the sheet, but is written before
    // it is built. This and the list below are declared ahead of the sheet and so outlive it.
    MCPDebugView* shown = nullptr;
    // A QPointer turns null when its button is deleted, which lets the test tell a deferred
    // deletion from an immediate one.
    QList<QPointer<QPushButton>> installButtons;
    auto sheet = [&] {
        MCPDebugView::Dependencies dependencies;
        dependencies.clock = clock;
        dependencies.conditions = [this] { return conditions; };
        dependencies.enableConnections = []() -> QCoro::Task<> { co_return; };
        dependencies.disconnectAll = []() -> QCoro::Task<> { co_return; };
        dependencies.debugStatusReport = []() -> QCoro::Task<QString> { co_return QString(); };
        // The state view callback is left unset here, so the sheet has to manage with the panel
        // alone.
        dependencies.makeInstallPanel = [&](bool) {
            auto* panel = new QWidget;
            auto* install = new QPushButton(QStringLiteral("Install in Codex"), panel);
            QObject::connect(install, &QPushButton::clicked, [&] {
                // As the install service's state change does, synchronously.
                conditions.configured = true;
                shown->refresh();
            });
            installButtons.append(install);
            return panel;
        };
        dependencies.makeDebugInfo = [](const QString& text) { return new QLabel(text); };
        dependencies.updateDebugInfo = [](QWidget* view, const QString& text) { static_cast<QLabel*>(view)->setText(text); };
        return std::make_unique<MCPDebugView>(MCPProvider::codex, std::move(dependencies));
    }();
    shown = sheet.get();
    sheet->show();
    sheet->activateWindow();
    // A widget has keyboard focus only in an active window, so the focus check below would fail
    // without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    ASSERT_EQ(installButtons.size(), 1);
    QPointer<QPushButton> first = installButtons.front();
    first->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(first->hasFocus());

    // The key press and release run the whole chain before returning: the click sets configured,
    // refresh() shows the examples, and a second panel is made.
    QTest::keyClick(first.data(), Qt::Key_Space);
    EXPECT_TRUE(sheet->examplesBlock()->isVisible());
    ASSERT_EQ(installButtons.size(), 2);
    // The click handler is still on the stack when the panel is replaced, so the old button may be
    // hidden but must still exist.
    ASSERT_FALSE(first.isNull()) << "deleted inside its own click";
    EXPECT_FALSE(first->isVisible());
    // A deferred deletion waits until control returns to an event loop, which does not happen
    // inside a test body, so it is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(installButtons.back().isNull());
}

TEST_F(MCPDebugViewTest, EnableShowsWhatTheStartReallyDidAndDisconnectAsksFirst) {
    conditions = {.connected = false, .configured = true, .running = false, .hasConnections = false};
    // Makes the enable callback finish normally while the server stays stopped, so a sheet that
    // took the finished call for success would be caught.
    startSucceeds = false;
    auto sheet = makeSheet(MCPProvider::claude);
    sheet->show();
    QTest::mouseClick(sheet->enableButton(), Qt::LeftButton);
    turns();
    EXPECT_EQ(enables, 1);
    // The start refused: still paused, the button still there.
    EXPECT_EQ(sheet->headlineLabel()->text(), QStringLiteral("Connections paused"));
    EXPECT_TRUE(sheet->enableButton()->isVisible());

    startSucceeds = true;
    QTest::mouseClick(sheet->enableButton(), Qt::LeftButton);
    turns();
    EXPECT_EQ(sheet->headlineLabel()->text(), QStringLiteral("Ready to connect"));
    EXPECT_FALSE(sheet->enableButton()->isVisible());

    conditions.connected = true;
    conditions.hasConnections = true;
    // Assigning the conditions tells the sheet nothing; it reads them again on this call.
    sheet->refresh();
    EXPECT_EQ(sheet->headlineLabel()->text(), QStringLiteral("Connected to your library"));
    // Looks the box up by its object name each time, so no pointer is kept to a box that has been
    // closed.
    const auto confirmation = [&] { return sheet->findChild<QMessageBox*>(QStringLiteral("disconnectConfirmation")); };
    // The click returns with the box still open, so the question must be shown without blocking; a
    // nested dialog loop would hold the test here.
    QTest::mouseClick(sheet->disconnectButton(), Qt::LeftButton);
    ASSERT_NE(confirmation(), nullptr);
    EXPECT_EQ(confirmation()->text(), QStringLiteral("Disconnect all assistants?"));
    EXPECT_EQ(confirmation()->informativeText(),
              QStringLiteral("This stops access for both Claude and Codex. You can enable connections again here; new "
                             "sessions require approval."));
    // Turning the question down must leave both the callback and the headline untouched.
    confirmation()->reject();
    turns();
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(sheet->headlineLabel()->text(), QStringLiteral("Connected to your library"));

    QTest::mouseClick(sheet->disconnectButton(), Qt::LeftButton);
    ASSERT_NE(confirmation(), nullptr);
    for (QAbstractButton* button : confirmation()->buttons()) {
        // Found by role, so neither the button's wording nor the platform's button order matters.
        if (confirmation()->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    }
    turns();
    EXPECT_EQ(disconnects, 1);
    // The callback cleared connected and running while configured stayed true, which is the
    // "paused" case of the headline table.
    EXPECT_EQ(sheet->headlineLabel()->text(), QStringLiteral("Connections paused"));
    EXPECT_FALSE(sheet->disconnectButton()->isVisible());
    EXPECT_TRUE(sheet->enableButton()->isVisible());
}

TEST_F(MCPDebugViewTest, TheStatusTextIsReadEveryThreeSecondsOnlyWhileTheSheetIsOnScreen) {
    auto sheet = makeSheet(MCPProvider::claude);
    // Building the sheet reads nothing; the first reading comes with show().
    EXPECT_TRUE(sheet->debugInfo().isEmpty());
    sheet->show();
    // The clock has not moved, so the first reading is made at once and not after a first
    // interval.
    ASSERT_TRUE(waitUntil([&] { return reports == 1; }));
    turns();
    EXPECT_EQ(sheet->debugInfo(), QStringLiteral("report 1"));
    sheet->setSelectedTab(MCPDebugView::MCPDebugTab::debug);
    EXPECT_EQ(static_cast<QLabel*>(sheet->tabContent())->text(), QStringLiteral("report 1"));

    // 2900 ms is still too early, and the 100 ms that follow complete the 3 s. The two steps check
    // the interval from both sides.
    clock->advance(std::chrono::milliseconds(2900));
    turns();
    EXPECT_EQ(reports, 1);
    clock->advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return reports == 2; }));
    turns();
    // The open tab follows the new reading without being selected again.
    EXPECT_EQ(static_cast<QLabel*>(sheet->tabContent())->text(), QStringLiteral("report 2"));

    sheet->hide();
    turns();
    EXPECT_FALSE(sheet->isRefreshingDebugInfo());
    // Ten seconds would have room for three more readings, so an unchanged count shows that hiding
    // the sheet ended the loop.
    clock->advance(std::chrono::seconds(10));
    turns();
    EXPECT_EQ(reports, 2);
}

} // namespace
} // namespace glimmerdeck::ui::test
