// The ready step's notification row on the virtual clock over a scripted desktop: the request's
// spinner and line at once, the time limit and "Try again", a late answer picked up when the app
// becomes active, the poll that ends a request within half a second, a hidden row that drops its
// request, and the denied row with and without the desktop's settings command, which a press starts
// as a real process.
#include "ui/onboarding/InlineNotificationToggle.h"

#include "core/SharedResult.h"
#include "core/TaskHandle.h"
#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"
#include "support/LoggedTempRootTest.h"
#include "support/ui/DetailGrabPalettes.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace glimmerdeck::ui {
namespace {

using State = NotificationPermissionState;
using ::glimmerdeck::test::waitUntil;

// The desktop as the row sees it: a permission it reads and requests that answer when the test says
// or end unanswered once their time limit has passed on the virtual clock.
struct ScriptedNotificationDesktop {
    // Shared, because each request's timer task keeps its own copy and may still hold the clock
    // after the row is gone.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    State status = State::notDetermined;
    // Counts the reads that have begun. It is not reset, so the tests compare it with a number
    // taken earlier.
    int statusReads = 0;
    // One entry per request, in seconds, so its length also tells how many requests the row has
    // made.
    std::vector<double> requestLimits;
    // The latest request's answer, null until the first request. A new request replaces it, so a
    // scripted answer reaches the latest one alone.
    std::shared_ptr<SharedResult<std::optional<State>>> pending;

    // The status and request callbacks capture this object by pointer, so the row that holds them
    // has to go before the desktop does.
    InlineNotificationToggle::Dependencies dependencies() {
        InlineNotificationToggle::Dependencies d;
        d.clock = clock;
        d.authorizationStatus = [this]() -> QCoro::Task<State> {
            ++statusReads;
            co_return status;
        };
        // Records the limit, publishes a fresh result for the test to answer, and starts a timer
        // that sets the same result to "no answer" at the limit. The caller waits on that one
        // result, whichever side sets it.
        d.requestAuthorization = [this](double seconds) -> QCoro::Task<std::optional<State>> {
            requestLimits.push_back(seconds);
            // Held by this coroutine and by the timer as well as by pending, so a later request
            // that replaces pending leaves this one's result alive for both.
            auto answer = std::make_shared<SharedResult<std::optional<State>>>();
            pending = answer;
            TaskHandle::start([clock = clock, seconds, answer](CancellationToken) -> QCoro::Task<> {
                // The limit arrives as a double and a floating-point duration does not convert to
                // whole nanoseconds implicitly. A limit of 10.0 becomes 10,000,000,000 ns on the
                // virtual clock.
                auto sleeping = clock->sleep(std::chrono::duration_cast<Nanoseconds>(std::chrono::duration<double>(seconds)));
                co_await std::move(sleeping);
                answer->setValue(std::nullopt);
            });
            auto waiting = answer->result();
            co_return co_await std::move(waiting);
        };
        // By default no settings command is found, which gives a denied row its plain "off" line.
        // The settings fixture below puts the real lookup here.
        d.findSettingsCommand = []() -> QCoro::Task<std::optional<platform::NotificationSettingsCommand>> {
            co_return std::nullopt;
        };
        return d;
    }
    // Needs a request to have been made first, since pending is null until then.
    void answer(State state) const { pending->setValue(state); }
};

class InlineNotificationToggleTest : public ::glimmerdeck::test::LoggedTempRootTest {
protected:
    // The row goes first, while the desktop its callbacks point into is still whole. The 60
    // seconds are well past the 10-second limit the row asks for, so no request's sleep is left
    // waiting on the clock.
    void TearDown() override {
        toggle.reset();
        // Lets the tasks still queued start, then the scripted requests' timers run out.
        ::glimmerdeck::test::drainBackgroundWork();
        desktop.clock->advance(std::chrono::seconds(60));
        ::glimmerdeck::test::drainBackgroundWork();
        LoggedTempRootTest::TearDown();
    }

