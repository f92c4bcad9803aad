// A person's first run of the real app, end to end, on a private X server: a fresh home with
// screenshots in Pictures/Screenshots and on the Desktop and an assistant client's configuration, the
// models on a loopback hub that holds the first one part-way. The set-up is driven with real key
// presses through XTEST, as a person would (the pointer only where no window manager hands the focus
// on): the Desktop switch, the screenshots folder through the folder panel, the assistant's "Connect",
// the model download's progress, "Open Glimmerdeck" once every model is in. The assistant talks to the
// app through the launcher its configuration now names, allowed by the person, during the download and
// after it; Ctrl+, then opens Settings. With GLIMMERDECK_GRAB_DIR set, the whole screen of every step
// lands there as a PNG.
#include "core/Settings.h"
#include "platform/folderwatch/FolderBookmark.h"
#include "support/AppCacheDatabase.h"
#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/AssistantSession.h"
#include "support/DisplayObserver.h"
#include "support/FakeModelHub.h"
#include "support/PublishedModels.h"
#include "support/TempRoot.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"
#include "support/XvfbDisplay.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <exception>
#include <functional>
#include <future>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <X11/keysym.h>

namespace glimmerdeck::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::AppHome;
using test::AssistantSession;
using test::PublishedModels;

// Generous for a sanitizer build on a shared machine; a healthy run takes a fraction of each.
constexpr auto kShown = 60s;
constexpr auto kFirstIndexing = 300s;
const QSize kScreenSize{1280, 900};


// The window titles the drive waits for.
const QString kAppWindow = QStringLiteral("Glimmerdeck");
const QString kFolderPanel = QStringLiteral("Choose Screenshot Folders");
const QString kCodexSetUp = QStringLiteral("Set Up Glimmerdeck for Codex");
const QString kConnectionRequest = QStringLiteral("Connection Request");
const QString kSettingsWindow = QStringLiteral("Settings");

// Where the keyboard's focus chain reaches the controls, from the step's first focus.
constexpr int kTabsToDesktopSwitch = 2;
constexpr int kTabsToCodexConnect = 1;

// The folders the settings hold as the user's saved folder bookmarks, by their paths.
QSet<QString> savedFolders(const AppHome& home) {
    QSet<QString> folders;
    const Settings settings(home.settingsFile());
    for (const QByteArray& data : settings.dataListValue(QStringLiteral("SavedFolderBookmarks")).value_or(QList<QByteArray>())) {
        try {
            folders.insert(platform::FolderBookmark::decode(data).path);
        } catch (const std::exception&) {
            folders.insert(QStringLiteral("(no bookmark: %1)").arg(QString::fromUtf8(data)));
        }
    }
    return folders;
}

