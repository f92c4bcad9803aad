/*
 * Feeds links to the coordinator and to handleOpenURL and checks what comes out: a command on the
 * router, a log line or a link passed on. One table of links and expected ids serves twice,
 * against screenshotID alone and through the whole route, so both must agree on what is supported.
 * NavigationTest gives the coordinator callbacks that record into events; the router's version
 * noted with each show proves that the window comes up before the command is published. Telephone
 * links take a path of their own, and settings wait for onboarding.
 */
#include "app/lifecycle/OpenURLHandling.h"
#include "app/windows/AppNavigationCoordinator.h"
#include "logging/LogPrivacyRedactor.h"
#include "support/LoggedTempRootTest.h"

#include <QDesktopServices>

#include <gtest/gtest.h>

namespace glimmerdeck::app {
namespace {

// Without an id the link counts as unsupported: it publishes nothing and is logged.
struct DeepLinkCase {
    const char* url;
    std::optional<QString> id;
};

// The rows fix these rules: scheme and action match in any case, but the query name must be a
// lower-case "id". The action may stand as the host or as the first part of the path, and what
// follows it in the path is ignored. The first "id" decides even when it is empty, so "id=&id=ABC"
// gives none while "id=FIRST&id=SECOND" gives FIRST.
const std::vector<DeepLinkCase>& deepLinkCases() {
    // The query is split before it is decoded, so A%26B%3DC stays one value and becomes "A&B=C".
    // White space around the decoded id is cut off: %20X%0A gives "X", and %20%20 leaves nothing
    // and counts as no id. A plus sign stays a plus sign and is not read as a space.
    static const std::vector<DeepLinkCase> cases{
        {"com.qvx.glimmerdeck://open?id=ABC", QStringLiteral("ABC")},
        {"COM.QVX.GLIMMERDECK://OPEN?id=ABC", QStringLiteral("ABC")},
        {"com.qvx.glimmerdeck://open?ID=ABC", std::nullopt},
        {"com.qvx.glimmerdeck:open?id=ABC", QStringLiteral("ABC")},
        {"com.qvx.glimmerdeck:/OPEN/more?id=ABC", QStringLiteral("ABC")},
        {"com.qvx.glimmerdeck://open/more?id=ABC", QStringLiteral("ABC")},
        {"com.qvx.glimmerdeck://open?id=%20%20", std::nullopt},
        {"com.qvx.glimmerdeck://open?id", std::nullopt},
        {"com.qvx.glimmerdeck://open?id=", std::nullopt},
        {"com.qvx.glimmerdeck://show?id=ABC", std::nullopt},
        {"com.qvx.glimmerdeck:?id=ABC", std::nullopt},
        {"com.qvx.glimmerdeck://open?id=&id=ABC", std::nullopt},
        {"com.qvx.glimmerdeck://open?id=FIRST&id=SECOND", QStringLiteral("FIRST")},
        {"com.qvx.glimmerdeck://open?x=1&id=B2", QStringLiteral("B2")},
        {"com.qvx.glimmerdeck://open?id=%20X%0A", QStringLiteral("X")},
        {"com.qvx.glimmerdeck://open?id=A%26B%3DC", QStringLiteral("A&B=C")},
        {"com.qvx.glimmerdeck://open?id=a+b", QStringLiteral("a+b")},
        {"com.qvx.glimmerdeck://open?id=%E2%9C%93/L0/001", QStringLiteral(u"\u2713/L0/001")},
        {"com.qvx.glimmerdeckx://open?id=ABC", std::nullopt},
        {"other://open?id=ABC", std::nullopt},
        {"open?id=ABC", std::nullopt},
        {"", std::nullopt},
    };
    return cases;
}

TEST(AppNavigationCoordinatorTest, ReadsTheAssetIdOfDeepLinksOnly) {
    for (const DeepLinkCase& row : deepLinkCases()) {
        EXPECT_EQ(AppNavigationCoordinator::screenshotID(QUrl(QString::fromUtf8(row.url))), row.id) << row.url;
    }
}

// The limit applies to the decoded id in UTF-8 bytes, not to characters or to the link's length.
// U+2713 is one QChar but three bytes, and nine characters when percent-encoded: 1365 of them make
// 12285 characters in the link and still pass.
TEST(AppNavigationCoordinatorTest, IdsLongerThan4096BytesAreUnsupported) {
    const auto link = [](const QString& id) {
        return QUrl(QStringLiteral("com.qvx.glimmerdeck://open?id=") + QString::fromLatin1(QUrl::toPercentEncoding(id)));
    };
    const struct {
        QString id;
        bool supported;
    } cases[]{
        {QString(4096, QLatin1Char('x')), true},
        {QString(4097, QLatin1Char('x')), false},
        {QString(1365, QChar(0x2713)), true},  // 4095 bytes
        {QString(1366, QChar(0x2713)), false}, // 4098 bytes
    };
    for (const auto& row : cases) {
        const std::optional<QString> id = AppNavigationCoordinator::screenshotID(link(row.id));
        EXPECT_EQ(id.has_value(), row.supported) << row.id.size();
        // An accepted id must come back whole, not cut to the limit.
        if (row.supported) {
            EXPECT_EQ(id, row.id);
        }
    }
}

class NavigationTest : public test::LoggedTempRootTest {
protected:
    NavigationTest() : LoggedTempRootTest(false) {}

