// The assistant clients' install panels: what each client shows in each state, that installing
// switches the server on before the install and reports after it, that copying puts the command on
// the clipboard, switches the server on without an install and confirms for two seconds from the
// first press, that the download only opens the page, the refresh on display, both layouts, and
// every state grabbed in a light and a dark palette with the copy button hidden and shown.
#include "ui/assistants/ClaudeDesktopInstallPanelView.h"
#include "ui/assistants/CodexDesktopInstallPanelView.h"

#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"
#include "support/TestGate.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/assistants/InstallActionButton.h"
#include "ui/widgets/ScreenshotPlaceholderPulse.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using Style = ControlButton::ButtonStyle;
using Tone = ClientInstallPanelView::Presentation::Tone;
using ClaudeKind = ClaudeDesktopInstallState::Kind;
using CodexKind = CodexDesktopInstallState::Kind;

// What the panels did to their seams, in order.
struct InstallPanelRecorder {
    // Each asynchronous seam logs its start and its end apart, so tests can check order as well as
    // count.
    std::vector<QString> events;
    ::glimmerdeck::test::TestGate serverGate;
    ::glimmerdeck::test::TestGate installGate;
    // Off by default, so a seam runs through without stopping. When set, its coroutine waits at
    // the gate between its two events until the test opens it.
    bool gateServer = false;
    bool gateInstall = false;
    std::vector<QUrl> opened;

    // Wires a panel's seams to this recorder. The lambdas hold the recorder's pointer, so it must
    // outlive any run still suspended. A coroutine lambda also reads its captures through the
    // closure, which therefore has to stay alive until the run ends, even if the panel is gone by
    // then.
    ClientInstallPanelView::Dependencies dependencies(std::shared_ptr<Clock> clock, ScreenshotPlaceholderPulse* pulse) {
        ClientInstallPanelView::Dependencies d;
        d.switchServerOn = [this]() -> QCoro::Task<> {
            events.push_back(QStringLiteral("server on"));
            if (gateServer) co_await serverGate.pass();
            events.push_back(QStringLiteral("server started"));
        };
        d.install = [this]() -> QCoro::Task<> {
            events.push_back(QStringLiteral("install"));
            if (gateInstall) co_await installGate.pass();
            events.push_back(QStringLiteral("installed"));
        };
        d.refreshState = [this]() -> QCoro::Task<> {
            // The co_return below makes this a coroutine, so the event is pushed when the task
            // runs.
            events.push_back(QStringLiteral("refresh"));
            co_return;
        };
        // The same text serves both clients, since the tests check that the panel passes it on
        // unchanged and not how it is built.
        d.copiedCommand = [] { return QStringLiteral("codex mcp add Glimmerdeck -- '/home/u/glimmerdeck-mcp'"); };
        d.clipboard = QGuiApplication::clipboard();
        d.clock = std::move(clock);
        d.pulse = pulse;
        return d;
    }

    int count(const QString& event) const { return int(std::count(events.begin(), events.end(), event)); }
};

// One client state and everything the panel should show for it. The claude flag picks which of the
// two states is used; the other is left at its default and never read.
struct InstallPanelCase {
    const char* label;
    bool claude;
    ClaudeDesktopInstallState claudeState;
    CodexDesktopInstallState codexState;
    const char* title;
    const char* symbol;
    Style style;
    const char* accessibleLabel;
    bool offersCopy;
    const char* status;
    const char* statusLabel;
    Tone tone;
    bool hasConnectionLine;
};