// The command that the Codex configuration's server table of the app names; none without one.
std::optional<QString> codexServerCommand(const AppHome& home) {
    QFile file(home.codexConfigurationFile());
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression table(QStringLiteral(R"re((?m)^\[mcp_servers\.Glimmerdeck\][ \t]*$((?:\n(?!\[).*)*))re"));
    const QRegularExpressionMatch found = table.match(text);
    if (!found.hasMatch()) return std::nullopt;
    static const QRegularExpression command(QStringLiteral(R"re((?m)^command = "((?:[^"\\]|\\.)*)"\s*$)re"));
    const QRegularExpressionMatch value = command.match(found.captured(1));
    if (!value.hasMatch()) return std::nullopt;
    QString unescaped = value.captured(1);
    unescaped.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return unescaped;
}

bool statusSaysNotReady(const json& status, const char* kind) {
    return status.dump().find(std::string(kind) + " search is not ready") != std::string::npos;
}

QStringList fileNamesFound(AssistantSession& session, const QString& query, const char* searchType) {
    const json found = session.callTool("screenshots_search",
                                        {{"query", query.toStdString()}, {"searchType", searchType}, {"limit", 5}}, 60s);
    QStringList names;
    for (const json& result : found.value("results", json::array())) names.append(QString::fromStdString(result.value("filename", "")));
    return names;
}

class FirstRunTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        xvfb = test::XvfbDisplay::start(kScreenSize);
        if (!xvfb) GTEST_SKIP() << test::XvfbDisplay::skipReason().toStdString();
        display.emplace(xvfb->name());
        keyboard = std::make_unique<test::XTestKeyboard>(xvfb->name().toLocal8Bit());
        pointer = std::make_unique<test::XTestPointer>(xvfb->name().toLocal8Bit());
        screen = std::make_unique<test::DisplayObserver>(xvfb->name().toLocal8Bit());
        ASSERT_TRUE(keyboard->isConnected() && pointer->isConnected() && screen->isConnected());
    }

    void TearDown() override {
        if (HasFailure() && screen) {
            grab(QStringLiteral("first-run-failed.png"));
            std::cerr << "--- windows on screen: " << screen->windowTitles().join(QStringLiteral(" | ")).toStdString() << '\n';
            if (app) std::cerr << "--- app output (last 6000 characters)\n" << app->output().right(6000).toStdString() << '\n';
            if (session) std::cerr << "--- bridge log\n" << session->bridgeLog() << '\n';
        }
        session.reset();
        app.reset();
        display.reset();
        TempRootTest::TearDown();
    }

    // Presses the keys together, as a chord.
    void press(std::initializer_list<std::uint32_t> keysyms) {
        ASSERT_TRUE(keyboard->typeKeysyms(keysyms)) << "a keysym that no key types";
    }
    void pressTimes(std::uint32_t keysym, int times) {
        for (int i = 0; i < times; ++i) press({keysym});
    }

    // The screen once it has held still for a moment (a step's slide and fade over, a bar at rest); the
    // last grab when it keeps changing for `timeout`.
    QImage stillScreen(std::chrono::milliseconds timeout = 10s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        QImage last = screen->grab();
        while (std::chrono::steady_clock::now() < end) {
            QThread::msleep(300); // another process's drawing: nothing to wait on but time
            QImage next = screen->grab();
            if (next == last) return next;
            last = std::move(next);
        }
        return last;
    }

    // Waits for the still screen (the drive's next key then reaches a step at rest, not one sliding in)
    // and saves it as `name` in GLIMMERDECK_GRAB_DIR, when that is set.
    void grab(const QString& name) {
        const QImage still = stillScreen();
        const QString folder = qEnvironmentVariable("GLIMMERDECK_GRAB_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        EXPECT_TRUE(still.save(folder + QLatin1Char('/') + name, "PNG")) << name.toStdString();
    }

    // With no window manager on the display nothing moves the focus between the app's windows as they
    // come and go: a click on an empty spot of the window (below the menu bar, left of the content, or
    // in a dialog's margin) does, as a person's would.
    void focusWindow(const QString& title, QPoint emptySpot) {
        // A click that a busy app has not taken in yet (its window still coming back from under a
        // panel) is given again, as a person would click again.
        const auto end = std::chrono::steady_clock::now() + kShown;
        while (screen->focusedTitle() != title && std::chrono::steady_clock::now() < end) {
            const std::optional<QRect> frame = screen->window(title);
            ASSERT_TRUE(frame.has_value()) << title.toStdString();
            pointer->click(frame->topLeft() + emptySpot);
            eventually([&] { return screen->focusedTitle() == title; }, 2s);
        }
        ASSERT_EQ(screen->focusedTitle(), title) << title.toStdString() << " did not take the focus";
    }
    void focusAppWindow() { focusWindow(kAppWindow, QPoint(24, 120)); }

    // Polls `done` while the app runs, until it holds or `timeout` passed.
    testing::AssertionResult eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = kShown) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (done()) return testing::AssertionSuccess();
            if (app->waitForExit(0ms)) return testing::AssertionFailure() << "the app ended";
            if (std::chrono::steady_clock::now() >= end) return testing::AssertionFailure() << "not within " << timeout.count() << " ms";
            QThread::msleep(100); // another process's progress: nothing to wait on but time
        }
    }

    // Polls the assistant's "glimmerdeck_status", as often as the server allows, until `holds` does.
    testing::AssertionResult statusHolds(const std::function<bool(const json&)>& holds, std::chrono::milliseconds timeout) {
        json last;
        const testing::AssertionResult held = eventually(
            [&] {
                last = session->callTool("glimmerdeck_status", json::object(), 60s);
                if (holds(last)) return true;
                QThread::msleep(test::statusPollInterval.count()); // the server's rate limit
                return false;
            },
            timeout);
        return held ? held : testing::AssertionFailure() << held.message() << "; last status: " << last.dump();
    }

    // Whether a window titled `title` comes up (or, with `shown` false, goes) while the app runs.
    testing::AssertionResult windowShown(const QString& title, bool shown = true) {
        return eventually([&] { return screen->window(title).has_value() == shown; })
               << (shown ? "; no window \"" : "; still a window \"") << title.toStdString() << "\"; on screen: "
               << screen->windowTitles().join(QStringLiteral(" | ")).toStdString();
    }

    std::unique_ptr<test::XvfbDisplay> xvfb;
    std::optional<test::DisplayScope> display;
    std::unique_ptr<test::XTestKeyboard> keyboard;
    std::unique_ptr<test::XTestPointer> pointer;
    std::unique_ptr<test::DisplayObserver> screen;
    std::optional<AppHome> home;
    std::optional<test::AppProcess> app;
    std::optional<AssistantSession> session;
};