    void SetUp() override {
        LoggedTempRootTest::SetUp();
        // The callbacks read the fixture's members when they run, so a test can change
        // onboardingCompleted or hasSettingsAction after set-up and the next call sees it.
        navigation = std::make_unique<AppNavigationCoordinator>(AppNavigationCoordinator::Dependencies{
            .appCommandRouter = &router,
            .isOnboardingCompleted = [this] { return onboardingCompleted; },
            .showMainWindow =
                [this] {
                    // Notes the version at the moment of showing; a command published earlier
                    // would already have raised it.
                    events.push_back(QStringLiteral("show at version %1").arg(router.mainWindowCommandVersion()));
                },
            .openSettingsAction =
                [this]() -> std::function<void()> {
                    // An empty function means that no settings action is available, which is
                    // different from an action that does nothing.
                    if (!hasSettingsAction) return {};
                    return [this] { events.push_back(QStringLiteral("settings action")); };
                },
            .showSettingsWindow = [this] { events.push_back(QStringLiteral("settings window")); },
        });
    }
    void TearDown() override {
        // The coordinator goes before the base class takes down what it set up.
        navigation.reset();
        LoggedTempRootTest::TearDown();
    }

    // Declared before the coordinator, which holds its address and must not outlive it.
    ui::AppCommandRouter router;
    std::unique_ptr<AppNavigationCoordinator> navigation;
    bool onboardingCompleted = false;
    bool hasSettingsAction = false;
    QStringList events;
};

TEST_F(NavigationTest, ADeepLinkShowsTheMainWindowThenPublishesItsScreenshot) {
    handleOpenURL(*navigation, QUrl(QStringLiteral("com.qvx.glimmerdeck://open?id=ABC")));
    // Shown at version 0 with the version at 1 afterwards: the command was published after the
    // window was shown.
    EXPECT_EQ(events, QStringList{QStringLiteral("show at version 0")});
    EXPECT_EQ(router.mainWindowCommandVersion(), 1u);
    EXPECT_EQ(router.latestMainWindowCommand(), ui::MainWindowCommand::openScreenshot(QStringLiteral("ABC")));
    EXPECT_TRUE(logMessages().filter(QStringLiteral("Ignoring")).isEmpty());
}

TEST_F(NavigationTest, EveryOpenRequestEitherPublishesItsScreenshotOrIsLoggedAsUnsupported) {
    // Counts the supported rows so far. For the first one it becomes 1 and the show is expected at
    // version 0; an unsupported row leaves it as it is, which the check at the loop's end
    // confirms.
    std::uint64_t version = 0;
    for (const DeepLinkCase& row : deepLinkCases()) {
        const QUrl url(QString::fromUtf8(row.url));
        // The log grows over the whole loop, so its state before the row is kept and just the
        // lines added since are compared.
        const QStringList logged = logMessages();
        events.clear();
        handleOpenURL(*navigation, url);
        if (row.id) {
            ++version;
            EXPECT_EQ(events, QStringList{QStringLiteral("show at version %1").arg(version - 1)}) << row.url;
            EXPECT_EQ(router.latestMainWindowCommand(), ui::MainWindowCommand::openScreenshot(*row.id)) << row.url;
            EXPECT_EQ(logMessages(), logged) << row.url;
        } else {
            EXPECT_TRUE(events.isEmpty()) << row.url;
            EXPECT_EQ(logMessages().mid(logged.size()),
                      QStringList{QStringLiteral("Ignoring unsupported open URL: ") +
                                  LogPrivacyRedactor::stableToken(url.toString(QUrl::FullyEncoded), QStringLiteral("url"))})
                << row.url;
        }
        EXPECT_EQ(router.mainWindowCommandVersion(), version) << row.url;
    }
}

TEST_F(NavigationTest, AnUnsupportedURLIsLoggedAsATokenAndChangesNothing) {
    // Three ways to be unsupported: another action, an id of 5000 bytes where 4096 are allowed,
    // and a foreign scheme.
    const QStringList urls{QStringLiteral("com.qvx.glimmerdeck://show?id=private-name-4711"),
                           QStringLiteral("com.qvx.glimmerdeck://open?id=") + QString(5000, QLatin1Char('q')),
                           QStringLiteral("https://example.invalid/private-name-4711")};
    for (const QString& text : urls) handleOpenURL(*navigation, QUrl(text));

    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(router.mainWindowCommandVersion(), 0u);
    // One line per link, in order. The expected tokens come from the same function the log uses,
    // so these lines alone would not show whether a token gives away its text; the two searches at
    // the end check that.
    QStringList expected;
    for (const QString& text : urls) {
        expected.append(QStringLiteral("Ignoring unsupported open URL: ") +
                        LogPrivacyRedactor::stableToken(QUrl(text).toString(QUrl::FullyEncoded), QStringLiteral("url")));
    }
    EXPECT_EQ(logMessages(), expected);
    EXPECT_FALSE(logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("private-name")));
    EXPECT_FALSE(logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("qqqq")));
}

