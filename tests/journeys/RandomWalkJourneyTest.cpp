// A seeded random walk through the real app: clicks anywhere in the client area of whichever of its
// windows is on top (modal dialogs and panels included) and keys a person presses while looking around.
// After every step the app must run and its sanitizers must have reported nothing; at the end it must
// have written nothing outside its own folders and the places a person's clicks may ask it to write.
// A walk that quits the app (its menu's Quit) starts it again, as a person would.
//   GLIMMERDECK_JOURNEY_SEED     the seed (printed by every run; give it to walk the same way again)
//   GLIMMERDECK_JOURNEY_STEPS    steps of the walk (300)
//   GLIMMERDECK_JOURNEY_MINUTES  walk for this long instead (tools/journeys/random-walk)
#include "journeys/JourneyTest.h"

#include "core/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <iostream>
#include <map>
#include <random>
#include <ranges>

#include <X11/keysym.h>

namespace glimmerdeck::journeys {
namespace {

using namespace std::chrono_literals;

// The home's files a walk may change: the app's own folders, the screenshots a person renames, moves
// or moves to the trash, the clients' files, the support bundle's Downloads, and the file dialog's own state.
const char* const kWritablePlaces[] = {
    ".local/share/Glimmerdeck/", ".local/state/Glimmerdeck/", ".cache/", ".config/qvx/", ".config/QtProject.conf",
    "Pictures/", "Desktop/", ".codex/config.toml", ".config/Claude/claude_desktop_config.json", "Downloads/",
    ".local/share/Trash/",
};

// The home's regular files outside the places above, by their path below the home, with their size and
// modification time.
std::map<QString, QString> filesOutsideTheAppsPlaces(const QString& home) {
    std::map<QString, QString> files;
    QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(home).relativeFilePath(file);
        bool writable = false;
        for (const char* place : kWritablePlaces) writable = writable || relative.startsWith(QLatin1String(place));
        if (writable) continue;
        const QFileInfo info(file);
        files[relative] = QStringLiteral("%1 bytes, %2").arg(info.size()).arg(info.lastModified().toString(Qt::ISODateWithMs));
    }
    return files;
}

unsigned seedOfThisRun() {
    bool given = false;
    const unsigned seed = qEnvironmentVariable("GLIMMERDECK_JOURNEY_SEED").toUInt(&given);
    return given ? seed : std::random_device{}();
}

class RandomWalkJourneyTest : public JourneyTest {
protected:
    // The app's topmost window: its title and place; none while it shows no window.
    std::optional<std::pair<QString, QRect>> topWindow() const {
        const QStringList titles = screen->windowTitles();
        const QRect onScreen(QPoint(0, 0), kScreenSize);
        for (const auto& [title, frame] : screen->windows() | std::views::reverse) {
            // Menus and pop-ups have no title; the window manager's and Qt's own helpers are tiny or off screen.
            if (title == QStringLiteral("Openbox") || title.startsWith(QStringLiteral("Qt ")) || frame.width() <= 20 ||
                frame.height() <= 20 || !onScreen.contains(frame))
                continue;
            return std::pair(title.isEmpty() ? QStringLiteral("(pop-up)") : title, frame);
        }
        return std::nullopt;
    }
};

TEST_F(RandomWalkJourneyTest, RandomClicksAndKeysLeaveTheAppAliveAndTheHomeUntouched) {
    const unsigned seed = seedOfThisRun();
    std::cerr << "random walk seed: " << seed << " (GLIMMERDECK_JOURNEY_SEED=" << seed << " walks it again)\n";
    RecordProperty("seed", std::to_string(seed));
    const int steps = qEnvironmentVariableIsSet("GLIMMERDECK_JOURNEY_STEPS") ? qEnvironmentVariableIntValue("GLIMMERDECK_JOURNEY_STEPS") : 300;
    const int minutes = qEnvironmentVariableIntValue("GLIMMERDECK_JOURNEY_MINUTES");
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(minutes);

    std::map<QString, QString> before;
    startApp({.screenshotCount = 6, .desktopScreenshotCount = 2, .codexConfiguration = true}, [&] {
        writeFile(home->home() + QStringLiteral("/.config/Claude/claude_desktop_config.json"), R"({"mcpServers": {}})");
        before = filesOutsideTheAppsPlaces(home->home());
    });

    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    // The keys of looking around; no chord that leaves the session (Ctrl+Q is the menu's, reached by clicks).
    const std::uint32_t keys[] = {XK_Tab, XK_Tab, XK_space, XK_Return, XK_Escape, XK_Up, XK_Down, XK_Left, XK_Right,
                                  XK_BackSpace, XK_a, XK_e, XK_i, XK_n, XK_s, XK_1, XK_Home, XK_End, XK_Page_Down};
    QSet<QString> reached;
    int taken = 0, restarts = 0, relaunches = 0;
    for (; minutes > 0 ? std::chrono::steady_clock::now() < end : taken < steps; ++taken) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << ", step " << taken);
        // Asked without waiting, so that an app the walk quit is seen as ended at once.
        if (const std::optional<int> status = app->waitForExit(0ms)) {
            ASSERT_EQ(status, std::optional<int>(0)) << "the app ended at step " << taken << "\n" << app->output().right(6000).toStdString();
            ++restarts;
            restartApp();
            continue;
        }
        ASSERT_TRUE(healthy()) << "at step " << taken;
        const std::optional<std::pair<QString, QRect>> top = topWindow();
        if (!top) {
            // Every window closed (the app lives on in the tray): the launcher a person clicks brings it back.
            const test::DisplayScope display(xvfb->name());
            test::AppProcess again(*home);
            again.waitForExit(30s);
            ++relaunches;
            QThread::msleep(500); // the running app's window coming back: nothing to wait on but time
            continue;
        }
        reached.insert(top->first);
        if (chance(65)) {
            const QRect area = top->second;
            pointer->click(area.topLeft() + QPoint(int(random() % area.width()), int(random() % area.height())));
        } else if (chance(10)) {
            ASSERT_TRUE(keyboard->typeKeysyms({XK_Shift_L, XK_Tab}));
        } else if (chance(5)) {
            // Settings, as the shortcut opens it.
            ASSERT_TRUE(keyboard->typeKeysyms({XK_Control_L, XK_comma}));
        } else {
            ASSERT_TRUE(keyboard->typeKeysyms({keys[random() % std::size(keys)]}));
        }
        QThread::msleep(150); // the app's answer to a person's input: nothing to wait on but time
    }
    ASSERT_TRUE(healthy()) << "at the end of the walk";

    std::cerr << "random walk: " << taken << " steps, " << restarts << " restarts, " << relaunches
              << " launches to bring a window back, windows reached: "
              << QStringList(reached.values()).join(QStringLiteral(" | ")).toStdString() << '\n';
    RecordProperty("steps", taken);
    RecordProperty("windows", QStringList(reached.values()).join(QStringLiteral(" | ")).toStdString());
    const std::map<QString, QString> after = filesOutsideTheAppsPlaces(home->home());
    for (const auto& [file, state] : after) {
        const auto was = before.find(file);
        EXPECT_TRUE(was != before.end() && was->second == state)
            << "written outside the app's places: " << file.toStdString() << " (" << state.toStdString() << ")";
    }
}

} // namespace
} // namespace glimmerdeck::journeys