// Tests pick rows by position: 0 is the download, 1 Claude not configured, 2 Claude with a stale
// path and 4 Codex not configured. Add new rows at the end or adjust those indexes.
const InstallPanelCase installPanelCases[] = {
    {"claude-not-installed", true, {ClaudeKind::claudeNotInstalled, false}, {}, "Download Claude Desktop",
     "arrow.down.circle", Style::primary, "Download Claude Desktop from claude.ai", false,
     "Claude Desktop not found on this computer.", "Status: Claude Desktop is not installed on this computer.",
     Tone::secondary, false},
    {"claude-not-configured", true, {ClaudeKind::notConfigured, false}, {}, "Install in Claude Desktop",
     "square.and.arrow.down", Style::primary, "Install Glimmerdeck MCP server in Claude Desktop", true,
     "Not configured in Claude Desktop", "Status: Glimmerdeck is not configured in Claude Desktop.", Tone::secondary, true},
    {"claude-stale", true, {ClaudeKind::configured, false}, {}, "Update Path", "arrow.triangle.2.circlepath",
     Style::primary, "Update Glimmerdeck server path in Claude Desktop", true,
     "Update available \u2014 the configured binary path is stale",
     "Status: Update available. The configured binary path is stale.", Tone::orange, true},
    {"claude-current", true, {ClaudeKind::configured, true}, {}, "Reinstall", "arrow.clockwise", Style::secondary,
     "Reinstall Glimmerdeck MCP server in Claude Desktop", true, "Installed in Claude Desktop",
     "Status: Glimmerdeck is installed in Claude Desktop.", Tone::green, true},
    {"codex-not-configured", false, {}, {CodexKind::notConfigured, false}, "Install in Codex", "square.and.arrow.down",
     Style::primary, "Install Glimmerdeck MCP server in Codex", true, "Not configured in Codex",
     "Status: Glimmerdeck is not configured in Codex.", Tone::secondary, true},
    {"codex-stale", false, {}, {CodexKind::configured, false}, "Update Path", "arrow.triangle.2.circlepath",
     Style::primary, "Update Glimmerdeck MCP server path in Codex", true,
     "Update available \u2014 the configured binary path is stale",
     "Status: Update available. The configured binary path is stale.", Tone::orange, true},
    {"codex-current", false, {}, {CodexKind::configured, true}, "Reinstall", "arrow.clockwise", Style::secondary,
     "Reinstall Glimmerdeck MCP server in Codex", true, "Configured in Codex",
     "Status: Glimmerdeck is configured in Codex.", Tone::green, true},
};

// Builds the panel for a row's client and gives it the row's state before returning it, so callers
// never see it in its initial state. The opened list is used by Claude panels alone; the Codex
// panel has no page to open here.
std::unique_ptr<ClientInstallPanelView> makeInstallPanel(const InstallPanelCase& c, ClientInstallPanelView::Dependencies d,
                                                         ClientInstallPanelView::Options options,
                                                         std::vector<QUrl>* opened = nullptr) {
    if (c.claude) {
        ClaudeDesktopInstallPanelView::ClaudeDependencies claude;
        // Captures the caller's pointer by value, so the vector has to outlive the panel. A null
        // pointer means the test does not care which pages are opened.
        claude.workspaceActions.open = [opened](const QUrl& url) {
            if (opened) opened->push_back(url);
            return true;
        };
        claude.downloadURL = [] { return QUrl(QStringLiteral("https://claude.ai/download")); };
        auto panel = std::make_unique<ClaudeDesktopInstallPanelView>(std::move(d), std::move(claude), options);
        panel->setState(c.claudeState);
        return panel;
    }
    auto panel = std::make_unique<CodexDesktopInstallPanelView>(std::move(d), options);
    panel->setState(c.codexState);
    return panel;
}

TEST(ClientInstallPanelViewTest, EachStateShowsItsButtonStatusAndConnectionLine) {
    auto clock = std::make_shared<VirtualClock>();
    for (const auto& c : installPanelCases) {
        SCOPED_TRACE(c.label);
        InstallPanelRecorder recorder;
        // The copy button is asked for in each row, so whether it shows depends on the state
        // alone: offersCopy is false just for the row with nothing installed.
        auto panel = makeInstallPanel(c, recorder.dependencies(clock, nullptr), {ClientInstallPanelView::Layout::stacked, true, true});
        InstallActionButton* main = panel->mainButton();
        EXPECT_EQ(main->title(), QString::fromUtf8(c.title));
        EXPECT_EQ(main->symbolName(), QString::fromUtf8(c.symbol));
        EXPECT_EQ(main->buttonStyle(), c.style);
        EXPECT_EQ(main->button()->accessibleName(), QString::fromUtf8(c.accessibleLabel));
        EXPECT_TRUE(main->button()->isEnabled());
        // The panel is never shown here, so isVisible() would be false for each child.
        // isVisibleTo() answers whether the child would show if the panel did.
        EXPECT_EQ(panel->copyButton()->isVisibleTo(panel.get()), c.offersCopy);
        // Decoded as UTF-8 because the stale rows carry a long dash, which is more than one byte
        // in the table.
        EXPECT_EQ(panel->presentation().statusText, QString::fromUtf8(c.status));
        EXPECT_EQ(panel->statusLine()->accessibleName(), QString::fromUtf8(c.statusLabel));
        EXPECT_EQ(panel->presentation().statusSymbol.isEmpty(), false);
        EXPECT_EQ(panel->presentation().statusTone, c.tone);
        EXPECT_EQ(panel->connectionLine()->isVisibleTo(panel.get()), c.hasConnectionLine);
        if (c.hasConnectionLine) {
            EXPECT_FALSE(panel->connectionLine()->text().isEmpty());
        }
        // Building a panel and setting its state must not touch the server, the installer or the
        // refresh; those wait for a press or a showing.
        EXPECT_TRUE(recorder.events.empty());
    }
}