    // Returns once the row has made its first status read and had turns to take the value in. A
    // failed wait ends this helper alone, not the test that called it.
    void showToggle(InlineNotificationToggle::Dependencies dependencies) {
        toggle = std::make_unique<InlineNotificationToggle>(std::move(dependencies));
        toggle->resize(520, 80);
        toggle->show();
        // The read is counted before its value is returned, hence the settle after this wait. The
        // count starts at 0, so this recognises the first showing in a test and no later one.
        ASSERT_TRUE(waitUntil([&] { return desktop.statusReads > 0; }));
        settle();
    }
    // Several turns, because a task that finishes can queue another that runs on a later turn. No
    // real time is waited for, so work in another process needs waitUntil instead.
    static void settle() {
        for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    }
    // Moving the clock lets sleepers fall due; the turns that follow let the resumed tasks reach
    // the row.
    void advance(Nanoseconds by) {
        desktop.clock->advance(by);
        settle();
    }
    // Meant for the first request of a test: pending is not cleared afterwards, so on a second
    // press this wait would end at once.
    void pressAndWaitForTheRequest() {
        request()->click();
        ASSERT_TRUE(waitUntil([&] { return desktop.pending != nullptr; }));
        // The request's timer starts on the next turn.
        settle();
    }
    QAbstractButton* request() const { return toggle->requestButton(); }
    QAbstractButton* settings() const { return toggle->settingsButton(); }
    // Asks whether the widget would show if the row did, so the answer does not depend on the
    // window itself being on screen.
    bool shown(QWidget* widget) const { return widget->isVisibleTo(toggle.get()); }

    ScriptedNotificationDesktop desktop;
    // Declared after the desktop, so it is destroyed before it even without the reset in TearDown.
    std::unique_ptr<InlineNotificationToggle> toggle;
};

// These lines are compared whole, so a change of wording in the row has to be made here too.
const QString togglePromptLine = QStringLiteral("Waiting for your desktop's notification service to answer");
const QString toggleReadyLine = QStringLiteral("Know when new screenshots are ready to search");
const QString toggleTimedOutLine = QStringLiteral("Your desktop didn't answer. Try again.");

TEST_F(InlineNotificationToggleTest, EnableShowsTheSpinnerAndTheLineAtOnceAndTheAnswerEndsTheRequest) {
    showToggle(desktop.dependencies());
    EXPECT_EQ(toggle->permissionState(), State::notDetermined);
    EXPECT_EQ(toggle->statusText(), toggleReadyLine);
    EXPECT_EQ(request()->text(), QStringLiteral("Enable"));
    EXPECT_FALSE(shown(settings()));
    EXPECT_FALSE(shown(toggle->checkmark()));

    // No event is processed between this click and the checks up to the button's size, so the
    // click itself has to change the row.
    request()->click();
    EXPECT_TRUE(toggle->isRequesting());
    EXPECT_FALSE(request()->isEnabled());
    EXPECT_EQ(toggle->statusLabel()->text(), togglePromptLine);
    EXPECT_EQ(request()->sizeHint(), QSize(60, 28));
    ASSERT_TRUE(waitUntil([&] { return !desktop.requestLimits.empty(); }));
    // Comparing the whole list checks two things: one request was made, and its limit was 10
    // seconds.
    EXPECT_EQ(desktop.requestLimits, std::vector<double>{10.0});

    // The clock has not moved and the desktop's status is still not determined, so neither the
    // time limit nor the poll can end the request; the answer must.
    desktop.answer(State::granted);
    ASSERT_TRUE(waitUntil([&] { return !toggle->isRequesting(); }));
    EXPECT_EQ(toggle->permissionState(), State::granted);
    EXPECT_TRUE(shown(toggle->checkmark()));
    EXPECT_FALSE(shown(request()));
    EXPECT_EQ(toggle->statusText(), toggleReadyLine);
}

TEST_F(InlineNotificationToggleTest, TenSecondsWithoutAnAnswerOfferTryAgainWhichClearsTheLineAtOnce) {
    showToggle(desktop.dependencies());
    pressAndWaitForTheRequest();
    // One step short of the limit: 9.9 s leaves the request running, and the next 0.1 s brings the
    // clock to exactly 10 s. The timer was started before the first step, so both steps count
    // towards it.
    advance(std::chrono::milliseconds(9'900));
    EXPECT_TRUE(toggle->isRequesting());
    advance(std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] { return !toggle->isRequesting(); }));
    EXPECT_TRUE(toggle->didTimeOut());
    EXPECT_EQ(toggle->permissionState(), State::notDetermined);
    EXPECT_EQ(request()->text(), QStringLiteral("Try again"));
    EXPECT_TRUE(request()->isEnabled());
    EXPECT_EQ(toggle->statusLabel()->text(), toggleTimedOutLine);

    // Checked without a turn of the event loop, as with the first press: the old failure must be
    // gone before the new request has run at all.
    request()->click();
    EXPECT_FALSE(toggle->didTimeOut());
    EXPECT_TRUE(toggle->isRequesting());
    EXPECT_EQ(toggle->statusLabel()->text(), togglePromptLine);
}

TEST_F(InlineNotificationToggleTest, AnAnswerAfterTheTimeLimitShowsWhenTheAppBecomesActive) {
    showToggle(desktop.dependencies());
    pressAndWaitForTheRequest();
    advance(std::chrono::seconds(10));
    ASSERT_TRUE(waitUntil([&] { return toggle->didTimeOut(); }));

    // Not determined says nothing: the timed-out row stays as it is.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // Taken after the signal but before any turn of the event loop. The read is expected from a
    // task that runs later; one made inside the signal would already be in this number and the
    // wait would miss it.
    const int reads = desktop.statusReads;
    ASSERT_TRUE(waitUntil([&] { return desktop.statusReads > reads; }));
    settle();
    EXPECT_TRUE(toggle->didTimeOut());

    desktop.status = State::denied;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return toggle->permissionState() == State::denied; }));
    EXPECT_FALSE(toggle->didTimeOut());
    EXPECT_EQ(toggle->statusLabel()->text(), QStringLiteral("Notifications are off for this desktop"));

    // Denied is not final: the next activation reads the status again and the row follows it.
    desktop.status = State::granted;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return toggle->permissionState() == State::granted; }));
}

