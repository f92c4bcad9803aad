// The server controls over a scripted server: the status and connections as shown, the stop behind
// its confirmation, and the restart's stop, pause and start in virtual time, whose own result is
// what the view then shows.
#include "ui/assistants/MCPDebugControlsView.h"

#include "core/VirtualClock.h"
#include "ui/assistants/MCPDebugCard.h"
#include "ui/widgets/ControlButton.h"
#include "ui/widgets/LabelColors.h"

#include "support/ui/DetailGrabPalettes.h"
#include "support/EventLoopWait.h"
#include "support/TempRoot.h"

#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::ui {
namespace {

using Status = assistant::ServerController::Status;
using namespace std::chrono_literals;

// A server whose state the test sets; a start answers `startResult`, as a refused start does.
class MCPDebugControlsScriptedServer final : public QObject {
    Q_OBJECT

public:
    // Assigning this directly tells nobody; a test changes it through set() so that a view hears
    // of it.
    Status status = Status::running;
    // Holds one entry per connection, so the same name may appear several times.
    QStringList rawClients;
    // Holds one entry per row to be shown, with the count already in the text: three "claude-ai"
    // connections go with the single label "Claude Desktop (3)".
    QStringList labels;
    Status startResult = Status::running;
    // Counts calls, not changes of state; a test that loops over cases has to set both counters
    // back itself.
    int stops = 0;
    int starts = 0;

    // All three values are stored before the signal goes out, because a listener on the same
    // thread runs inside the emit and reads them back through the callbacks. An emit after the
    // status alone would show the new status beside the old clients.
    void set(Status newStatus, QStringList newRawClients, QStringList newLabels) {
        status = newStatus;
        rawClients = std::move(newRawClients);
        labels = std::move(newLabels);
        Q_EMIT changed();
    }

    // The callbacks capture this object and read its fields when called, so a view sees the
    // current values and not those from its construction. The server therefore has to outlive
    // their last use, which may come after the view is gone.
    MCPDebugControlsView::Dependencies dependencies(std::shared_ptr<Clock> clock) {
        MCPDebugControlsView::Dependencies dependencies;
        dependencies.status = [this] { return status; };
        dependencies.rawConnectedClients = [this] { return rawClients; };
        dependencies.connectedClientLabels = [this] { return labels; };
        dependencies.observeChanges = [this](QObject* context, std::function<void()> onChange) {
            // The context bounds the connection: Qt drops it when that object is destroyed, so a
            // closed view gets no more calls.
            connect(this, &MCPDebugControlsScriptedServer::changed, context, std::move(onChange));
        };
        // A QCoro task starts running when it is called, and this body never suspends. The
        // counter, the new status and the signal are thus all done before the caller gets the task
        // back, which lets the tests check a stop right after the click.
        dependencies.stop = [this]() -> QCoro::Task<> {
            ++stops;
            set(Status::stopped, {}, {});
            co_return;
        };
        // Takes startResult as the new status and keeps the client lists, which a stop before it
        // has already emptied.
        dependencies.start = [this]() -> QCoro::Task<> {
            ++starts;
            set(startResult, rawClients, labels);
            co_return;
        };
        dependencies.clock = std::move(clock);
        return dependencies;
    }

Q_SIGNALS:
    void changed();
};

// Clock and server belong to the fixture, so they outlive a view made in a test's body and are
// still there for a restart that goes on without it.
class MCPDebugControlsViewTest : public glimmerdeck::test::TempRootTest {
protected:
    // Time moves only when a test advances it, so the restart's pause costs no real waiting. The
    // pointer is shared with the dependencies handed to the view.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    MCPDebugControlsScriptedServer server;

