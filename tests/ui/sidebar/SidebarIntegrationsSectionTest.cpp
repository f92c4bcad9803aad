// The sidebar's Assistants panel: each client's state from its connection and install state, the
// session count and its tooltip, how the rows are read and which request each click makes, and the
// dots and divider in a light and a dark palette (also into $GLIMMERDECK_GRAB_DIR when set).
#include "ui/sidebar/SidebarIntegrationsSection.h"

#include "support/TempRoot.h"
#include "support/ui/DetailGrabPalettes.h"
#include "ui/widgets/LabelColors.h"

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace glimmerdeck::ui {
namespace {

// Each test builds its own section, so nothing carries over from one test to the next. The temp
// root base supplies root(), which the palette test hands to the image saver, and the aliases keep
// the case tables short.
class SidebarIntegrationsSectionTest : public glimmerdeck::test::TempRootTest {
protected:
    using Status = SidebarAssistantClientRow::Status;
    using Tone = SidebarAssistantClientRow::Tone;
    using ClaudeKind = ClaudeDesktopInstallState::Kind;
    using CodexKind = CodexDesktopInstallState::Kind;
};

// A live connection outranks every install state: a connected client reads "Connected" even when
// its install state is not installed or not configured. Only without a connection does the install
// state decide, and for a configured client its flag then splits "Configured" (true) from "Update
// available" (false).
TEST_F(SidebarIntegrationsSectionTest, EachRowShowsConnectedFirstThenItsInstallState) {
    const struct {
        const char* label;
        bool connected;
        ClaudeDesktopInstallState claude;
        CodexDesktopInstallState codex;
        const char* claudeText;
        const char* codexText;
        Tone claudeTone;
        Tone codexTone;
    } cases[] = {
        {"connected, not configured", true, {ClaudeKind::notConfigured}, {CodexKind::notConfigured}, "Connected",
         "Connected", Tone::connected, Tone::connected},
        {"connected, not installed", true, {ClaudeKind::claudeNotInstalled}, {CodexKind::configured, false},
         "Connected", "Connected", Tone::connected, Tone::connected},
        {"not installed", false, {ClaudeKind::claudeNotInstalled}, {CodexKind::notConfigured}, "Not installed",
         "Not configured", Tone::inactive, Tone::inactive},
        {"configured", false, {ClaudeKind::configured, true}, {CodexKind::configured, true}, "Configured",
         "Configured", Tone::configured, Tone::configured},
        {"stale launcher", false, {ClaudeKind::configured, false}, {CodexKind::configured, false}, "Update available",
         "Update available", Tone::updateAvailable, Tone::updateAvailable},
        // The path flag only counts for a configured client.
        {"not configured", false, {ClaudeKind::notConfigured, true}, {CodexKind::notConfigured, true},
         "Not configured", "Not configured", Tone::inactive, Tone::inactive},
    };
    // One section serves all the cases in turn, so a state that lingered would show up. The third
    // case, for example, follows two connected ones and must fall back to "Not installed" and "Not
    // configured".
    SidebarIntegrationsSection section;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The state is passed as one whole value. Fields left out, here the session count and
        // client names, take their defaults instead of keeping what an earlier call set.
        section.setState({.isClaudeConnected = c.connected, .isCodexConnected = c.connected, .claudeState = c.claude,
                          .codexState = c.codex});
        const SidebarAssistantClientRow* claude = section.claudeRow();
        const SidebarAssistantClientRow* codex = section.codexRow();
        EXPECT_EQ(SidebarAssistantClientRow::statusText(claude->status()), QString::fromUtf8(c.claudeText));
        EXPECT_EQ(SidebarAssistantClientRow::statusText(codex->status()), QString::fromUtf8(c.codexText));
        EXPECT_EQ(SidebarAssistantClientRow::tone(claude->status()), c.claudeTone);
        EXPECT_EQ(SidebarAssistantClientRow::tone(codex->status()), c.codexTone);
        // The accessible name joins client and state, as in "Codex, Update available", because the
        // row is exposed as a single button with no child elements that could carry the state.
        EXPECT_EQ(claude->accessibleName(), QStringLiteral("Claude Desktop, ") + QString::fromUtf8(c.claudeText));
        EXPECT_EQ(codex->accessibleName(), QStringLiteral("Codex, ") + QString::fromUtf8(c.codexText));
        // Only the exact word counts, so "Connected", "Update available" and "Not configured" all
        // expect the plain "Manage" tooltip. The flag is read from the Claude text but also judges
        // the Codex tooltip, which works because both columns say "Configured" in the same case. A
        // case where just one client is configured needs a flag for each.
        const bool setUp = std::string_view(c.claudeText) == "Configured";
        EXPECT_EQ(claude->toolTip(),
                  setUp ? QStringLiteral("Claude Desktop is set up to search your library when connected. Manage "
                                         "access and setup.")
                        : QStringLiteral("Manage Claude Desktop setup"));
        EXPECT_EQ(codex->toolTip(),
                  setUp ? QStringLiteral("Codex is set up to search your library when connected. Manage access and "
                                         "setup.")
                        : QStringLiteral("Manage Codex setup"));
    }
    // Codex has no not-installed state: none of its install states reads so.
    for (const CodexDesktopInstallState state : {CodexDesktopInstallState{CodexKind::configured, true},
                                                 CodexDesktopInstallState{CodexKind::configured, false},
                                                 CodexDesktopInstallState{CodexKind::notConfigured, false}})
        EXPECT_NE(SidebarIntegrationsSection::codexStatus(false, state), Status::notInstalled);
}

// The count alone decides whether anything shows, and the names only fill the tooltip. A count of
// -1 with "Codex" listed gives no text and no tooltip, while a count of 1 with no names still
// gives the tooltip's lead-in with nothing after it.
TEST_F(SidebarIntegrationsSectionTest, TheSessionCountShowsFromOneWithTheClientsAsTooltip) {
    const struct {
        qint64 count;
        QStringList clients;
        const char* text;
        const char* tip;
    } cases[] = {
        {-1, {QStringLiteral("Codex")}, "", ""},
        {0, {}, "", ""},
        {1, {QStringLiteral("Claude Desktop")}, "1 connection", "Active assistant sessions: Claude Desktop"},
        {1, {}, "1 connection", "Active assistant sessions: "},
        {2, {QStringLiteral("Claude Desktop"), QStringLiteral("Codex")}, "2 connections",
         "Active assistant sessions: Claude Desktop, Codex"},
        {12, {QStringLiteral("zed <dev>")}, "12 connections", "Active assistant sessions: zed <dev>"},
    };
    SidebarIntegrationsSection section;
    // A child widget reports itself visible only once its window is shown, so without this the
    // visibility check below would fail for every count from one up.
    section.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        section.setState({.connectionCount = c.count, .connectedClients = c.clients});
        const QLabel* count = section.connectionCountLabel();
        EXPECT_EQ(count->isVisible(), c.count >= 1);
        EXPECT_EQ(SidebarIntegrationsSection::connectionCountText(c.count), QString::fromUtf8(c.text));
        // The label's own text is checked only while it is shown. For a hidden label just the
        // static text function is held to an empty string.
        if (c.count >= 1) {
            EXPECT_EQ(count->text(), QString::fromUtf8(c.text));
        }
        EXPECT_EQ(count->toolTip(), QString::fromUtf8(c.tip));
        EXPECT_EQ(count->textFormat(), Qt::PlainText);
    }
}

