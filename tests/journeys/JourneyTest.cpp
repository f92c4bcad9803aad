/*
 * Builds a private desktop for each test, drives the app on it with synthetic input and judges it
 * from outside by its windows, pixels, files and output. SetUp brings up the display, the session
 * bus, the window manager and the input connections, in that order; a test then calls startApp,
 * which makes the home before it launches the app. The waiting helpers all poll through
 * eventually, which checks healthy on each unsuccessful round, so a crash ends a wait early.
 * TearDown takes everything down with the display last.
 */
#include "journeys/JourneyTest.h"

#include "core/Settings.h"
#include "platform/folderwatch/FolderBookmark.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <exception>
#include <iostream>

#include <signal.h>

namespace glimmerdeck::journeys {

using namespace std::chrono_literals;

const QString JourneyTest::kMainWindow = QStringLiteral("Glimmerdeck");

namespace {

// What the sanitizers print when they find something; the app's output holds nothing like it otherwise.
const char* const kSanitizerReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                         "SUMMARY: UndefinedBehaviorSanitizer", "WARNING: ThreadSanitizer"};

// Returns the first marker in the table's order that the output holds, not the one printed first,
// or null when there is none. The pointer is to a literal, so it outlives the output it was found
// in.
const char* sanitizerReportIn(const QString& output) {
    for (const char* report : kSanitizerReports)
        if (output.contains(QLatin1String(report))) return report;
    return nullptr;
}

} // namespace

