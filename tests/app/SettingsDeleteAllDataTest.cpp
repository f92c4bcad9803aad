// "Delete All Data…" of the real app, end to end, on a private X server: a home with screenshots in
// the screenshots folder and in a watched folder, the app's data and cache folders in use. Ctrl+,
// opens Settings, the keyboard reaches "Delete All Data…" and confirms, as a person would through
// XTEST; the app then leaves by itself, its data and cache folders are gone and every screenshot file
// is still there, unchanged.
#include "core/Settings.h"
#include "support/AppHome.h"
#include "support/AppProcess.h"
#include "support/DisplayObserver.h"
#include "support/TempRoot.h"
#include "support/XTestKeyboard.h"
#include "support/XvfbDisplay.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>
#include <X11/keysym.h>

namespace glimmerdeck::app {
namespace {

using namespace std::chrono_literals;
using test::AppHome;

// Generous for a sanitizer build on a shared machine.
constexpr auto kWindowShown = 60s;
constexpr auto kReset = 120s;


const QString kMainWindow = QStringLiteral("Glimmerdeck");
const QString kSettings = QStringLiteral("Settings");
const QString kConfirmation = QStringLiteral("Delete All Glimmerdeck Data?");
// From the Settings window's first focus, the tab bar: the recorder, then "Delete All Data…" (the
// restore button is disabled in this home, and this build's update controls, having no updater).
constexpr int kTabsToDeleteAllData = 2;

// Every file below `folder` by its path, with its contents' digest.
std::map<QString, QByteArray> filesBelow(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly)) files[dir.filePath(name)] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }
    return files;
}

template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        QThread::msleep(100); // another process's progress: nothing to wait on but time
    }
}

class SettingsDeleteAllDataTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        xvfb = test::XvfbDisplay::start();
        if (!xvfb) GTEST_SKIP() << test::XvfbDisplay::skipReason().toStdString();
        display.emplace(xvfb->name());
        keyboard = std::make_unique<test::XTestKeyboard>(xvfb->name().toLocal8Bit());
        screen = std::make_unique<test::DisplayObserver>(xvfb->name().toLocal8Bit());
        ASSERT_TRUE(keyboard->isConnected() && screen->isConnected());
    }
    void TearDown() override {
        if (HasFailure() && screen) {
            std::cerr << "--- windows on screen: " << screen->windowTitles().join(QStringLiteral(" | ")).toStdString() << '\n';
            if (app) std::cerr << "--- app output (last 6000 characters)\n" << app->output().right(6000).toStdString() << '\n';
        }
        app.reset();
        display.reset();
        TempRootTest::TearDown();
    }

    void press(std::initializer_list<std::uint32_t> keysyms) {
        ASSERT_TRUE(keyboard->typeKeysyms(keysyms)) << "a keysym that no key types";
    }
    // Keys go to the focused window: with no window manager the app's own activation gives the focus,
    // some time after the window is mapped.
    testing::AssertionResult focused(const QString& title) {
        if (eventually([&] { return screen->focusedTitle() == title; }, kWindowShown)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << title.toStdString() << " did not take the focus; it is on \""
                                           << screen->focusedTitle().toStdString() << '"';
    }
    testing::AssertionResult windowShown(const QString& title, bool shown = true) {
        if (screen->waitForWindow(title, kWindowShown, shown)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << (shown ? "no window \"" : "still a window \"") << title.toStdString()
                                           << "\"; on screen: " << screen->windowTitles().join(QStringLiteral(" | ")).toStdString();
    }

    std::unique_ptr<test::XvfbDisplay> xvfb;
    std::optional<test::DisplayScope> display;
    std::unique_ptr<test::XTestKeyboard> keyboard;
    std::unique_ptr<test::DisplayObserver> screen;
    std::optional<AppHome> home;
    std::optional<test::AppProcess> app;
};

TEST_F(SettingsDeleteAllDataTest, ConfirmingErasesTheAppsDataQuitsAndLeavesTheScreenshotsAlone) {
    home.emplace(path(QStringLiteral("reset")), AppHome::Options{.screenshotCount = 3,
                                                                 .watchedFolders = {QStringLiteral("Shots")},
                                                                 .installModels = false,
                                                                 .onDisplay = true});
    // A returning user: the one-time naming sheet was seen long ago and takes no key press.
    Settings(home->settingsFile()).setBool(QStringLiteral("HasSeenScreenshotNamingIntroduction"), true);
    // A screenshot in the watched folder too, and the cache folder in use.
    const QString watched = home->home() + QStringLiteral("/Shots");
    const test::HomeScreenshot& first = home->screenshots().front();
    ASSERT_TRUE(QFile::copy(first.path, watched + QLatin1Char('/') + first.fileName));
    const QString caches = home->home() + QStringLiteral("/.cache/Glimmerdeck");
    ASSERT_TRUE(QDir().mkpath(caches));
    QFile cached(caches + QStringLiteral("/in-use"));
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly) && cached.write("cache") == 5);
    cached.close();
    const std::map<QString, QByteArray> screenshotsBefore = filesBelow(home->screenshotsFolder());
    const std::map<QString, QByteArray> watchedBefore = filesBelow(watched);
    ASSERT_EQ(screenshotsBefore.size(), 3U);
    ASSERT_EQ(watchedBefore.size(), 1U);

    app.emplace(*home);
    ASSERT_TRUE(windowShown(kMainWindow));
    ASSERT_TRUE(eventually([&] { return QFile::exists(home->cacheDatabase()); }, kWindowShown)) << app->output().toStdString();

    ASSERT_TRUE(focused(kMainWindow));
    press({XK_Control_L, XK_comma});
    ASSERT_TRUE(windowShown(kSettings));
    ASSERT_TRUE(focused(kSettings));
    for (int tab = 0; tab < kTabsToDeleteAllData; ++tab) press({XK_Tab});
    press({XK_space});
    ASSERT_TRUE(windowShown(kConfirmation));
    ASSERT_TRUE(focused(kConfirmation));
    // "Cancel" has the focus; the other button is "Delete All Data".
    press({XK_Tab});
    press({XK_space});

    // The Settings window goes at once; the app leaves by itself once the data is gone.
    EXPECT_TRUE(windowShown(kSettings, false));
    const std::optional<int> status = app->waitForExit(kReset);
    ASSERT_TRUE(status.has_value()) << "the app did not leave after the reset";
    EXPECT_EQ(*status, 0) << app->output().toStdString();
    EXPECT_FALSE(QFileInfo::exists(home->dataFolder()));
    EXPECT_FALSE(QFileInfo::exists(caches));
    EXPECT_EQ(filesBelow(home->screenshotsFolder()), screenshotsBefore);
    EXPECT_EQ(filesBelow(watched), watchedBefore);
}

} // namespace
} // namespace glimmerdeck::app
