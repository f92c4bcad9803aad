// The install state views and the connection sentence: the banner only while the entry is there and
// current, the description by context otherwise, the framed and the chromeless forms, every state
// grabbed in a light and a dark palette, and the sentence for each state, connected or not.
#include "ui/assistants/ClaudeDesktopInstallStateView.h"
#include "ui/assistants/CodexDesktopInstallStateView.h"
#include "ui/assistants/ConnectionStatusText.h"

#include "support/ui/DetailGrabPalettes.h"

#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace glimmerdeck::ui {
namespace {

using ClaudeKind = ClaudeDesktopInstallState::Kind;
using CodexKind = CodexDesktopInstallState::Kind;
using Context = ClientInstallStateView::Context;

// Runs one table of install states through both view classes, which a small factory builds behind
// their common base, so the loops need not know which client a row is for. Each row holds the
// state to set and whether the banner is due, while the expected wording comes from a separate
// helper keyed by client, banner and context. The same table feeds the text and layout checks and
// the rendered images, so a new row is picked up by both. The connection sentences come from plain
// functions and are checked by direct calls, without a widget.
struct InstallStateViewCase {
    const char* label;
    // Picks the state field that counts: true reads claudeState, false reads codexState. The other
    // field stays value-initialised and the factory does not look at it.
    bool claude;
    ClaudeDesktopInstallState claudeState;
    CodexDesktopInstallState codexState;
    bool banner;
};

// The flag after the kind separates a stale entry from a current one: configured with false
// expects the description, configured with true expects the banner. A kind other than configured
// expects the description too.
const InstallStateViewCase installStateViewCases[] = {
    {"claude-not-installed", true, {ClaudeKind::claudeNotInstalled, false}, {}, false},
    {"claude-not-configured", true, {ClaudeKind::notConfigured, false}, {}, false},
    {"claude-stale", true, {ClaudeKind::configured, false}, {}, false},
    {"claude-current", true, {ClaudeKind::configured, true}, {}, true},
    {"codex-not-configured", false, {}, {CodexKind::notConfigured, false}, false},
    {"codex-stale", false, {}, {CodexKind::configured, false}, false},
    {"codex-current", false, {}, {CodexKind::configured, true}, true},
};

// Each view takes its own state struct, so the state has to be set while the concrete type is
// still known; the callers then see only the base. On return the local pointer is moved into one
// to the base, and the caller owns the view.
std::unique_ptr<ClientInstallStateView> makeInstallStateView(const InstallStateViewCase& c, Context context, bool chromeless) {
    if (c.claude) {
        auto view = std::make_unique<ClaudeDesktopInstallStateView>(context, chromeless);
        view->setState(c.claudeState);
        return view;
    }
    auto view = std::make_unique<CodexDesktopInstallStateView>(context, chromeless);
    view->setState(c.codexState);
    return view;
}

// The banner outranks the context: with it the sentence is the same in onboarding and in settings.
// Without it the kind of state plays no part, so claude-stale and claude-not-configured expect the
// same text in the same context. The sentences are written out in full, so a change of wording in
// a view has to be made here as well.
QString installStateExpectedText(bool claude, bool banner, Context context) {
    if (claude) {
        if (banner) return QStringLiteral("You're all set \u2014 Glimmerdeck is installed in Claude Desktop.");
        return context == Context::settings
                   ? QStringLiteral("Install the Glimmerdeck MCP server so Claude can search, fetch, and open your screenshots.")
                   : QStringLiteral("Let Claude search, fetch, and open screenshots from Glimmerdeck. You'll approve access "
                                    "when Claude connects.");
    }
    if (banner) return QStringLiteral("You're all set \u2014 Glimmerdeck is configured for Codex.");
    return context == Context::settings
               ? QStringLiteral("Install the Glimmerdeck MCP server in Codex's shared config so Codex can search, fetch, "
                                "and open your screenshots.")
               : QStringLiteral("Let Codex search, fetch, and open screenshots from Glimmerdeck. You'll approve access when "
                                "Codex connects.");
}

TEST(ClientInstallStateViewTest, TheBannerShowsOnlyWhileTheEntryIsCurrentAndTheDescriptionFollowsTheContext) {
    for (const auto& c : installStateViewCases) {
        for (const Context context : {Context::onboarding, Context::settings}) {
            SCOPED_TRACE(c.label);
            auto view = makeInstallStateView(c, context, false);
            EXPECT_EQ(view->showsBanner(), c.banner);
            EXPECT_EQ(view->shownText(), installStateExpectedText(c.claude, c.banner, context));
            EXPECT_TRUE(view->textLabel()->wordWrap());
            const QMargins margins = view->layout()->contentsMargins();
            // Framed: the banner padded all round, the description centred between side paddings.
            EXPECT_EQ(margins.left(), c.banner ? ClientInstallStateView::bannerPadding : ClientInstallStateView::descriptionSidePadding);
            // Only the banner is padded above; a description starts right at the top edge.
            EXPECT_EQ(margins.top(), c.banner ? ClientInstallStateView::bannerPadding : 0);
            // The mask drops the vertical alignment flags, so the comparison does not depend on
            // how the text is placed from top to bottom.
            EXPECT_EQ(view->textLabel()->alignment() & Qt::AlignHorizontal_Mask, c.banner ? Qt::AlignLeading : Qt::AlignHCenter);
            // The chromeless form loses its margins and its centring for banner and description
            // alike. A default QMargins is 0 on all four sides.
            auto bare = makeInstallStateView(c, context, true);
            EXPECT_EQ(bare->layout()->contentsMargins(), QMargins());
            EXPECT_EQ(bare->textLabel()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeading);
        }
    }
}

// Takes one living view through stale, current and not configured, so the switch is checked in
// both directions and not just on a fresh widget. No event loop runs between setState and the
// checks, so the change has to be complete when setState returns.
TEST(ClientInstallStateViewTest, TheViewDropsTheDescriptionInTheUpdateThatMakesTheEntryCurrent) {
    ClaudeDesktopInstallStateView view(Context::settings, true);
    view.setState({ClaudeKind::configured, false});
    EXPECT_FALSE(view.showsBanner());
    view.setState({ClaudeKind::configured, true});
    EXPECT_TRUE(view.showsBanner());
    // The whole text has to equal the banner's sentence, so a description still shown beside it
    // would fail here.
    EXPECT_EQ(view.shownText(), installStateExpectedText(true, true, Context::settings));
    view.setState({ClaudeKind::notConfigured, false});
    EXPECT_FALSE(view.showsBanner());
}

// Two palettes, seven states and two forms give 28 images, each from a view of its own.
TEST(ClientInstallStateViewTest, GrabsEveryStateFramedAndBareInALightAndADarkPalette) {
    // The directory is deleted with its contents when this object goes out of scope.
    QTemporaryDir grabs;
    ASSERT_TRUE(grabs.isValid());
    for (const bool dark : {false, true}) {
        for (const auto& c : installStateViewCases) {
            for (const bool chromeless : {false, true}) {
                SCOPED_TRACE(c.label);
                auto view = makeInstallStateView(c, Context::settings, chromeless);
                view->setPalette(detailGrabs::palette(dark));
                // The view then paints its own Window colour behind its content, which gives the
                // pixel sampled below a known colour to be compared with.
                view->setAutoFillBackground(true);
                // The text wraps, so the right height depends on the width. A widget without
                // height-for-width answers -1, and the size hint's height is taken instead.
                view->resize(440, view->heightForWidth(440) > 0 ? view->heightForWidth(440) : view->sizeHint().height());
                const QImage image = view->grab().toImage();
                // State, form and palette all go into the file name: a stale Codex entry without
                // its frame starts with install-state-codex-stale-bare.
                detailGrabs::save(image, grabs.path(),
                                  QStringLiteral("install-state-%1-%2-%3.png")
                                      .arg(QString::fromUtf8(c.label), chromeless ? QStringLiteral("bare") : QStringLiteral("framed"),
                                           detailGrabs::paletteName(dark)));
                // The framed banner's green tint lies just inside its outline, at the far edge.
                const QColor window = detailGrabs::palette(dark).color(QPalette::Window);
                // At an image width of 440 this reads x = 436 at half height, near the right edge.
                const QColor inside = image.pixelColor(image.width() - 4, image.height() / 2);
                // Green has to lead red by more than 2: with red at 230, a green of 233 counts as
                // a tint and 232 does not. As the result is compared for equality, a tint on a
                // bare banner or on a framed description fails just as a missing one does.
                EXPECT_EQ(inside.green() > inside.red() + 2 && inside != window, c.banner && !chromeless);
            }
        }
    }
}

// The second argument says whether the client is connected. Idle sentences are the same for the
// entry states tried here, while connected ones add a remark when the entry is stale or missing.
TEST(ConnectionStatusTextTest, EachStateGivesItsSentenceConnectedOrNot) {
    const QString stale = QStringLiteral("The configured Glimmerdeck server path is stale and should be updated.");
    const QString claudeIdle = QStringLiteral("Claude connects to Glimmerdeck only while a conversation is actively using it.");
    const QString codexIdle = QStringLiteral("Codex connects to Glimmerdeck only while a task is actively using it.");
    // With Claude Desktop not installed there is no sentence at all, even when the connected flag
    // is true. The result is an empty optional, which is not the same as an empty string.
    EXPECT_EQ(claudeConnectionStatusText({ClaudeKind::claudeNotInstalled, false}, true), std::nullopt);
    EXPECT_EQ(claudeConnectionStatusText({ClaudeKind::claudeNotInstalled, false}, false), std::nullopt);
    EXPECT_EQ(claudeConnectionStatusText({ClaudeKind::notConfigured, false}, false), claudeIdle);
    EXPECT_EQ(claudeConnectionStatusText({ClaudeKind::configured, true}, false), claudeIdle);
    EXPECT_EQ(claudeConnectionStatusText({ClaudeKind::configured, true}, true), QStringLiteral("Claude Desktop is connected right now."));
    // The first literal ends in a space, which parts the two sentences; a current entry, as above,
    // gets neither the space nor a second sentence.
    EXPECT_EQ(claudeConnectionStatusText({ClaudeKind::configured, false}, true),
              QStringLiteral("Claude Desktop is connected right now. ") + stale);
    EXPECT_EQ(claudeConnectionStatusText({ClaudeKind::notConfigured, false}, true),
              QStringLiteral("Claude Desktop is connected right now. Glimmerdeck is not saved in Claude Desktop's config yet."));
    EXPECT_EQ(codexConnectionStatusText({CodexKind::notConfigured, false}, false), codexIdle);
    // A stale path goes unmentioned while nothing is connected.
    EXPECT_EQ(codexConnectionStatusText({CodexKind::configured, false}, false), codexIdle);
    EXPECT_EQ(codexConnectionStatusText({CodexKind::configured, true}, true), QStringLiteral("Codex is connected right now."));
    EXPECT_EQ(codexConnectionStatusText({CodexKind::configured, false}, true), QStringLiteral("Codex is connected right now. ") + stale);
    EXPECT_EQ(codexConnectionStatusText({CodexKind::notConfigured, false}, true),
              QStringLiteral("Codex is connected right now. Glimmerdeck is not saved in Codex's shared MCP config yet."));
    // The shared builder takes the client's name and an optional further sentence. Without one the
    // text ends at the full stop, with no trailing space.
    EXPECT_EQ(connectionStatusText(QStringLiteral("Codex")), QStringLiteral("Codex is connected right now."));
    EXPECT_EQ(connectionStatusText(QStringLiteral("Codex"), QStringLiteral("More.")), QStringLiteral("Codex is connected right now. More."));
}

} // namespace
} // namespace glimmerdeck::ui