    // Finds a button by the title it shows. A title that isn't there is recorded as a failure by
    // name before null is returned.
    static ControlButton* button(const QWidget& view, const QString& title) {
        for (ControlButton* candidate : view.findChildren<ControlButton*>())
            if (candidate->title() == title) return candidate;
        ADD_FAILURE() << "no button " << title.toStdString();
        return nullptr;
    }
    // The message box has plain QAbstractButtons, so its choices are looked up by text among its
    // own buttons and not with button().
    static QAbstractButton* choice(QMessageBox* confirmation, const QString& title) {
        for (QAbstractButton* candidate : confirmation->buttons())
            if (candidate->text() == title) return candidate;
        ADD_FAILURE() << "no choice " << title.toStdString();
        return nullptr;
    }
    // A label that isn't found gives a marker text that no expectation uses, so the comparison
    // fails readably without going through a null pointer.
    static QString text(const QWidget& view, const char* name) {
        const auto* label = view.findChild<QLabel*>(QLatin1StringView(name));
        return label ? label->text() : QStringLiteral("<missing>");
    }
    static QColor centreColor(QWidget* widget) {
        const QImage image = widget->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }
    // Works back from the dots: a dot's parent is the row, and the label found in that row is the
    // client's text. The search starts at connectedSection, so only that section's card is read.
    // The rows keep the order in which findChildren meets the dots, and the callers compare that
    // order.
    static QStringList connectedRows(const QWidget& view) {
        QStringList rows;
        const auto* card = view.findChild<QWidget*>(QStringLiteral("connectedSection"))->findChild<MCPDebugCard*>();
        for (QWidget* dot : card->findChildren<QWidget*>(QStringLiteral("connectedDot"))) {
            EXPECT_EQ(dot->accessibleName(), QStringLiteral("Connected"));
            rows.push_back(dot->parentWidget()->findChild<QLabel*>()->text());
        }
        return rows;
    }
};

TEST_F(MCPDebugControlsViewTest, EachStatusShowsItsTextColourAndWhetherStopIsOffered) {
    struct Case {
        Status status;
        const char* text;
        bool running;
    };
    // One view goes through all the statuses, so each is shown because of a change signal and not
    // by a new construction.
    MCPDebugControlsView view(server.dependencies(clock));
    for (const Case& c : {Case{Status::starting, "Starting...", false}, Case{Status::running, "Running", true},
                          Case{Status::stopped, "Stopped", false}, Case{Status::disabled, "Disabled", false}}) {
        SCOPED_TRACE(c.text);
        server.set(c.status, {}, {});
        EXPECT_EQ(text(view, "statusText"), QLatin1StringView(c.text));
        EXPECT_EQ(button(view, QStringLiteral("Stop"))->isEnabled(), c.running);
        // Restart is offered in all four statuses, also while the server is starting or disabled.
        EXPECT_TRUE(button(view, QStringLiteral("Restart"))->isEnabled());
        // Starting takes the destructive colour as well; green is for running alone.
        const QColor expected = c.running ? labelColors::green(view.palette()) : labelColors::destructive(view.palette());
        EXPECT_EQ(centreColor(view.findChild<QWidget*>(QStringLiteral("statusDot"))), expected);
    }
}

TEST_F(MCPDebugControlsViewTest, CountsConnectionsAndListsOneRowPerClientAsTheServerChanges) {
    MCPDebugControlsView view(server.dependencies(clock));
    // isVisible is true only if the parents are shown too, so the section checks below need the
    // view on screen.
    view.show();
    auto* connected = view.findChild<QWidget*>(QStringLiteral("connectedSection"));
    auto* card = connected->findChild<MCPDebugCard*>();

    EXPECT_EQ(text(view, "connectionsValue"), QStringLiteral("Not connected"));
    EXPECT_FALSE(connected->isVisible());

    // The value counts raw connections and the card counts labels: three connections of one client
    // read "3 active" over a single row, which needs no divider.
    server.set(Status::running, {"claude-ai", "claude-ai", "claude-ai"}, {"Claude Desktop (3)"});
    EXPECT_EQ(text(view, "connectionsValue"), QStringLiteral("3 active"));
    EXPECT_TRUE(connected->isVisible());
    EXPECT_EQ(connectedRows(view), QStringList{"Claude Desktop (3)"});
    EXPECT_EQ(card->dividerCount(), 0);

    // Two clients give two rows with one divider between them. The labels come in another order
    // than the raw names, and the rows have to follow the labels.
    server.set(Status::running, {"claude-ai", "codex-mcp-client"}, {"Codex", "Claude Desktop"});
    EXPECT_EQ(text(view, "connectionsValue"), QStringLiteral("2 active"));
    EXPECT_EQ(connectedRows(view), (QStringList{"Codex", "Claude Desktop"}));
    EXPECT_EQ(card->dividerCount(), 1);

    // Going back to no clients has to hide the section again, not just leave it empty.
    server.set(Status::running, {}, {});
    EXPECT_EQ(text(view, "connectionsValue"), QStringLiteral("Not connected"));
    EXPECT_FALSE(connected->isVisible());
}

TEST_F(MCPDebugControlsViewTest, StopAsksFirstAndCancelLeavesTheServerRunning) {
    server.set(Status::running, {"codex-mcp-client"}, {"Codex"});
    QWidget window;
    // The window is the parent and deletes the view, hence the plain new.
    auto* view = new MCPDebugControlsView(server.dependencies(clock), &window);
    window.show();

    button(*view, QStringLiteral("Stop"))->click();
    // The box is open but click() has already returned, so asking does not block and the test can
    // inspect it.
    QMessageBox* confirmation = view->stopConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->windowModality(), Qt::WindowModal);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Stop the Glimmerdeck server?"));
    EXPECT_EQ(confirmation->informativeText(),
              QStringLiteral("Claude and Codex can't reach your screenshots until the server is restarted."));
    ASSERT_EQ(confirmation->buttons().size(), 2);
    EXPECT_EQ(confirmation->buttonRole(choice(confirmation, QStringLiteral("Stop Server"))), QMessageBox::DestructiveRole);
    QAbstractButton* cancel = choice(confirmation, QStringLiteral("Cancel"));
    EXPECT_EQ(confirmation->buttonRole(cancel), QMessageBox::RejectRole);
    // The Escape key has to do the same as Cancel, never the destructive choice.
    EXPECT_EQ(confirmation->escapeButton(), cancel);