// Claude's row must raise only the debug request and Codex's row only the configure request. The
// spies are never cleared, so their sizes are running totals across the whole test.
TEST_F(SidebarIntegrationsSectionTest, EachRowAsksForItsOwnClientByClickKeyOrPressAction) {
    SidebarIntegrationsSection section;
    // The click points come from the rows' own geometry, so the section gets a size and is shown
    // before any rectangle is read.
    section.resize(260, section.sizeHint().height());
    section.show();
    QSignalSpy debug(&section, &SidebarIntegrationsSection::showMCPDebugRequested);
    QSignalSpy codex(&section, &SidebarIntegrationsSection::configureCodexRequested);
    SidebarAssistantClientRow* claudeRow = section.claudeRow();
    SidebarAssistantClientRow* codexRow = section.codexRow();

    // Anywhere on the row: the dot, the gap before the state, the state.
    for (const QPoint at : {claudeRow->dotRect().center().toPoint(),
                            QPoint(int(claudeRow->nameRect().right()) + 6, claudeRow->height() / 2),
                            claudeRow->statusRect().center().toPoint()})
        QTest::mouseClick(claudeRow, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(debug.size(), 3);
    EXPECT_EQ(codex.size(), 0);
    QTest::keyClick(codexRow, Qt::Key_Space);
    QTest::keyClick(codexRow, Qt::Key_Return);
    // Qt owns the returned interface, so the test must not delete it.
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(codexRow);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->role(), QAccessible::Button);
    EXPECT_EQ(access->childCount(), 0);
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Space, Return and the accessible press make one request each, three in all. The debug total
    // still stands at the three mouse clicks, which shows that no Codex input reached the other
    // signal.
    EXPECT_EQ(codex.size(), 3);
    EXPECT_EQ(debug.size(), 3);
    // The key clicks above are sent straight to the row and would arrive whatever its focus
    // policy, so reaching it by Tab is checked separately. With this policy a mouse click does not
    // take the focus.
    EXPECT_EQ(codexRow->focusPolicy(), Qt::TabFocus);
}

