/*
 * Drives the Desktop setup from request to question, organising and final status, checking state,
 * callbacks and files on disk at each step. The fixture wires a flow to the rig's folder view
 * model and manual clock, and records what the two callbacks deliver. Tests write screenshots,
 * start the flow, wait for a state and answer it. Waiting lets background work finish but leaves
 * the clock where it is, so a status expires only when a test advances the time. The flow keeps a
 * plain pointer to the view model, so it has to be destroyed before that model is replaced or torn
 * down.
 */
#include "ui/models/DesktopUserDirsRig.h"

#include "support/EventLoopWait.h"
#include "support/TestImages.h"
#include "ui/sidebar/DesktopOrganizationFlow.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace glimmerdeck::ui::test {
namespace {

using namespace std::chrono_literals;
using State = DesktopSetupState;
using Result = DesktopOrganizationFlow::OrganizerResult;

// The flow over the real organiser, the real folder view model and a Desktop that the user's folder
// settings under the test's home name, in virtual time.
class DesktopOrganizationFlowTest : public DesktopUserDirsRig {
protected:
    // The base goes first because makeFlow() reads the folders and clock that the rig provides. If
    // an assertion fails here, gtest skips the test body but still runs TearDown(), where
    // resetting a null flow does nothing.
    void SetUp() override {
        DesktopUserDirsRig::SetUp();
        pointDesktopAt(QStringLiteral("Desktop"));
        ASSERT_TRUE(QDir().mkpath(desktopPath()));
        makeFlow();
    }
    void TearDown() override {
        // The flow goes before the rig takes down the view model it points to, and while the lists
        // its callbacks write to still exist.
        flow.reset();
        DesktopUserDirsRig::TearDown();
    }
    // A fresh library, folder view model, flow and empty Desktop, for the next case of a table.
    void restart() {
        // The order matters: rebuild() replaces the view model, so the old flow must be gone
        // before it and the new one made after it, or a flow would be left with a stale pointer.
        flow.reset();
        rebuild();
        makeFlow();
        added.clear();
        addedScreenshots.clear();
        alreadyAdded.clear();
        // An earlier case may have pointed the settings elsewhere, and its moved files would take
        // names in Screenshots, so both the setting and the folder are put back.
        pointDesktopAt(QStringLiteral("Desktop"));
        ASSERT_TRUE(QDir(desktopPath()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(desktopPath()));
    }
    // Reads the current folders pointer, so it has to be called again after each rebuild(). The
    // callbacks capture the fixture itself.
    void makeFlow() {
        DesktopOrganizationFlow::Dependencies dependencies;
        dependencies.folders = folders.get();
        dependencies.clock = clock;
        // Appends one entry to each of two lists, so addedScreenshots[i] holds the ids found in
        // added[i]. A folder in which nothing was found still gets an empty id list.
        dependencies.onFolderAdded = [this](QUrl folder, library::ScreenshotSourceSet found) {
            added.append(folder);
            QStringList ids;
            for (const auto& screenshot : found) ids.append(screenshot.id());
            addedScreenshots.append(ids);
        };
        dependencies.onFolderAlreadyAdded = [this](QUrl folder) { alreadyAdded.append(folder); };
        flow = std::make_unique<DesktopOrganizationFlow>(std::move(dependencies));
    }

    // Names in sorted order. Hidden files are left out because the filter lacks QDir::Hidden, and
    // a folder that does not exist gives an empty list just as an empty one does.
    QStringList entries(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Compares canonical paths on both sides, so a Desktop saved under another spelling, such as a
    // link to it, still counts.
    bool desktopIsSaved() const {
        for (const QUrl& folder : folders->savedFolders()) {
            if (library::canonicalFilePath(folder.toLocalFile()) == library::canonicalFilePath(desktopPath())) {
                return true;
            }
        }
        return false;
    }

    // Returns void because ASSERT_TRUE needs that. On a timeout the failure prints the index of
    // the state the flow was stuck in.
    void waitFor(const std::function<bool(const State&)>& holds) {
        ASSERT_TRUE(glimmerdeck::test::waitUntil([&] { return holds(flow->state()); }))
            << "state index " << flow->state().value.index();
    }
    // Accepts just the named state: if the flow goes to Failed while Finished is awaited, the wait
    // runs to its timeout and reports the index of Failed.
    template <typename Case> void waitForCase() {
        waitFor([](const State& state) { return state.is<Case>(); });
    }
    // Up to the confirmation, which must come.
    const DesktopSetup& requestConfirmation() {
        flow->startDesktopSetup();
        waitForCase<State::Confirming>();
        return flow->state().as<State::Confirming>()->setup;
    }
    // Through the confirmation to the end of the organisation.
    void runToEnd() {
        requestConfirmation();
        flow->confirmDesktopSetup();
        waitFor([](const State& state) { return !state.isBusy(); });
    }
    // An empty string means that no status is on display.
    QString statusMessage() const {
        const auto status = flow->state().status();
        return status ? status->message : QString();
    }

    // Null between a reset and the next makeFlow().
    std::unique_ptr<DesktopOrganizationFlow> flow;
    QList<QUrl> added;
    QList<QStringList> addedScreenshots;
    QList<QUrl> alreadyAdded;
};

TEST(DesktopOrganizationFlowTexts, CountsArePluralisedAndWrittenWithoutGrouping) {
    struct Case {
        qsizetype candidates;
        const char* move;
        const char* confirm;
    };
    // Zero changes the button as well as the sentence, 1 takes the singular, and 1200 would show a
    // separator if the number were formatted for a locale. The other three texts are the same for
    // every count.
    for (const Case& c : {
             Case{0, "Move no files; no loose screenshots were found", "Use Desktop"},
             Case{1, "Move 1 loose screenshot into Desktop/Screenshots", "Use and Move Screenshots"},
             Case{2, "Move 2 loose screenshots into Desktop/Screenshots", "Use and Move Screenshots"},
             Case{1200, "Move 1200 loose screenshots into Desktop/Screenshots", "Use and Move Screenshots"},
         }) {
        SCOPED_TRACE(c.candidates);
        const DesktopSetupConfirmation confirmation = DesktopOrganizationFlow::desktopSetupConfirmation(c.candidates);
        EXPECT_EQ(confirmation.moveText, QString::fromUtf8(c.move));
        EXPECT_EQ(confirmation.confirmTitle, QString::fromUtf8(c.confirm));
        EXPECT_EQ(confirmation.title, QStringLiteral("Use Desktop Screenshots"));
        EXPECT_EQ(confirmation.includeText, QStringLiteral("Include Desktop screenshots in your library and search"));
        EXPECT_EQ(confirmation.cancelTitle, QStringLiteral("Cancel"));
    }

    // A null notAdded stands for the plain add-failed text, which applies when nothing was moved.
    // An absent result is the case without loose screenshots.
    struct Outcome {
        std::optional<Result> result;
        const char* finished;
        const char* notAdded;
    };
    const QString addFailed = DesktopOrganizationFlow::addFailedText();
    // A third number above zero switches the finished text to the form with two counts: 3 and 1200
    // give "3 moved · 1200 failed". The not-added text names just the moved files, and with 0
    // moved it falls back to the general one. The second number leaves the text alone, as the row
    // with 1, 1, 0 shows.
    for (const Outcome& c : {
             Outcome{std::nullopt, "Desktop enabled · No loose screenshots found", nullptr},
             Outcome{Result{1, 1, 0, {}}, "Desktop enabled · Moved 1 screenshot",
                     "Moved 1 screenshot into Desktop/Screenshots, but could not add Desktop to Glimmerdeck. Check the "
                     "permissions of your Desktop folder."},
             Outcome{Result{1200, 0, 0, {}}, "Desktop enabled · Moved 1200 screenshots",
                     "Moved 1200 screenshots into Desktop/Screenshots, but could not add Desktop to Glimmerdeck. Check "
                     "the permissions of your Desktop folder."},
             Outcome{Result{3, 0, 1200, {}}, "Desktop enabled · 3 moved · 1200 failed",
                     "Moved 3 screenshots into Desktop/Screenshots, but could not add Desktop to Glimmerdeck. Check "
                     "the permissions of your Desktop folder."},
             Outcome{Result{0, 0, 4, {}}, "Desktop enabled · 0 moved · 4 failed", nullptr},
         }) {
        SCOPED_TRACE(c.finished);
        EXPECT_EQ(DesktopOrganizationFlow::finishedStatusText(c.result), QString::fromUtf8(c.finished));
        EXPECT_EQ(DesktopOrganizationFlow::notAddedText(c.result), c.notAdded ? QString::fromUtf8(c.notAdded) : addFailed);
    }
    // Nothing of the Mac's privacy settings reaches a Linux user.
    for (const QString& text : {DesktopOrganizationFlow::accessUnavailableText(),
                                DesktopOrganizationFlow::organizeRetryText(), addFailed}) {
        EXPECT_FALSE(text.contains(QStringLiteral("System Settings"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("permissions"))) << text.toStdString();
    }
}

TEST_F(DesktopOrganizationFlowTest, ConfirmingMovesTheLooseScreenshotsAddsTheDesktopAndClearsTheStatusAfterSixSeconds) {
    struct Case {
        int screenshots;
        const char* status;
    };
    for (const Case& c : {Case{0, "Desktop enabled · No loose screenshots found"},
                          Case{1, "Desktop enabled · Moved 1 screenshot"},
                          Case{3, "Desktop enabled · Moved 3 screenshots"}}) {
        SCOPED_TRACE(c.screenshots);
        // Each row needs a Desktop that is not yet saved; after the first row it would otherwise
        // be reported as already added.
        restart();
        const QList<QUrl> screenshots = writeDesktopScreenshots(c.screenshots);
        // Neither an image without a screenshot's name, nor a hidden screenshot, nor a file that only
        // has the name is a candidate; none of them moves.
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8), desktopPath(QStringLiteral("holiday.png")),
                                      "png");
        glimmerdeck::test::writeImage(glimmerdeck::test::twoToneImage(8, 8),
                                      desktopPath(QStringLiteral(".Screenshot 2024-05-01 at 9.00.00.png")), "png");
        glimmerdeck::test::writeBytes(desktopPath(QStringLiteral("Screenshot 2024-05-01 at 8.00.00.png")), "no image");
        // Attached after restart(), which replaces the flow; a spy on the earlier object would see
        // nothing.
        QSignalSpy changes(flow.get(), &DesktopOrganizationFlow::stateChanged);

        flow->startDesktopSetup();
        // The request state is entered inside the call, while the question arrives later and has
        // to be waited for.
        EXPECT_TRUE(flow->state().is<State::Requesting>());
        waitForCase<State::Confirming>();
        const DesktopSetup setup = flow->state().as<State::Confirming>()->setup;
        EXPECT_EQ(setup.desktop, desktopURL());
        EXPECT_EQ(setup.candidates, screenshots);

        flow->confirmDesktopSetup();
        EXPECT_TRUE(flow->state().is<State::Organizing>());
        EXPECT_FALSE(flow->state().status());
        waitForCase<State::Finished>();
        EXPECT_EQ(statusMessage(), QString::fromUtf8(c.status));
        EXPECT_EQ(changes.count(), 4); // requesting, confirming, organizing, finished

        QStringList moved;
        for (int i = 1; i <= c.screenshots; ++i) moved.append(screenshotName(i));
        EXPECT_EQ(entries(desktopPath(QStringLiteral("Screenshots"))), moved);
        // Tells a missing folder from an empty one, which entries() cannot do. With 0 screenshots
        // no Screenshots folder may be created.
        EXPECT_EQ(QDir(desktopPath(QStringLiteral("Screenshots"))).exists(), c.screenshots > 0);
        EXPECT_TRUE(QFile::exists(desktopPath(QStringLiteral("holiday.png"))));
        EXPECT_TRUE(QFile::exists(desktopPath(QStringLiteral(".Screenshot 2024-05-01 at 9.00.00.png"))));
        EXPECT_TRUE(QFile::exists(desktopPath(QStringLiteral("Screenshot 2024-05-01 at 8.00.00.png"))));
        EXPECT_TRUE(desktopIsSaved());
        // The Desktop covers its Screenshots folder: it is the only folder added.
        EXPECT_EQ(added, QList<QUrl>{desktopURL()});
        EXPECT_TRUE(alreadyAdded.isEmpty());
        ASSERT_EQ(addedScreenshots.size(), 1);
        for (const QString& name : moved) {
            // The ids are built from the paths inside Screenshots, so they are found only if the
            // folder was scanned after the moves.
            EXPECT_TRUE(addedScreenshots[0].contains(fileAsset(desktopPath(QStringLiteral("Screenshots/") + name)).id()));
        }
        // An ordinary image is no candidate for moving but still belongs to the library once the
        // Desktop is added.
        EXPECT_TRUE(addedScreenshots[0].contains(fileAsset(desktopPath(QStringLiteral("holiday.png"))).id()));

        // Checks both sides of the limit: the status is still there one millisecond before the
        // duration ends and gone exactly at its end.
        clock->advance(DesktopOrganizationFlow::statusDuration - 1ms);
        EXPECT_TRUE(flow->state().is<State::Finished>());
        clock->advance(1ms);
        EXPECT_EQ(flow->state(), State{State::Idle{}});
    }
}

TEST_F(DesktopOrganizationFlowTest, AScreenshotWhoseNameIsTakenInScreenshotsIsMovedUnderANumberAndCountedAsMoved) {
    writeDesktopScreenshots(2);
    ASSERT_TRUE(QDir().mkpath(desktopPath(QStringLiteral("Screenshots"))));
    // Occupies the name that the first screenshot would get, so that one has to take a numbered
    // name while the second keeps its own.
    glimmerdeck::test::writeBytes(desktopPath(QStringLiteral("Screenshots/") + screenshotName(1)), "older");

    runToEnd();

    EXPECT_EQ(statusMessage(), QStringLiteral("Desktop enabled · Moved 2 screenshots"));
    // Three entries show that the older file was not replaced. The numbered name comes first
    // because a space sorts before the dot of the extension.
    EXPECT_EQ(entries(desktopPath(QStringLiteral("Screenshots"))),
              (QStringList{QStringLiteral("Screenshot 2024-05-01 at 10.00.1 (1).png"), screenshotName(1),
                           screenshotName(2)}));
}

TEST_F(DesktopOrganizationFlowTest, ScreenshotsThatCannotBeMovedAreCountedAndTheDesktopIsStillAdded) {
    struct Case {
        const char* name;
        std::function<void(const QList<QUrl>&)> spoil; // between the question and the answer
        const char* status;
        QStringList left;
    };
    const std::vector<Case> cases{
        {"one gone and one no longer an image",
         [](const QList<QUrl>& files) {
             // Of files 1, 2 and 3, the first is deleted and the third is replaced by text under
             // the same name. Only the second can move, giving 1 moved and 2 failed, and the text
             // file stays on the Desktop.
             ASSERT_TRUE(QFile::remove(files[0].toLocalFile()));
             ASSERT_TRUE(QFile::remove(files[2].toLocalFile()));
             glimmerdeck::test::writeBytes(files[2].toLocalFile(), "text now");
         },
         "Desktop enabled · 1 moved · 2 failed",
         {screenshotName(3)}},
        {"every one gone",
         [](const QList<QUrl>& files) {
             for (const QUrl& file : files) ASSERT_TRUE(QFile::remove(file.toLocalFile()));
         },
         "Desktop enabled · 0 moved · 3 failed",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        writeDesktopScreenshots(3);
        const DesktopSetup setup = requestConfirmation();
        // Guards the fixed indexes 0 and 2 that the first row's spoil function uses.
        ASSERT_EQ(setup.candidates.size(), 3);
        c.spoil(setup.candidates);

        flow->confirmDesktopSetup();
        waitForCase<State::Finished>();

        EXPECT_EQ(statusMessage(), QString::fromUtf8(c.status));
        EXPECT_TRUE(desktopIsSaved());
        QStringList onDesktop = entries(desktopPath());
        // The target folder exists as soon as one file has moved, so it is taken out before
        // comparing what was left behind.
        onDesktop.removeAll(QStringLiteral("Screenshots"));
        EXPECT_EQ(onDesktop, c.left);
    }
}

TEST_F(DesktopOrganizationFlowTest, APlainFileNamedScreenshotsFailsTheRunBeforeAnythingMoves) {
    const QList<QUrl> screenshots = writeDesktopScreenshots(2);
    glimmerdeck::test::writeBytes(desktopPath(QStringLiteral("Screenshots")), "a plain file");

    runToEnd();

    ASSERT_TRUE(flow->state().is<State::Failed>());
    EXPECT_EQ(flow->state().as<State::Failed>()->message,
              QStringLiteral("A file named Screenshots already exists on the Desktop. Rename it before organizing."));
    EXPECT_FALSE(flow->state().status());
    for (const QUrl& file : screenshots) EXPECT_TRUE(QFile::exists(file.toLocalFile()));
    EXPECT_FALSE(desktopIsSaved());
    EXPECT_TRUE(added.isEmpty());

    const QString failure = QStringLiteral("Desktop setup failed: ") + flow->state().as<State::Failed>()->message;
    EXPECT_TRUE(logMessages().contains(failure));
    // Comparing the whole list proves that the failure was reported once and nothing else was.
    EXPECT_EQ(reportedErrors(), QStringList{failure});

    flow->acknowledgeDesktopFailure();
    EXPECT_EQ(flow->state(), State{State::Idle{}});
}

TEST_F(DesktopOrganizationFlowTest, AnAlreadyWatchedDesktopIsReportedAsSuchAndStillFinishes) {
    auto adding = folders->addFolder(desktopURL(), {}, {});
    blockingWait(std::move(adding));
    // Without this precondition the run would be an ordinary first add and the test would prove
    // nothing about a repeated one.
    ASSERT_TRUE(desktopIsSaved());
    writeDesktopScreenshots(1);

    runToEnd();

    // The two callbacks exclude each other here: the folder goes to the "already added" one alone,
    // and the saved list does not grow.
    EXPECT_EQ(alreadyAdded, QList<QUrl>{desktopURL()});
    EXPECT_TRUE(added.isEmpty());
    EXPECT_EQ(statusMessage(), QStringLiteral("Desktop enabled · Moved 1 screenshot"));
    EXPECT_EQ(folders->savedFolders().size(), 1);
}

TEST_F(DesktopOrganizationFlowTest, ADesktopNamedThroughALinkIsTheWatchedFolderItLeadsTo) {
    auto adding = folders->addFolder(desktopURL(), {}, {});
    blockingWait(std::move(adding));
    ASSERT_TRUE(QFile::link(desktopPath(), path(QStringLiteral("home/Desk"))));
    pointDesktopAt(QStringLiteral("Desk"));
    writeDesktopScreenshots(1);

    const DesktopSetup setup = requestConfirmation();
    // The setup keeps the path as the settings name it, through the link. Only the comparison with
    // the saved folders resolves it, which is why no second folder is saved below.
    EXPECT_EQ(setup.desktop, QUrl::fromLocalFile(path(QStringLiteral("home/Desk"))));
    flow->confirmDesktopSetup();
    waitForCase<State::Finished>();

    EXPECT_EQ(alreadyAdded.size(), 1);
    EXPECT_EQ(statusMessage(), QStringLiteral("Desktop enabled · Moved 1 screenshot"));
    EXPECT_TRUE(QFile::exists(desktopPath(QStringLiteral("Screenshots/") + screenshotName(1))));
    EXPECT_EQ(folders->savedFolders().size(), 1);
}

TEST_F(DesktopOrganizationFlowTest, ADesktopThatCannotBeReadFailsWithTheAccessTextAndKeepsTheStatusOnDisplay) {
    runToEnd();
    const auto earlier = flow->state().status();
    ASSERT_TRUE(earlier);

    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // The rows run on one flow without restart(), because the status of the run above must survive
    // both failures.
    for (const Case& c : {Case{"the Desktop folder is gone", [this] { ASSERT_TRUE(QDir(desktopPath()).removeRecursively()); }},
                          Case{"the folder settings name no Desktop", [this] { pointDesktopAt(QString()); }}}) {
        SCOPED_TRACE(c.name);
        c.arrange();
        flow->startDesktopSetup();
        EXPECT_EQ(flow->state(), State{State::Requesting{earlier}});
        waitForCase<State::Failed>();
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // comma inside the braces.
        EXPECT_EQ(flow->state(), (State{State::Failed{DesktopOrganizationFlow::accessUnavailableText(), earlier}}));

        flow->acknowledgeDesktopFailure();
        EXPECT_EQ(flow->state(), State{State::Idle{earlier}});
    }
    // No virtual time has passed since the first run finished, so one full duration is exactly
    // when its clearing falls due. Two failed requests have not cancelled or delayed it.
    clock->advance(DesktopOrganizationFlow::statusDuration);
    EXPECT_EQ(flow->state(), State{State::Idle{}});
}

TEST_F(DesktopOrganizationFlowTest, ADesktopLeftUnwatchedAfterTheAddFailsWithTheAddText) {
    struct Case {
        int screenshots;
        QString failure;
    };
    for (const Case& c : {Case{0, DesktopOrganizationFlow::addFailedText()},
                          Case{2, QStringLiteral("Moved 2 screenshots into Desktop/Screenshots, but could not add "
                                                 "Desktop to Glimmerdeck. Check the permissions of your Desktop folder.")}}) {
        SCOPED_TRACE(c.screenshots);
        restart();
        writeDesktopScreenshots(c.screenshots);
        requestConfirmation();
        // The user's Desktop moves elsewhere while the question is open: the folder added is no longer it.
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("home/Elsewhere"))));
        pointDesktopAt(QStringLiteral("Elsewhere"));