// Receives what the desktop is asked to open for one scheme.
class DesktopURLCatcher : public QObject {
    Q_OBJECT

public:
    // Keeps the links in the order they arrive, repeats included, so the test can compare the
    // whole sequence.
    QList<QUrl> opened;

public Q_SLOTS:
    // Has to be a slot: QDesktopServices calls its handler by name through the meta-object, which
    // is also why the moc output is included at the end of the file.
    void open(const QUrl& url) { opened.append(url); }
};

// A telephone address reaches the detail on screen ("Call" or "Text"), else the desktop's handler,
// and is never logged as unsupported.
TEST_F(NavigationTest, TelephoneAddressesArePassedOnNotIgnored) {
    DesktopURLCatcher desktop;
    // URL handlers hold for the whole process and point to a local object here, so they are
    // removed before the test ends.
    QDesktopServices::setUrlHandler(QStringLiteral("tel"), &desktop, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("sms"), &desktop, "open");
    QList<QUrl> offered;
    // Captured by reference, so changing it later alters the answer of the same routes.
    bool detailTakes = true;
    const OpenURLRoutes routes{.offerToDetail =
                                   [&](const QUrl& url) {
                                       offered.append(url);
                                       return detailTakes;
                                   },
                               .openThroughDesktop = {}};
    const QUrl call(QStringLiteral("tel:+15551234567"));
    const QUrl text(QStringLiteral("sms:+15551234567"));

    // The detail takes the call, so the desktop must not get it as well.
    handleOpenURL(*navigation, call, routes);
    EXPECT_EQ(offered, QList<QUrl>{call});
    EXPECT_TRUE(desktop.opened.isEmpty());

    detailTakes = false;
    // Refused by the detail this time, the call goes on to the desktop.
    handleOpenURL(*navigation, call, routes);
    handleOpenURL(*navigation, text, routes);
    // Without routes there is no detail to ask, and the call goes straight to the desktop.
    handleOpenURL(*navigation, call);
    // The first two calls were offered; the sms link reached the desktop without being offered.
    EXPECT_EQ(offered, (QList<QUrl>{call, call}));
    EXPECT_EQ(desktop.opened, (QList<QUrl>{call, text, call}));
    EXPECT_TRUE(logMessages().filter(QStringLiteral("Ignoring")).isEmpty());
    EXPECT_FALSE(logMessages().join(QLatin1Char('\n')).contains(QStringLiteral("5551234567")));
    EXPECT_TRUE(events.isEmpty());
    QDesktopServices::unsetUrlHandler(QStringLiteral("tel"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("sms"));
}

TEST_F(NavigationTest, TheAssistantOpensThroughTheSameRoute) {
    // Uses the coordinator through the interface the assistant has, which needs no link and no
    // parsing.
    assistant::ScreenshotOpening& opening = *navigation;
    opening.openScreenshot(QStringLiteral("L1"));
    // The same id again is a new request: the window is shown and the version raised once more,
    // from 1 to 2.
    opening.openScreenshot(QStringLiteral("L1"));
    EXPECT_EQ(events, (QStringList{QStringLiteral("show at version 0"), QStringLiteral("show at version 1")}));
    EXPECT_EQ(router.mainWindowCommandVersion(), 2u);
}

TEST_F(NavigationTest, SettingsOpenOnlyAfterOnboardingPreferringTheWindowsAction) {
    // Before onboarding is done the request is dropped, not kept for later: the events at the end
    // hold nothing from this call.
    navigation->openSettings();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(logMessages().contains(QStringLiteral("Ignoring settings request until onboarding completes")));

    onboardingCompleted = true;
    navigation->openSettings();
    // With an action at hand the settings window callback is not used, so the second request adds
    // "settings action" alone.
    hasSettingsAction = true;
    navigation->openSettings();
    EXPECT_EQ(events, (QStringList{QStringLiteral("settings window"), QStringLiteral("settings action")}));
}

} // namespace
} // namespace glimmerdeck::app

#include "AppNavigationCoordinatorTest.moc"