TEST(ClientInstallPanelViewTest, TheCopyButtonShowsOnlyWhenTheHostAsksAndCarriesItsClientsLabel) {
    auto clock = std::make_shared<VirtualClock>();
    for (const bool asked : {false, true}) {
        InstallPanelRecorder recorder;
        // Rows 1 and 4 both offer a copy in their state, so the host's option is the one thing
        // left that can hide the button.
        auto claude = makeInstallPanel(installPanelCases[1], recorder.dependencies(clock, nullptr),
                                       {ClientInstallPanelView::Layout::stacked, asked, true});
        auto codex = makeInstallPanel(installPanelCases[4], recorder.dependencies(clock, nullptr),
                                      {ClientInstallPanelView::Layout::stacked, asked, true});
        EXPECT_EQ(claude->copyButton()->isVisibleTo(claude.get()), asked);
        EXPECT_EQ(codex->copyButton()->isVisibleTo(codex.get()), asked);
        EXPECT_EQ(claude->copyButton()->title(), QStringLiteral("Copy Server Command"));
        EXPECT_EQ(claude->copyButton()->button()->accessibleName(), QStringLiteral("Copy Glimmerdeck server command to clipboard"));
        EXPECT_EQ(codex->copyButton()->title(), QStringLiteral("Copy CLI Command"));
        EXPECT_EQ(codex->copyButton()->button()->accessibleName(), QStringLiteral("Copy Codex CLI install command"));
    }
}

TEST(ClientInstallPanelViewTest, InstallSwitchesTheServerOnFirstAndReportsOnlyAfterTheInstallReturned) {
    auto clock = std::make_shared<VirtualClock>();
    for (const auto& c : installPanelCases) {
        if (!c.offersCopy) continue; // every state with an install
        SCOPED_TRACE(c.label);
        InstallPanelRecorder recorder;
        // With both gates closed the run stops once in the server start and once in the install,
        // and the test can look at the panel at each stop.
        recorder.gateServer = true;
        recorder.gateInstall = true;
        auto panel = makeInstallPanel(c, recorder.dependencies(clock, nullptr), {});
        QSignalSpy actions(panel.get(), &ClientInstallPanelView::actionInvoked);
        panel->mainButton()->button()->click();
        ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return recorder.serverGate.waiterCount() == 1; }));
        // Holding just "server on" proves the install waits for the server to finish starting, and
        // is not merely begun second.
        EXPECT_EQ(recorder.events, std::vector<QString>{QStringLiteral("server on")});
        recorder.serverGate.open();
        ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return recorder.installGate.waiterCount() == 1; }));
        // The install has begun but is still held, so a report now would come before there is a
        // result.
        EXPECT_EQ(actions.count(), 0);
        recorder.installGate.open();
        ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return actions.count() == 1; }));
        EXPECT_EQ(actions.at(0).at(0).value<ClientInstallPanelView::Action>(), ClientInstallPanelView::Action::installInvoked);
        EXPECT_EQ(recorder.events, (std::vector<QString>{QStringLiteral("server on"), QStringLiteral("server started"),
                                                         QStringLiteral("install"), QStringLiteral("installed")}));
    }
}

TEST(ClientInstallPanelViewTest, AnInstallGoesOnAfterThePanelHasGone) {
    auto clock = std::make_shared<VirtualClock>();
    InstallPanelRecorder recorder;
    recorder.gateInstall = true;
    auto panel = makeInstallPanel(installPanelCases[4], recorder.dependencies(clock, nullptr), {});
    panel->mainButton()->button()->click();
    ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return recorder.installGate.waiterCount() == 1; }));
    // The panel dies while its install is suspended at the gate, so the coroutine must not depend
    // on the panel to carry on.
    panel.reset();
    recorder.installGate.open();
    // Waiting for the end also keeps the recorder alive until the coroutine has made its last use
    // of it.
    ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return recorder.count(QStringLiteral("installed")) == 1; }));
}