        flow->confirmDesktopSetup();
        waitForCase<State::Failed>();

        EXPECT_EQ(flow->state(), (State{State::Failed{c.failure, std::nullopt}}));
        // desktopPath() still names the original folder after the settings change. The moves went
        // there, and for the row with 0 the missing folder counts as empty.
        EXPECT_EQ(entries(desktopPath(QStringLiteral("Screenshots"))).size(), c.screenshots);
    }
}

// On the virtual clock, the first run finishes at 0 s and the second at 3 s. The clearings fall
// due at 6 s and 9 s, and each may remove only the status it was set for.
TEST_F(DesktopOrganizationFlowTest, AClearingMatchesItsOwnGenerationOnly) {
    writeDesktopScreenshots(1);
    runToEnd();
    const auto first = flow->state().status();
    ASSERT_TRUE(first);

    // A new request and a cancelled confirmation keep the status on display.
    clock->advance(2s);
    flow->startDesktopSetup();
    EXPECT_EQ(flow->state(), State{State::Requesting{first}});
    waitForCase<State::Confirming>();
    EXPECT_EQ(flow->state().status(), first);
    flow->cancelDesktopSetup();
    EXPECT_EQ(flow->state(), State{State::Idle{first}});

    // A second run finishes 3 s after the first, with a status of its own.
    clock->advance(1s);
    // The first name is already taken in Screenshots by the earlier run, so that file moves under
    // a number and the count is still 2.
    writeDesktopScreenshots(2);
    runToEnd();
    const auto second = flow->state().status();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->message, QStringLiteral("Desktop enabled · Moved 2 screenshots"));
    EXPECT_NE(second->generation, first->generation);

    // The first run's clearing falls due and finds another generation.
    QSignalSpy changes(flow.get(), &DesktopOrganizationFlow::stateChanged);
    clock->advance(3s);
    EXPECT_EQ(flow->state().status(), second);
    EXPECT_EQ(changes.count(), 0);
    clock->advance(3s);
    EXPECT_EQ(flow->state(), State{State::Idle{}});
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(DesktopOrganizationFlowTest, AClearingThatFallsDueWhileOrganizingChangesNothing) {
    writeDesktopScreenshots(1);
    runToEnd();
    // The first status is due for clearing at 6 s, so one second is left in which to start the
    // second run.
    clock->advance(5s);
    writeDesktopScreenshots(1);
    requestConfirmation();
    ASSERT_TRUE(flow->state().status());

    flow->confirmDesktopSetup();
    // The moves run on the pool, so the flow is still organising when the clearing wakes.
    ASSERT_TRUE(flow->state().is<State::Organizing>());
    QSignalSpy changes(flow.get(), &DesktopOrganizationFlow::stateChanged);
    clock->advance(1s);
    EXPECT_TRUE(flow->state().is<State::Organizing>());
    EXPECT_EQ(changes.count(), 0);

    waitForCase<State::Finished>();
    EXPECT_EQ(statusMessage(), QStringLiteral("Desktop enabled · Moved 1 screenshot"));
    // The second run finished at 6 s on the virtual clock, so its own status lasts until 12 s.
    clock->advance(DesktopOrganizationFlow::statusDuration);
    EXPECT_EQ(flow->state(), State{State::Idle{}});
}

