/*
 * Runs a live active-window provider against a test X display and checks that its callback and its
 * direct queries agree. The tests create, activate and retitle windows through the fixture's
 * manager, and ActivationLog carries the callback's reports to the waiting test. Other tests cover
 * which applications count as installed and how a provider without a display answers.
 */
#include "platform/activewindow/LiveActiveWindowProvider.h"

#include "support/XvfbTest.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace glimmerdeck;
using namespace glimmerdeck::platform;
using namespace std::chrono_literals;

namespace {

// The activations the provider reports, waited for without racing: a wait ends when the report
// arrives (the bound only ends a broken run).
class ActivationLog {
public:
    void record(const RunningApplication& app) {
        std::lock_guard lock(m_mutex);
        m_apps.push_back(app);
        m_changed.notify_all();
    }
    std::optional<RunningApplication> waitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        // A timeout gives nullopt, which then fails the comparison with the expected application.
        // The count starts at 1: waitFor(2) returns the second report, even if later ones have
        // already come.
        if (!m_changed.wait_for(lock, 30s, [&] { return m_apps.size() >= count; })) return std::nullopt;
        return m_apps[count - 1];
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<RunningApplication> m_apps;
};

class LiveActiveWindowProviderTest : public test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be asked
        // for here before going on.
        if (IsSkipped()) return;
        writeDesktopEntry(QStringLiteral("google-chrome.desktop"), "[Desktop Entry]\nName=Google Chrome\nExec=google-chrome\n");
    }
};

TEST_F(LiveActiveWindowProviderTest, ReportsTheWindowAWindowManagerMakesActive) {
    LiveActiveWindowProvider provider(displayName(), desktopEntries());
    ASSERT_TRUE(provider.isConnected());
    EXPECT_EQ(provider.frontmostApplication(), std::nullopt); // no window is active yet

    ActivationLog log;
    provider.startObserving([&](const RunningApplication& app) { log.record(app); });
    // The length is given because the class holds two NUL-terminated strings, and a plain C string
    // constructor would stop at the first NUL: 13 + 1 + 13 + 1 = 28 bytes.
    const quint32 browser = manager->createWindow({QStringLiteral("Quarterly report – Q3 - Google Chrome"), std::nullopt, 4242u,
                                                   QByteArray("google-chrome\0Google-chrome\0", 28)});
    const quint32 terminal =
        manager->createWindow({std::nullopt, QByteArray("caf\xe9"), std::nullopt, QByteArray("xterm\0XTerm\0", 12)});

    manager->activate(browser);
    // The application name comes from the desktop entry written in SetUp. The terminal below has
    // no such entry, so the second string of its class serves as its name too.
    const RunningApplication expectedBrowser{browser, 4242, QStringLiteral("Google Chrome"), QStringLiteral("Google-chrome"),
                                             QStringLiteral("Quarterly report – Q3 - Google Chrome")};
    EXPECT_EQ(log.waitFor(1), expectedBrowser);
    EXPECT_EQ(provider.frontmostApplication(), expectedBrowser);

    // No pid, a Latin-1 WM_NAME instead of _NET_WM_NAME, a class without a desktop entry.
    manager->activate(terminal);
    const RunningApplication expectedTerminal{terminal, std::nullopt, QStringLiteral("XTerm"), QStringLiteral("XTerm"),
                                              QStringLiteral("café")};
    EXPECT_EQ(log.waitFor(2), expectedTerminal);

    // The browser is no longer the active window here, so its new title has to show up in the list
    // without another activation.
    manager->setTitle(browser, QStringLiteral("Inbox - Google Chrome"));
    const auto running = provider.runningApplications();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_EQ(running[0].windowTitle, QStringLiteral("Inbox - Google Chrome"));
    EXPECT_EQ(running[1], expectedTerminal);
    // The log was declared after the provider and is destroyed before it, so observing ends while
    // the log still exists.
    provider.stopObserving();
}

TEST_F(LiveActiveWindowProviderTest, InstalledMeansADesktopEntryOrAProgramOnPath) {
    LiveActiveWindowProvider provider(displayName(), desktopEntries());
    QDir().mkpath(path(QStringLiteral("bin")));
    QFile program(path(QStringLiteral("bin/brave-browser")));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    program.close();
    const QByteArray savedPath = qgetenv("PATH");
    // PATH now holds only this folder, so the answers don't depend on the machine's programs.
    // "Google Chrome" is then found by its desktop entry alone and "Brave Browser" by the program
    // brave-browser.
    qputenv("PATH", path(QStringLiteral("bin")).toLocal8Bit());
    EXPECT_TRUE(provider.isInstalled(QStringLiteral("Google Chrome")));
    EXPECT_TRUE(provider.isInstalled(QStringLiteral("Brave Browser")));
    EXPECT_FALSE(provider.isInstalled(QStringLiteral("Vivaldi")));
    EXPECT_FALSE(provider.isInstalled(QString()));
    // The environment belongs to the whole process, so later tests would otherwise search the
    // temporary folder.
    qputenv("PATH", savedPath);
}

TEST(LiveActiveWindowProviderWithoutDisplayTest, AnswersNothing) {
    LiveActiveWindowProvider provider(QByteArray(), DesktopEntries{});
    EXPECT_FALSE(provider.isConnected());
    EXPECT_EQ(provider.frontmostApplication(), std::nullopt);
    EXPECT_TRUE(provider.runningApplications().empty());
    provider.startObserving([](const RunningApplication&) { FAIL() << "no display, no activation"; });
    provider.stopObserving();
}

} // namespace