TEST_F(InlineNotificationToggleTest, ThePollShowsADecisiveStatusWithinHalfASecondAndTheRequestsAnswerIsDropped) {
    showToggle(desktop.dependencies());
    pressAndWaitForTheRequest();
    settle();
    const int reads = desktop.statusReads;
    // One read came from showing the row, so a second one before the clock has moved must be the
    // poll's.
    EXPECT_GE(reads, 2) << "the poll reads at once";

    desktop.status = State::denied;
    // Half a second is far below the 10-second limit, so the request cannot have ended by running
    // out of time.
    advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(waitUntil([&] { return toggle->permissionState() == State::denied; }));
    EXPECT_FALSE(toggle->isRequesting());

    // The request was cancelled by the poll's answer: its own answer changes nothing, and no more polls.
    desktop.answer(State::granted);
    const int afterDecision = desktop.statusReads;
    // Two seconds would hold several more polls at a half-second pace, so an unchanged count shows
    // the polling has stopped.
    advance(std::chrono::seconds(2));
    EXPECT_EQ(toggle->permissionState(), State::denied);
    EXPECT_EQ(desktop.statusReads, afterDecision);
}

TEST_F(InlineNotificationToggleTest, HidingTheRowDropsTheRequestAndItsLaterAnswer) {
    showToggle(desktop.dependencies());
    pressAndWaitForTheRequest();
    toggle->hide();
    EXPECT_FALSE(toggle->isRequesting());
    // A dropped request counts as neither failed nor timed out: the button is back to its first
    // text, not "Try again".
    EXPECT_EQ(request()->text(), QStringLiteral("Enable"));

    // Taken after hiding, so a read made by the poll before that does not count against the row.
    const int reads = desktop.statusReads;
    desktop.answer(State::granted);
    settle();
    advance(std::chrono::seconds(2));
    EXPECT_EQ(toggle->permissionState(), State::notDetermined);
    EXPECT_EQ(desktop.statusReads, reads) << "no poll while hidden";
}

// One row is walked through its states in an order where each can be reached from the one before:
// request, time limit, then two activations that read denied and granted.
TEST_F(InlineNotificationToggleTest, EachStateIsGrabbedInALightAndADarkPalette) {
    showToggle(desktop.dependencies());
    // The folder and the images in it are removed when the test ends.
    QTemporaryDir grabs;
    const auto grabState = [&](const QString& state) {
        for (const bool dark : {false, true}) {
            toggle->setPalette(detailGrabs::palette(dark));
            settle();
            const QImage image = toggle->grab().toImage();
            detailGrabs::save(image, grabs.path(),
                              QStringLiteral("notification-toggle-%1-%2.png").arg(state, detailGrabs::paletteName(dark)));
            // Inside the card, right of the badge and below the texts.
            const double fill = detailGrabs::luminance(image.pixelColor(image.width() / 2, image.height() - 4));
            // The row is 520 by 80, so at a scale of 1 the sampled pixel is (260, 76). Its
            // luminance must be below 0.3 in the dark palette and at least 0.3 in the light one.
            EXPECT_EQ(fill < 0.3, dark) << state.toStdString() << " " << fill;
        }
    };
    grabState(QStringLiteral("not-determined"));
    pressAndWaitForTheRequest();
    grabState(QStringLiteral("requesting"));
    advance(std::chrono::seconds(10));
    ASSERT_TRUE(waitUntil([&] { return toggle->didTimeOut(); }));
    grabState(QStringLiteral("timed-out"));
    desktop.status = State::denied;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return toggle->permissionState() == State::denied; }));
    grabState(QStringLiteral("denied"));
    desktop.status = State::granted;
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(waitUntil([&] { return toggle->permissionState() == State::granted; }));
    grabState(QStringLiteral("granted"));
}