TEST(ClientInstallPanelViewTest, CopyPutsTheCommandOnTheClipboardSwitchesTheServerOnAndConfirmsForTwoSecondsFromTheFirstPress) {
    auto clock = std::make_shared<VirtualClock>();
    for (const bool claude : {true, false}) {
        SCOPED_TRACE(claude ? "claude" : "codex");
        InstallPanelRecorder recorder;
        // A known other text, so that finding the command below proves this press put it there and
        // not the previous round.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        auto panel = makeInstallPanel(installPanelCases[claude ? 1 : 4], recorder.dependencies(clock, nullptr),
                                      {ClientInstallPanelView::Layout::stacked, true, false});
        QSignalSpy actions(panel.get(), &ClientInstallPanelView::actionInvoked);
        InstallActionButton* copy = panel->copyButton();
        EXPECT_EQ(copy->symbolName(), QStringLiteral("doc.on.doc"));
        copy->button()->click();
        // At once: the command, the confirmation and the report; the server starts on the next turn.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("codex mcp add Glimmerdeck -- '/home/u/glimmerdeck-mcp'"));
        EXPECT_TRUE(panel->showsCopiedConfirmation());
        EXPECT_EQ(copy->symbolName(), QStringLiteral("checkmark"));
        EXPECT_EQ(copy->buttonStyle(), Style::primary);
        EXPECT_EQ(copy->title(), claude ? QStringLiteral("Copy Server Command") : QStringLiteral("Copy CLI Command"));
        ASSERT_EQ(actions.count(), 1);
        EXPECT_EQ(actions.at(0).at(0).value<ClientInstallPanelView::Action>(), ClientInstallPanelView::Action::copyInvoked);
        // The clock may only be moved once the confirmation's sleep is registered with it; a sleep
        // begun after the advance would count its two seconds from a later time.
        ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return recorder.count(QStringLiteral("server started")) == 1 && clock->sleeperCount() == 1; }));

        // With the first press at 0 s, the second comes at 1 s. At 1.999 s the confirmation still
        // shows and at 2.000 s it is gone, though the second press's own two seconds run to 3 s.
        clock->advance(std::chrono::seconds(1));
        copy->button()->click();
        // The second press adds a sleep beside the first and does not replace it, hence two
        // sleepers.
        ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == 2; }));
        clock->advance(std::chrono::milliseconds(999));
        EXPECT_TRUE(panel->showsCopiedConfirmation());
        clock->advance(std::chrono::milliseconds(1));
        EXPECT_FALSE(panel->showsCopiedConfirmation());
        EXPECT_EQ(copy->symbolName(), QStringLiteral("doc.on.doc"));
        EXPECT_EQ(copy->buttonStyle(), Style::secondary);
        // The second press's own end finds the confirmation already gone and leaves it so.
        clock->advance(std::chrono::seconds(1));
        EXPECT_FALSE(panel->showsCopiedConfirmation());
        // The clock is shared by both rounds, and the next one waits for exactly one sleeper, so
        // none may be left over.
        EXPECT_EQ(clock->sleeperCount(), 0U);
        // Each press switches the server on again. Waiting for the second run also makes sure it
        // is done with the recorder, which is destroyed at the end of this round.
        ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return recorder.count(QStringLiteral("server started")) == 2; }));
        EXPECT_EQ(recorder.count(QStringLiteral("install")), 0);
    }
}