TEST_F(SidebarIntegrationsSectionTest, DotsAndDividerReadInALightAndADarkPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(detailGrabs::paletteName(dark).toStdString());
        SidebarIntegrationsSection section;
        section.setPalette(detailGrabs::palette(dark));
        // The exact comparisons with the window colour below need the background to be painted in
        // that very colour.
        section.setAutoFillBackground(true);
        section.resize(260, section.sizeHint().height());
        section.show();
        const QColor window = section.palette().color(QPalette::Window);
        // Every call grabs the section afresh, so the colour belongs to the latest state. The
        // dot's centre is mapped from row to section coordinates and used directly as an image
        // pixel, which assumes a device pixel ratio of 1.
        const auto dotColour = [&section](const SidebarAssistantClientRow* row) {
            const QImage image = section.grab().toImage();
            return image.pixelColor(row->mapTo(&section, row->dotRect().center().toPoint()));
        };
        // Channels run from 0 to 1, so 0.02 allows about 5 steps out of 255 for rounding and
        // blending.
        const auto expectNear = [](QColor a, QColor b) {
            EXPECT_NEAR(a.redF(), b.redF(), 0.02) << a.name().toStdString() << " " << b.name().toStdString();
            EXPECT_NEAR(a.greenF(), b.greenF(), 0.02) << a.name().toStdString() << " " << b.name().toStdString();
            EXPECT_NEAR(a.blueF(), b.blueF(), 0.02) << a.name().toStdString() << " " << b.name().toStdString();
        };

        // Claude is connected, while Codex is configured with its flag off, so a single grab can
        // show both the green and the orange dot.
        section.setState({.connectionCount = 2, .connectedClients = {QStringLiteral("Claude Desktop")},
                          .isClaudeConnected = true, .codexState = {CodexKind::configured, false}});
        const QColor green = dotColour(section.claudeRow());
        const QColor orange = dotColour(section.codexRow());
        // These margins test the hue itself. The comparisons with toneColor that follow would pass
        // for any colour, as long as the row painted what that function returns.
        EXPECT_GT(green.greenF(), green.redF() + 0.3);
        EXPECT_GT(orange.redF(), orange.blueF() + 0.5);
        expectNear(green, SidebarAssistantClientRow::toneColor(Tone::connected, section.palette()));
        expectNear(orange, SidebarAssistantClientRow::toneColor(Tone::updateAvailable, section.palette()));

        // "Configured" is no warning: a green ring, the window showing through its middle.
        section.setState({.codexState = {CodexKind::configured, true}});
        {
            const QImage image = section.grab().toImage();
            const SidebarAssistantClientRow* codex = section.codexRow();
            const QPointF centre = codex->dotRect().center();
            // Half the dot's side left of the centre is the ring's outer edge, and half the ring's
            // width back inwards is the middle of its stroke. With a side of 8, a ring of 2 and a
            // centre at x = 20, that is 20 - 4 + 1 = 17.
            const QPoint edge = codex->mapTo(&section, QPointF(centre.x() - SidebarAssistantClientRow::dotSide / 2 +
                                                                   SidebarAssistantClientRow::ringWidth / 2,
                                                               centre.y())
                                                           .toPoint());
            const QColor ring = image.pixelColor(edge);
            EXPECT_GT(ring.greenF(), ring.redF() + 0.2) << ring.name().toStdString();
            EXPECT_EQ(image.pixelColor(codex->mapTo(&section, centre.toPoint())), window);
        }
        const QImage connected = section.grab().toImage();
        detailGrabs::save(connected, root(),
                          QStringLiteral("sidebar-integrations-connected-%1.png").arg(detailGrabs::paletteName(dark)));
        // The divider along the top edge stands out of the window.
        EXPECT_NE(connected.pixelColor(section.width() / 2, 0), window);
        // Two pixels down the window colour is back, so the divider takes up no more than the top
        // two pixel rows.
        EXPECT_EQ(connected.pixelColor(section.width() / 2, 2), window);

        section.setState({.claudeState = {ClaudeKind::claudeNotInstalled}});
        QColor secondary = labelColors::secondary(section.palette());
        // The secondary colour over the window.
        const double a = secondary.alphaF();
        // The secondary colour may be translucent while a grabbed pixel is already blended, so the
        // expected value is mixed by hand. Black at alpha 0.5 over white, for instance, gives 0 *
        // 0.5 + 1 * 0.5 = 0.5 in each channel.
        const QColor blended = QColor::fromRgbF(float(secondary.redF() * a + window.redF() * (1 - a)),
                                                float(secondary.greenF() * a + window.greenF() * (1 - a)),
                                                float(secondary.blueF() * a + window.blueF() * (1 - a)));
        expectNear(dotColour(section.claudeRow()), blended);
        detailGrabs::save(section.grab().toImage(), root(),
                          QStringLiteral("sidebar-integrations-idle-%1.png").arg(detailGrabs::paletteName(dark)));
    }
}

} // namespace
} // namespace glimmerdeck::ui