TEST_F(FirstRunTest, APersonSetsUpTwoFoldersAndAnAssistantThenFindsTheirScreenshots) {
    test::FakeModelHub hub;
    const PublishedModels published(hub, path(QStringLiteral("published")));
    // The text model's answer holds after a few kilobytes until the test lets it go.
    hub.stall(PublishedModels::textFile, 4096);
    home.emplace(path(QStringLiteral("first-run")), AppHome::Options{.screenshotCount = 3,
                                                                     .desktopScreenshotCount = 2,
                                                                     .installModels = false,
                                                                     .modelHubOrigin = hub.baseUrl(),
                                                                     .modelManifest = published.manifest,
                                                                     .firstRun = true,
                                                                     .codexConfiguration = true,
                                                                     .onDisplay = true});
    app.emplace(*home);

    // Welcome.
    ASSERT_TRUE(windowShown(kAppWindow));
    grab(QStringLiteral("first-run-1-welcome.png"));

    // Sources: the Desktop switch, then the screenshots folder through the folder panel.
    press({XK_Return});
    grab(QStringLiteral("first-run-2-sources.png"));
    pressTimes(XK_Tab, kTabsToDesktopSwitch);
    press({XK_space});
    ASSERT_TRUE(eventually([&] { return savedFolders(*home).contains(home->desktopFolder()); }, kShown))
        << "the Desktop was not saved; saved: " << QStringList(savedFolders(*home).values()).join(QStringLiteral(", ")).toStdString();
    press({XK_Tab});
    press({XK_space});
    ASSERT_TRUE(windowShown(kFolderPanel));
    // The panel starts in the home folder, its file name field focused.
    ASSERT_TRUE(keyboard->typeText(QStringLiteral("Pictures/Screenshots")));
    press({XK_Return});
    ASSERT_TRUE(windowShown(kFolderPanel, false));
    focusAppWindow();
    const QSet<QString> bothFolders{home->desktopFolder(), home->screenshotsFolder()};
    ASSERT_TRUE(eventually([&] { return savedFolders(*home) == bothFolders; }, kShown))
        << "saved: " << QStringList(savedFolders(*home).values()).join(QStringLiteral(", ")).toStdString();
    grab(QStringLiteral("first-run-2-sources-chosen.png"));

    // Assistants: "Connect" for Codex writes the app's server into its configuration.
    press({XK_Return});
    grab(QStringLiteral("first-run-3-assistants.png"));
    pressTimes(XK_Tab, kTabsToCodexConnect);
    press({XK_space});
    // The configuration flow asks first; its default button sets the server up.
    ASSERT_TRUE(windowShown(kCodexSetUp));
    press({XK_Return});
    ASSERT_TRUE(windowShown(kCodexSetUp, false));
    focusAppWindow();
    ASSERT_TRUE(eventually([&] { return codexServerCommand(*home).has_value(); }, kShown))
        << "no server table in the Codex configuration";
    grab(QStringLiteral("first-run-3-connected.png"));

    // Ready: the download shows its progress while the hub holds the text model.
    press({XK_Return});
    ASSERT_TRUE(hub.waitForStall(kShown));
    grab(QStringLiteral("first-run-4-ready-downloading.png"));

    // The assistant starts the launcher its configuration names; the person allows the connection.
    const QString launcher = codexServerCommand(*home).value_or(QString());
    session.emplace(*home, *app, kShown, std::vector<std::string>{launcher.toStdString()});
    std::future<json> initialized = std::async(std::launch::async, [&] { return session->initialize(kShown); });
    ASSERT_TRUE(windowShown(kConnectionRequest));
    focusWindow(kConnectionRequest, QPoint(6, 6));
    press({XK_Return});
    ASSERT_EQ(initialized.wait_for(kShown), std::future_status::ready);
    EXPECT_EQ(initialized.get().value("protocolVersion", ""), "2025-06-18");
    ASSERT_TRUE(windowShown(kConnectionRequest, false));
    focusAppWindow();

    // "Open Glimmerdeck" lets the person in while the hub still holds the text model: the gallery fills
    // with the screenshots of both folders, found by their text, and search by meaning is not ready.
    press({XK_Return});
    ASSERT_TRUE(eventually([&] { return Settings(home->settingsFile()).boolValue(QStringLiteral("hasCompletedOnboarding")) == true; }));
    EXPECT_EQ(savedFolders(*home), bothFolders);
    const auto count = static_cast<long long>(home->screenshots().size());
    ASSERT_TRUE(statusHolds([count](const json& now) { return test::isIdleStatus(now, count); }, kFirstIndexing));
    grab(QStringLiteral("first-run-5-gallery.png"));
    EXPECT_EQ(test::AppCacheDatabase(home->cacheDatabase()).texts().size(), home->screenshots().size());
    for (const test::HomeScreenshot& wanted : {home->screenshots().front(), home->screenshots().back()}) {
        EXPECT_EQ(fileNamesFound(*session, wanted.phrase, "ocr").value(0), wanted.fileName) << wanted.path.toStdString();
    }
    const json stalled = session->callTool("glimmerdeck_status", json::object(), 60s);
    EXPECT_TRUE(statusSaysNotReady(stalled, "Semantic")) << stalled.dump();
    EXPECT_EQ(hub.stalledAnswers(), 1) << "the download did not hold until here";

    // The download goes on to the end; then search by meaning answers. The generated model's vectors
    // carry no meaning: the screenshot whose words the query has is among its hits.
    hub.resume();
    ASSERT_TRUE(statusHolds(
        [](const json& now) { return !statusSaysNotReady(now, "Semantic") && !statusSaysNotReady(now, "Visual"); },
        kFirstIndexing));
    const test::HomeScreenshot& meant = home->screenshots().front();
    EXPECT_TRUE(fileNamesFound(*session, meant.phrase, "semantic").contains(meant.fileName));

    // Settings, a tab at a time.
    press({XK_Control_L, XK_comma});
    ASSERT_TRUE(windowShown(kSettingsWindow));
    const std::optional<QRect> settingsFrame = screen->window(kSettingsWindow);
    ASSERT_TRUE(settingsFrame.has_value());
    // Below the last section of the first tab, where nothing is.
    focusWindow(kSettingsWindow, QPoint(settingsFrame->width() / 2, settingsFrame->height() - 16));
    // Tab reaches the first tab's first control, the shortcut recorder, which keeps the keys it is given;
    // Shift+Tab from there reaches the tab bar, whose arrow keys change the tab.
    press({XK_Tab});
    grab(QStringLiteral("settings-general.png"));
    press({XK_Shift_L, XK_Tab});
    press({XK_Right});
    grab(QStringLiteral("settings-assistants.png"));
    press({XK_Right});
    grab(QStringLiteral("settings-diagnostics.png"));

    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(30s), 0);
}

} // namespace
} // namespace glimmerdeck::app