// A failed assertion here leaves the later members null, and GoogleTest still runs TearDown, which
// therefore checks what it uses.
void JourneyTest::SetUp() {
    TempRootTest::SetUp();
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    ASSERT_FALSE(openbox.isEmpty()) << "openbox is not installed (tools/install-deps installs it)";
    xvfb = test::XvfbDisplay::start(kScreenSize);
    ASSERT_TRUE(xvfb) << test::XvfbDisplay::skipReason().toStdString();
    bus = test::PrivateDBusDaemon::start();
    ASSERT_TRUE(bus) << test::PrivateDBusDaemon::skipReason().toStdString();

    // Needs both the display and the bus, since their name and address go into the program's
    // environment.
    startDesktopProgram(windowManager, openbox, {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(windowManager.waitForStarted(10000)) << windowManager.errorString().toStdString();

    keyboard = std::make_unique<test::XTestKeyboard>(xvfb->name().toLocal8Bit());
    pointer = std::make_unique<test::XTestPointer>(xvfb->name().toLocal8Bit());
    screen = std::make_unique<test::DisplayObserver>(xvfb->name().toLocal8Bit());
    ASSERT_TRUE(keyboard->isConnected() && pointer->isConnected() && screen->isConnected());
    // A started process does not yet manage windows, so this waits for the display to report a
    // manager. It is a loop of its own because eventually fails at once while there is no app.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!screen->hasWindowManager() && std::chrono::steady_clock::now() < end)
        QThread::msleep(50); // another process coming up: nothing to wait on but time
    ASSERT_TRUE(screen->hasWindowManager()) << "openbox did not come up";
}

// Returns without waiting for the program to start; a caller that depends on it waits itself, as
// SetUp does.
void JourneyTest::startDesktopProgram(QProcess& process, const QString& program, const QStringList& arguments) {
    // The desktop's own programs keep their settings in a home of their own, never the app's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), xvfb->name());
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("desktop-home")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus->address());
    QDir().mkpath(path(QStringLiteral("desktop-home")));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
}

void JourneyTest::TearDown() {
    // A report's stack comes after its first line, and the sanitizer then aborts the app itself:
    // stopping it sooner would cut the stack off.
    if (app && app->isRunning() && sanitizerReportIn(app->output())) app->waitForExit(60s);
    // Taken while the app still runs, so that the picture and the window titles show the state the
    // test failed in.
    if (HasFailure() && screen) {
        grab(QStringLiteral("%1-failed.png").arg(QString::fromUtf8(testing::UnitTest::GetInstance()->current_test_info()->name())));
        std::cerr << "--- windows on screen: " << screen->windowTitles().join(QStringLiteral(" | ")).toStdString() << '\n';
        if (app) std::cerr << "--- app output (last 8000 characters)\n" << app->output().right(8000).toStdString() << '\n';
        if (home) std::cerr << "--- support log (last 60 lines)\n" << home->supportLog().mid(qMax(0, home->supportLog().size() - 60)).join(QLatin1Char('\n')).toStdString() << '\n';
    }
    // A journey ends as a person's session does: the app is asked to quit, and must go without a report.
    if (app && app->isRunning()) {
        app->signal(SIGTERM);
        const std::optional<int> status = app->waitForExit(60s);
        if (!status) ADD_FAILURE() << "the app did not end within 60 s of SIGTERM";
        // Looked for again after the exit, because LeakSanitizer reports leaks only when the
        // process ends.
        if (const char* report = sanitizerReportIn(app->output())) ADD_FAILURE() << "at the end, the app reported: " << report;
    }
    app.reset();
    // Each program gets 5 seconds to end after a polite request and is then killed. The last wait
    // collects a killed process and returns at once for one that has already ended.
    for (QProcess* program : {&panel, &windowManager}) {
        if (program->state() == QProcess::NotRunning) continue;
        program->terminate();
        if (!program->waitForFinished(5000)) program->kill();
        program->waitForFinished(5000);
    }
    // The observer and the input devices are connected to the display, so they go before the X
    // server does.
    screen.reset();
    pointer.reset();
    keyboard.reset();
    bus.reset();
    xvfb.reset();
    TempRootTest::TearDown();
}

// The display and bus settings overwrite whatever the caller put in the options. The home exists
// by the time `beforeLaunch` runs, so it may use `home`, but `app` is not yet this launch's.
void JourneyTest::startApp(test::AppHome::Options options, const std::function<void()>& beforeLaunch) {
    options.onDisplay = true;
    options.sessionBusAddress = bus->address();
    home.emplace(path(QStringLiteral("person")), std::move(options));
    if (beforeLaunch) beforeLaunch();
    restartApp();
}

void JourneyTest::markNamingIntroductionSeen() const {
    Settings(home->settingsFile()).setBool(QStringLiteral("HasSeenScreenshotNamingIntroduction"), true);
}

void JourneyTest::restartApp() {
    const test::DisplayScope display(xvfb->name());
    app = std::make_unique<test::AppProcess>(*home);
    // Matches any title that contains the name, so a dialog shown first is enough; a test that
    // needs the main window waits for it separately.
    ASSERT_TRUE(eventually([&] { return !screen->windowTitles().filter(QStringLiteral("Glimmerdeck")).isEmpty(); }))
        << "no window of the app came up";
}

// Reads the settings afresh on each call, so it can be polled while the app changes them. Paths
// are compared as exact strings: "/a/Scans/" does not match "/a/Scans".
bool JourneyTest::watches(const QString& folder) const {
    const Settings settings(home->settingsFile());
    for (const QByteArray& data : settings.dataListValue(QStringLiteral("SavedFolderBookmarks")).value_or(QList<QByteArray>())) {
        try {
            if (platform::FolderBookmark::decode(data).path == folder) return true;
        } catch (const std::exception&) {
            // Not a bookmark: not the folder's.
        }
    }
    return false;
}

// The output is checked before the exit, so an app that a sanitizer aborted fails with the
// report's name rather than a bare status. Any exit counts as unhealthy, even status 0, so a test
// that expects the app to quit must ask for the exit first.
testing::AssertionResult JourneyTest::healthy() const {
    if (!app) return testing::AssertionFailure() << "the app was never started";
    if (const char* report = sanitizerReportIn(app->output()))
        return testing::AssertionFailure() << "the sanitizers reported: " << report;
    // Asked without waiting: QProcess learns of the child's end only when asked (no event loop runs here).
    if (const std::optional<int> status = const_cast<test::AppProcess&>(*app).waitForExit(0ms))
        return testing::AssertionFailure() << "the app ended with status " << *status;
    return testing::AssertionSuccess();
}

// The condition is tried before the health check and the clock, so it gets at least one try even
// with a zero timeout. The timeout is not exact: a slow condition and the 100 ms pause can run
// past it.
testing::AssertionResult JourneyTest::eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return testing::AssertionSuccess();
        if (testing::AssertionResult alive = healthy(); !alive) return alive;
        if (std::chrono::steady_clock::now() >= end)
            return testing::AssertionFailure() << "not within " << timeout.count() << " ms; windows: "
                                               << screen->windowTitles().join(QStringLiteral(" | ")).toStdString();
        // Another process's progress: nothing to wait on but time. The test's own services on the
        // session bus answer meanwhile.
        QCoreApplication::processEvents();
        QThread::msleep(100);
    }
}