    cancel->click();
    // The box goes away through the event loop. Waiting for that first means the checks below see
    // the state after the answer is fully handled.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return view->stopConfirmation() == nullptr; }));
    EXPECT_EQ(server.stops, 0);
    EXPECT_EQ(text(*view, "statusText"), QStringLiteral("Running"));
    EXPECT_EQ(connectedRows(*view), QStringList{"Codex"});
}

TEST_F(MCPDebugControlsViewTest, StopServerStopsAndTheClientsGoWithTheirConnections) {
    server.set(Status::running, {"codex-mcp-client"}, {"Codex"});
    QWidget window;
    auto* view = new MCPDebugControlsView(server.dependencies(clock), &window);
    window.show();

    button(*view, QStringLiteral("Stop"))->click();
    ASSERT_NE(view->stopConfirmation(), nullptr);
    choice(view->stopConfirmation(), QStringLiteral("Stop Server"))->click();

    // No event loop runs between the choice and these checks: the scripted stop finishes inside
    // the click, and its change signal has updated the view by then.
    EXPECT_EQ(server.stops, 1);
    EXPECT_EQ(server.starts, 0);
    EXPECT_EQ(text(*view, "statusText"), QStringLiteral("Stopped"));
    EXPECT_EQ(text(*view, "connectionsValue"), QStringLiteral("Not connected"));
    // The stop also empties the client lists, so the section goes together with the count.
    EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("connectedSection"))->isVisible());
    EXPECT_FALSE(button(*view, QStringLiteral("Stop"))->isEnabled());
    // The box may outlast the click that answered it, so its end is waited for.
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return view->stopConfirmation() == nullptr; }));
}

TEST_F(MCPDebugControlsViewTest, RestartStopsThenStartsHalfASecondLaterAndShowsTheStartsOwnResult) {
    struct Case {
        Status before;
        Status startResult;
        const char* shown;
    };
    // The second case restarts a server that was disabled. In the third the start is refused, so
    // the view has to show Stopped and must not assume that a restart ends in Running.
    for (const Case& c : {Case{Status::running, Status::running, "Running"},
                          Case{Status::disabled, Status::running, "Running"},
                          Case{Status::running, Status::stopped, "Stopped"}}) {
        SCOPED_TRACE(c.shown);
        server.set(c.before, {}, {});
        // The server is shared by the cases, so the counts of the one before have to be cleared.
        server.stops = server.starts = 0;
        server.startResult = c.startResult;
        MCPDebugControlsView view(server.dependencies(clock));

        button(view, QStringLiteral("Restart"))->click();
        // The stop comes at once with the click; only the start waits for the clock.
        EXPECT_EQ(server.stops, 1);
        EXPECT_EQ(text(view, "statusText"), QStringLiteral("Stopped"));
        // Goes to the last millisecond before the pause is over: with a pause of 500 ms this stops
        // at 499, and the step below reaches 500.
        clock->advance(MCPDebugControlsView::restartPause - 1ms);
        // Lets posted events run, so that a start queued too early would be counted by the next
        // check.
        QCoreApplication::processEvents();
        EXPECT_EQ(server.starts, 0);
        clock->advance(1ms);
        // The clock has reached the end of the pause, but going on from there may take turns of
        // the event loop.
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return server.starts == 1; }));
        EXPECT_EQ(text(view, "statusText"), QLatin1StringView(c.shown));
        // Stop is offered again only if the start succeeded, so it stays disabled in the refused
        // case.
        EXPECT_EQ(button(view, QStringLiteral("Stop"))->isEnabled(), c.startResult == Status::running);
    }
}