// Runs the row with the real settings lookup, over a home folder and a PATH that lie in the test's
// temporary root.
class InlineNotificationSettingsTest : public InlineNotificationToggleTest {
protected:
    void SetUp() override {
        InlineNotificationToggleTest::SetUp();
        home = path(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.local/bin")));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("bin"))));
        // The environment starts empty and gets these two entries alone, so nothing else from the
        // machine's own environment reaches the lookup.
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")));
        // Set before the row is shown, so its very first read finds the permission denied.
        desktop.status = State::denied;
    }
    InlineNotificationToggle::Dependencies dependencies() {
        auto d = desktop.dependencies();
        // The lookup runs on the system clock, so it does not wait for the test to advance the
        // virtual one.
        d.findSettingsCommand = InlineNotificationToggle::settingsCommandLookup(Clock::system(), environment);
        return d;
    }
    // Looks at the real machine, not at the test's folders: a name counts as found when one of
    // three fixed folders holds an executable of that name.
    bool systemHasASettingsCommand() const {
        return platform::NotificationSettingsCommand::firstFound([&](const QString& name) -> std::optional<QString> {
                   for (const char* folder : {"/usr/local/bin", "/usr/bin", "/bin"}) {
                       const QString file = QString::fromLatin1(folder) + QLatin1Char('/') + name;
                       if (QFileInfo(file).isExecutable()) return file;
                   }
                   return std::nullopt;
               }).has_value();
    }

    QString home;
    QProcessEnvironment environment;
};

TEST_F(InlineNotificationSettingsTest, ADeniedRowOffersTheDesktopsSettingsCommandAndAPressStartsIt) {
    // A stand-in for the desktop's settings that records how it was started.
    const QString marker = path(QStringLiteral("started"));
    // This folder is not on the test's PATH, so the program can be found through HOME alone.
    const QString program = home + QStringLiteral("/.local/bin/gnome-control-center");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The arguments go to a ".part" file that is then renamed. The test reads the marker as soon
    // as it exists, so it must not appear before its content is complete.
    script.write("#!/bin/sh\necho \"$@\" > '" + marker.toUtf8() + ".part' && mv '" + marker.toUtf8() + ".part' '" +
                 marker.toUtf8() + "'\n");
    // Closing writes out what is still buffered; Linux can also refuse to start a file that is
    // open for writing.
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    showToggle(dependencies());
    ASSERT_TRUE(waitUntil([&] { return toggle->hasSettingsCommand(); }));
    EXPECT_EQ(toggle->permissionState(), State::denied);
    EXPECT_TRUE(shown(settings()));
    EXPECT_EQ(settings()->text(), QStringLiteral("Open Settings"));
    EXPECT_FALSE(shown(request()));
    EXPECT_EQ(toggle->statusLabel()->text(), QStringLiteral("Enable in your desktop's notification settings"));

    settings()->click();
    // A real process writes the marker, so this waits in real time; the virtual clock has no say
    // in it.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(marker); }));
    QFile started(marker);
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    // The program got the single argument "notifications"; the line break is added by echo.
    EXPECT_EQ(started.readAll(), QByteArray("notifications\n"));
}

TEST_F(InlineNotificationSettingsTest, WithoutASettingsCommandTheDeniedRowOffersNoButton) {
    if (systemHasASettingsCommand()) GTEST_SKIP() << "this machine has a desktop settings command";
    int lookups = 0;
    auto d = dependencies();
    // The real lookup is copied into the wrapper before the wrapper takes its place. Calling
    // through d instead would make it call itself.
    d.findSettingsCommand = [lookup = d.findSettingsCommand, &lookups]() {
        ++lookups;
        return lookup();
    };
    showToggle(std::move(d));
    ASSERT_TRUE(waitUntil([&] { return lookups == 1 && toggle->permissionState() == State::denied; }));
    ::glimmerdeck::test::drainBackgroundWork();
    // The counter rises when the lookup begins, so the background work is drained first; otherwise
    // a missing button could merely mean an unfinished lookup.
    EXPECT_FALSE(toggle->hasSettingsCommand());
    EXPECT_FALSE(shown(settings()));
    EXPECT_FALSE(shown(request()));
    EXPECT_EQ(toggle->statusLabel()->text(), QStringLiteral("Notifications are off for this desktop"));

    // Asked all the same, it only logs.
    toggle->openNotificationSettings();
    // Exactly one message may contain this text, so a press that logged twice would fail too.
    EXPECT_TRUE(waitUntil([&] {
        return logMessages().filter(QStringLiteral("Failed to open Notifications settings pane")).size() == 1;
    }));

    // Shown again, the row keeps what it found.
    toggle->hide();
    toggle->show();
    settle();
    // Still the one lookup from the first showing: hiding and showing did not start another.
    EXPECT_EQ(lookups, 1);
}

} // namespace
} // namespace glimmerdeck::ui