TEST(ClientInstallPanelViewTest, TheConfirmationFadesInUnlessMotionIsReducedAndKeepsItsTiming) {
    auto clock = std::make_shared<VirtualClock>();
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced" : "animated");
        // Declared before the panel that uses its pointer, so it is destroyed after it.
        ScreenshotPlaceholderPulse pulse(clock, reduced);
        InstallPanelRecorder recorder;
        auto panel = makeInstallPanel(installPanelCases[4], recorder.dependencies(clock, &pulse),
                                      {ClientInstallPanelView::Layout::stacked, true, true});
        panel->show();
        // The clock runs on from the previous round, so times are measured from this press and not
        // from zero.
        const Nanoseconds pressed = clock->continuousNow();
        QAbstractButton* copy = panel->copyButton()->button();
        copy->click();
        // The fade is seen through the graphics effect it puts on the button: present right after
        // the press when animated, absent when motion is reduced.
        EXPECT_EQ(copy->graphicsEffect() != nullptr, !reduced);
        EXPECT_TRUE(panel->showsCopiedConfirmation());
        // The confirmation's end sleeps beside the fade's frames, if any.
        ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() == (reduced ? 1U : 2U); }));
        // Frame by frame until the fade is over, well within the confirmation.
        for (int frame = 0; frame < 30 && copy->graphicsEffect(); ++frame) {
            // One frame at a time, because the fade has to register its next sleep before the
            // clock moves again.
            clock->advance(std::chrono::milliseconds(16));
            ::glimmerdeck::test::waitUntil([&] { return clock->sleeperCount() >= 1U; });
        }
        EXPECT_EQ(copy->graphicsEffect(), nullptr);
        // The fade ends on a frame and not at its exact length, so the bound leaves room for that
        // while still catching one that runs far too long.
        EXPECT_LT(clock->continuousNow() - pressed, ClientInstallPanelView::copiedConfirmationFade * 2);
        // Moves to one millisecond before the confirmation's end, whatever the fade has used up.
        // If it took ten frames, or 160 ms, of the two seconds, the step is 2000 - 1 - 160 = 1839
        // ms.
        clock->advance(pressed + ClientInstallPanelView::copiedConfirmationDuration - std::chrono::milliseconds(1) -
                       clock->continuousNow());
        EXPECT_TRUE(panel->showsCopiedConfirmation());
        clock->advance(std::chrono::milliseconds(1));
        EXPECT_FALSE(panel->showsCopiedConfirmation());
        // Going back to the plain button fades as well, so the effect is there again when animated
        // and still absent when motion is reduced.
        EXPECT_EQ(copy->graphicsEffect() != nullptr, !reduced);
        EXPECT_TRUE(copy->isVisible());
    }
}

TEST(ClientInstallPanelViewTest, TheDownloadOnlyOpensTheVendorsPage) {
    auto clock = std::make_shared<VirtualClock>();
    InstallPanelRecorder recorder;
    std::vector<QUrl> opened;
    auto panel = makeInstallPanel(installPanelCases[0], recorder.dependencies(clock, nullptr),
                                  {ClientInstallPanelView::Layout::stacked, true, true}, &opened);
    QSignalSpy actions(panel.get(), &ClientInstallPanelView::actionInvoked);
    panel->mainButton()->button()->click();
    // Comparing the whole list also proves the page was opened once, not twice.
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://claude.ai/download"))});
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(0).value<ClientInstallPanelView::Action>(), ClientInstallPanelView::Action::downloadInvoked);
    // The copy button starts the server on a later turn of the event loop, so one turn is run here
    // to give a wrongly queued start the chance to show. The panel is never shown, so no refresh
    // is expected either.
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.events.empty());
}

TEST(ClientInstallPanelViewTest, EachShowingRefreshesTheClientsState) {
    auto clock = std::make_shared<VirtualClock>();
    InstallPanelRecorder recorder;
    auto panel = makeInstallPanel(installPanelCases[2], recorder.dependencies(clock, nullptr), {});
    panel->show();
    ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return recorder.count(QStringLiteral("refresh")) == 1; }));
    // Calling show() on a visible widget sends no new show event, so the panel has to be hidden
    // before it can be shown a second time.
    panel->hide();
    panel->show();
    ASSERT_TRUE(::glimmerdeck::test::waitUntil([&] { return recorder.count(QStringLiteral("refresh")) == 2; }));
}