TEST_F(DesktopOrganizationFlowTest, RequestsAndAnswersOutOfTurnAreIgnored) {
    const QList<QUrl> screenshots = writeDesktopScreenshots(2);
    // The running total is the proof: 1 for requesting, 2 for confirming, 3 for organising and 4
    // for finished. An ignored call that emitted anything would push a later count too high.
    QSignalSpy changes(flow.get(), &DesktopOrganizationFlow::stateChanged);

    // Answers with no question open.
    flow->confirmDesktopSetup();
    flow->cancelDesktopSetup();
    flow->acknowledgeDesktopFailure();
    EXPECT_EQ(changes.count(), 0);

    // While requesting: a second start, an answer and an acknowledgement change nothing.
    flow->startDesktopSetup();
    ASSERT_EQ(changes.count(), 1);
    flow->startDesktopSetup();
    flow->confirmDesktopSetup();
    flow->acknowledgeDesktopFailure();
    EXPECT_TRUE(flow->state().is<State::Requesting>());
    EXPECT_EQ(changes.count(), 1);
    waitForCase<State::Confirming>();
    EXPECT_EQ(changes.count(), 2);

    // While organising: the same.
    flow->confirmDesktopSetup();
    ASSERT_TRUE(flow->state().is<State::Organizing>());
    flow->startDesktopSetup();
    flow->cancelDesktopSetup();
    flow->confirmDesktopSetup();
    EXPECT_TRUE(flow->state().is<State::Organizing>());
    EXPECT_EQ(changes.count(), 3);
    waitForCase<State::Finished>();
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(statusMessage(), QStringLiteral("Desktop enabled · Moved 2 screenshots"));
    // A single entry shows that the repeated confirmation did not start a second run.
    EXPECT_EQ(added, QList<QUrl>{desktopURL()});
}

TEST_F(DesktopOrganizationFlowTest, DestroyingTheFlowMidRunStopsItWithoutTouchingItsState) {
    writeDesktopScreenshots(3);
    requestConfirmation();
    flow->confirmDesktopSetup();
    // Attached after the confirmation, so the count covers only what the destruction itself might
    // emit. The spy outlives the flow and keeps its count.
    QSignalSpy changes(flow.get(), &DesktopOrganizationFlow::stateChanged);

    flow.reset();

    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(added.isEmpty());
    // The view model outlives the flow and can still be asked. The files are not compared, since
    // how many had moved by now can depend on the timing of the pool.
    EXPECT_FALSE(desktopIsSaved());
}

} // namespace
} // namespace glimmerdeck::ui::test