TEST_F(MCPDebugControlsViewTest, ARestartGoesOnAfterTheViewClosed) {
    server.set(Status::running, {}, {});
    {
        // The inner scope destroys the view while the restart is still in its pause. What is left
        // of the restart must then do without the view and itself keep hold of what it needs to
        // call start.
        MCPDebugControlsView view(server.dependencies(clock));
        button(view, QStringLiteral("Restart"))->click();
    }
    EXPECT_EQ(server.stops, 1);
    clock->advance(MCPDebugControlsView::restartPause);
    ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return server.starts == 1; }));
    // The stop had left the server Stopped, so Running can only come from the start.
    EXPECT_EQ(server.status, Status::running);
}

TEST_F(MCPDebugControlsViewTest, GrabsInALightAndADarkPalette) {
    struct State {
        const char* name;
        Status status;
        QStringList raw;
        QStringList labels;
    };
    for (const bool dark : {false, true}) {
        // The running state has three connections but two labels, so two dots are due; the stopped
        // state has none.
        for (const State& state : {State{"running", Status::running, {"claude-ai", "claude-ai", "codex-mcp-client"},
                                         {"Claude Desktop (2)", "Codex"}},
                                   State{"stopped", Status::stopped, {}, {}}}) {
            SCOPED_TRACE(std::string(state.name) + (dark ? " dark" : " light"));
            server.set(state.status, state.raw, state.labels);
            MCPDebugControlsView view(server.dependencies(clock));
            view.setPalette(detailGrabs::palette(dark));
            view.resize(500, 320);
            view.show();
            // New rows show, and the column grows round them, through posted requests, one level at a time.
            for (int level = 0; level < 6; ++level) QCoreApplication::processEvents();
            const QImage image = view.grab().toImage();
            detailGrabs::save(image, root(),
                              QStringLiteral("server-controls-%1-%2.png").arg(QLatin1StringView(state.name),
                                                                             detailGrabs::paletteName(dark)));
            // The status text stands out from the tab's background in either palette.
            const QColor background = view.palette().color(QPalette::Base);
            // In an image 320 high this is the pixel at x = 2, y = 317, near the bottom left
            // corner, which has to lie outside the cards.
            EXPECT_EQ(image.pixelColor(2, image.height() - 3), background);
            const auto* status = view.findChild<QLabel*>(QStringLiteral("statusText"));
            // The image covers the whole view, so the label's rectangle is moved from its own
            // coordinates into the view's.
            const QRect area(status->mapTo(&view, QPoint(0, 0)), status->size());
            const QColor card = view.palette().color(QPalette::Window);
            // Keeps the largest difference in luminance between a pixel of the label and the
            // card's colour. Letters cover only part of the label, so an average would be pulled
            // down by the background between them.
            double contrast = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    contrast = std::max(contrast, std::abs(detailGrabs::luminance(image.pixelColor(x, y)) -
                                                           detailGrabs::luminance(card)));
            // Text painted in the card's own colour would leave this at 0.
            EXPECT_GT(contrast, 0.4);
            for (const QWidget* dot : view.findChildren<QWidget*>(QStringLiteral("connectedDot")))
                EXPECT_EQ(image.pixelColor(dot->mapTo(&view, dot->rect().center())), labelColors::green(view.palette()));
            // Without this count the loop above would pass even if no dot had been made.
            EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("connectedDot")).size(), state.labels.size());
            EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("connectionsValue"))->palette().color(QPalette::WindowText),
                      labelColors::secondary(view.palette()));
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui

#include "MCPDebugControlsViewTest.moc"