TEST(ClientInstallPanelViewTest, TheStateAndConnectionFollowTheHostAndTheRowLayoutPutsTheStatusBehindAGap) {
    auto clock = std::make_shared<VirtualClock>();
    InstallPanelRecorder recorder;
    auto codex = std::make_unique<CodexDesktopInstallPanelView>(recorder.dependencies(clock, nullptr),
                                                                ClientInstallPanelView::Options{ClientInstallPanelView::Layout::row, true, true});
    // Set before any state is given, so the text below also covers the panel's initial state,
    // which counts as not configured.
    codex->setConnected(true);
    EXPECT_EQ(codex->connectionLine()->text(),
              QStringLiteral("Codex is connected right now. Glimmerdeck is not saved in Codex's shared MCP config yet."));
    // Once the configuration is saved, the connection line drops its second sentence, although the
    // connection itself has not changed.
    codex->setState({CodexKind::configured, true});
    EXPECT_EQ(codex->connectionLine()->text(), QStringLiteral("Codex is connected right now."));
    EXPECT_EQ(codex->mainButton()->title(), QStringLiteral("Reinstall"));
    codex->resize(900, codex->sizeHint().height());
    codex->show();
    // Positions are read only after the window is on screen, when the layout has been applied.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(codex.get()));
    const QRect copy = codex->copyButton()->geometry();
    // The status line is mapped into the panel's coordinates to compare with the button's
    // geometry. QRect::right() is the last pixel inside: a button at x = 100 and 50 wide gives
    // 149, so the status must start at 157 or later, leaving at least seven free pixels.
    EXPECT_GE(codex->statusLine()->mapTo(codex.get(), QPoint(0, 0)).x(), copy.right() + 8);
    EXPECT_LT(codex->mainButton()->geometry().left(), copy.left());

    auto stacked = makeInstallPanel(installPanelCases[4], recorder.dependencies(clock, nullptr),
                                    {ClientInstallPanelView::Layout::stacked, true, true});
    stacked->resize(500, stacked->sizeHint().height());
    stacked->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(stacked.get()));
    // In the stacked layout the status goes below the button, so the same comparison is made on y,
    // again from the last pixel row inside the button.
    EXPECT_GE(stacked->statusLine()->mapTo(stacked.get(), QPoint(0, 0)).y(),
              stacked->mainButton()->geometry().bottom() + ClientInstallPanelView::stackedSpacing);
}

// Seven states in two palettes, with and without the copy button, compact and large, make 56
// pictures. Beyond drawing them, the test checks that the status text fits in each.
TEST(ClientInstallPanelViewTest, GrabsEveryStateInALightAndADarkPalette) {
    QTemporaryDir grabs;
    ASSERT_TRUE(grabs.isValid());
    auto clock = std::make_shared<VirtualClock>();
    for (const bool dark : {false, true}) {
        for (const auto& c : installPanelCases) {
            for (const bool advanced : {false, true}) {
                for (const bool compact : {true, false}) {
                    SCOPED_TRACE(c.label);
                    InstallPanelRecorder recorder;
                    auto panel = makeInstallPanel(c, recorder.dependencies(clock, nullptr),
                                                  {ClientInstallPanelView::Layout::stacked, advanced, compact});
                    // The cast holds because makeInstallPanel() builds this type whenever the flag
                    // is set. Tying the connection to the advanced option draws both connection
                    // texts for Claude without another loop.
                    if (c.claude) static_cast<ClaudeDesktopInstallPanelView*>(panel.get())->setConnected(advanced);
                    panel->setPalette(detailGrabs::palette(dark));
                    panel->setAutoFillBackground(true);
                    // heightForWidth() gives -1 when the height does not depend on the width; the
                    // size hint is used then.
                    panel->resize(460, panel->heightForWidth(460) > 0 ? panel->heightForWidth(460) : panel->sizeHint().height());
                    // The panel is never shown, so the layout is applied by hand before the
                    // picture is taken and the label heights are read.
                    panel->layout()->activate();
                    const QImage image = panel->grab().toImage();
                    // The name holds all four choices, so no picture overwrites another: for
                    // example "install-panel-claude-stale-advanced-compact-" followed by the
                    // palette's name.
                    detailGrabs::save(image, grabs.path(),
                                      QStringLiteral("install-panel-%1-%2-%3-%4.png")
                                          .arg(QString::fromUtf8(c.label), advanced ? QStringLiteral("advanced") : QStringLiteral("basic"),
                                               compact ? QStringLiteral("compact") : QStringLiteral("large"),
                                               detailGrabs::paletteName(dark)));
                    // The status text is laid out whole, never cut.
                    QLabel* status = panel->statusLine()->findChildren<QLabel*>().last();
                    // A label that wraps to two lines at its width needs the height of two lines;
                    // one that is given less would lose its last line.
                    EXPECT_GE(status->height(), status->heightForWidth(status->width()));
                }
            }
        }
    }
}

} // namespace
} // namespace glimmerdeck::ui