testing::AssertionResult JourneyTest::windowShown(const QString& title) const {
    testing::AssertionResult shown = eventually([&] { return screen->window(title).has_value(); });
    if (!shown) shown << " (waiting for the window \"" << title.toStdString() << "\")";
    return shown;
}

testing::AssertionResult JourneyTest::windowGone(const QString& title) const {
    testing::AssertionResult gone = eventually([&] { return !screen->window(title).has_value(); });
    if (!gone) gone << " (waiting for the window \"" << title.toStdString() << "\" to close)";
    return gone;
}

// A window can be on screen before it has the focus, and typed keys go to whichever window has it,
// so wait for this before pressing keys.
testing::AssertionResult JourneyTest::focused(const QString& title) const {
    testing::AssertionResult has = eventually([&] { return screen->focusedTitle() == title; }, 20s);
    if (!has) has << " (waiting for \"" << title.toStdString() << "\" to take the focus)";
    return has;
}

void JourneyTest::clickIn(const QString& title, QPoint offset) {
    ASSERT_TRUE(windowShown(title));
    // The position is read afresh for each click, as the window may have moved or closed since.
    // With its corner at (80, 50), an offset of (493, 34) clicks at (573, 84).
    const std::optional<QRect> frame = screen->window(title);
    ASSERT_TRUE(frame.has_value()) << title.toStdString();
    pointer->click(frame->topLeft() + offset);
    ASSERT_TRUE(healthy()) << "after a click in \"" << title.toStdString() << "\"";
}

// Reads the screen, so anything covering the window is what gets measured. Returns -1 when the
// window is absent, which is also below any "darker than" threshold. The grey is weighted by
// colour: white gives 255, pure red only 87.
int JourneyTest::greyIn(const QString& title, QPoint offset) const {
    const std::optional<QRect> frame = screen->window(title);
    if (!frame) return -1;
    return qGray(screen->grab().pixel(frame->topLeft() + offset));
}

// The health check sees only what has gone wrong by now; the effect of the keys has to be awaited
// separately.
void JourneyTest::press(std::initializer_list<std::uint32_t> keysyms) {
    ASSERT_TRUE(keyboard->typeKeysyms(keysyms)) << "a keysym that no key types";
    ASSERT_TRUE(healthy());
}

// Compares neighbouring frames of the whole screen, 250 ms apart, so it takes at least that long,
// and a 3 s timeout allows about 12 comparisons. Running out of time is not a failure: the caller
// simply goes on.
void JourneyTest::waitForStillScreen(std::chrono::milliseconds timeout) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    QImage last = screen->grab();
    while (std::chrono::steady_clock::now() < end) {
        QThread::msleep(250); // another process's drawing: nothing to wait on but time
        QImage next = screen->grab();
        if (next == last) return;
        last = std::move(next);
    }
}

void JourneyTest::grab(const QString& name) const {
    const QString folder = qEnvironmentVariable("GLIMMERDECK_GRAB_DIR");
    if (folder.isEmpty() || !screen) return;
    QDir().mkpath(folder);
    screen->grab().save(folder + QLatin1Char('/') + name, "PNG");
}

QByteArray JourneyTest::readFile(const QString& path) {
    QFile file(path);
    // A marker rather than empty bytes, so that a file that cannot be opened differs from an empty
    // one.
    if (!file.open(QIODevice::ReadOnly)) return "<missing>";
    return file.readAll();
}

// Creates the parent folders and replaces any earlier content; a short write fails the test.
void JourneyTest::writeFile(const QString& path, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace glimmerdeck::journeys
