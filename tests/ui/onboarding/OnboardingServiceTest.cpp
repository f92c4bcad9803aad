// The first-run state: what it loads, the steps it offers as the client detection answers, moving
// between them, what completing the set-up does and in which order, the scripting start-up task, and
// what the complete reset leaves behind.
#include "ui/onboarding/OnboardingServiceRig.h"

#include "core/AsyncKit.h"
#include "support/TestGate.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace glimmerdeck::ui {
namespace {

using glimmerdeck::test::TestGate;
using glimmerdeck::test::waitUntil;

// Drives the first-run service through a rig that supplies its settings store, clock, renamer, log
// and client detection, so a test can set the stored state and then watch what the service does
// with it. Stored values and `detect` have to be in place before `make()`, because the service
// loads its state and starts a detection as it is created. Its effects on scripting and notices
// land as strings in `record`, which lets tests compare whole sequences. Work the service puts off
// to a later turn of the event loop shows up there once `settleDetection()` has run.
class OnboardingServiceTest : public test::OnboardingServiceRig {
protected:
    // A detection answering `found` at once, from the pool.
    void detectionAnswers(bool found) {
        // `found` is captured by value because this function has returned by the time the service
        // calls the detection.
        detect = [found]() -> QCoro::Task<bool> {
            auto answer = runOn(Executor::pool(), [found] { return found; });
            co_return co_await std::move(answer);
        };
    }
    void settleDetection() {
        // The event loop gets a turn first, so queued main-thread steps can run or start their
        // pool work before the drain. Tests also rely on this call to let the deferred "enable"
        // happen.
        QCoreApplication::processEvents();
        glimmerdeck::test::drainBackgroundWork();
    }
};

TEST_F(OnboardingServiceTest, LoadsTheStoredStateAndNoChoicesWhenAnyIsNoDate) {
    // A whole-second instant in UTC, so equality after loading hinges neither on sub-second digits
    // nor on the local time zone.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    // An empty optional leaves the key out of the store, which is a different starting point from
    // a stored false or an empty map.
    struct Case {
        const char* name;
        std::optional<bool> completed;
        std::optional<bool> capture;
        std::optional<QVariantMap> choices;
        QMap<QString, QDateTime> loaded;
    };
    // The last row stores one good date and one text. The expected result is an empty map, not
    // just `/a`: a single value that is no date discards every choice.
    const std::vector<Case> cases{
        {"a first run", std::nullopt, std::nullopt, std::nullopt, {}},
        {"set up, capturing, one choice", true, true, QVariantMap{{QStringLiteral("/a/b"), date}},
         {{QStringLiteral("/a/b"), date}}},
        {"set up, not capturing", true, false, QVariantMap{}, {}},
        {"a choice that is no date", false, true,
         QVariantMap{{QStringLiteral("/a"), date}, {QStringLiteral("/b"), QStringLiteral("soon")}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so a key that a case leaves out must really be absent rather
        // than left over from another case.
        settings->clear();
        if (c.completed) settings->setBool(OnboardingService::onboardingCompletedKey, *c.completed);
        if (c.capture) settings->setBool(OnboardingService::captureCopiedImagesKey, *c.capture);
        if (c.choices) settings->setVariantMap(OnboardingService::existingNamingKey, *c.choices);
        const OnboardingService& loaded = make();
        EXPECT_EQ(loaded.isOnboardingCompleted(), c.completed.value_or(false));
        EXPECT_EQ(loaded.captureCopiedImages(), c.capture.value_or(false));
        EXPECT_EQ(loaded.existingNamingFolders(), c.loaded);
        // The step is not restored from the store: even a completed set-up starts again at the
        // welcome step.
        EXPECT_EQ(loaded.currentStep(), OnboardingStep::welcomeOverview);
    }
    // Raw 2 maps to the assistants step, while 4 belongs to no step and must give an empty result
    // instead of an enumerator that does not exist.
    EXPECT_EQ(onboardingStepFromRaw(4), std::nullopt);
    EXPECT_EQ(onboardingStepFromRaw(2), OnboardingStep::assistants);
}

TEST_F(OnboardingServiceTest, ReloadingTellsOnlyOfARealChange) {
    settings->setBool(OnboardingService::onboardingCompletedKey, true);
    OnboardingService& onboarding = make();
    // The spies are attached after creation, so they count what the reload reports and nothing
    // from the first load.
    QSignalSpy changes(&onboarding, &OnboardingService::isOnboardingCompletedChanged);
    QSignalSpy captures(&onboarding, &OnboardingService::captureCopiedImagesChanged);

    onboarding.reloadFromDefaults();
    EXPECT_EQ(changes.count() + captures.count(), 0) << "the same values again";

    // Both values now differ from memory: capture goes from false to true, and the missing
    // completed key reads as false where memory holds true. Each must be reported once, with the
    // new value as the signal's argument.
    settings->setBool(OnboardingService::captureCopiedImagesKey, true);
    settings->remove(OnboardingService::onboardingCompletedKey); // as a full data reset does
    onboarding.reloadFromDefaults();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(changes.at(0).at(0).toBool());
    EXPECT_EQ(captures.count(), 1);
    EXPECT_TRUE(onboarding.captureCopiedImages());
}

TEST_F(OnboardingServiceTest, CaptureChoiceIsStoredAndToldOnce) {
    OnboardingService& onboarding = make();
    QSignalSpy captures(&onboarding, &OnboardingService::captureCopiedImagesChanged);
    onboarding.setCaptureCopiedImages(true);
    // Setting the value it already has must stay silent, so the count below is one and not two.
    onboarding.setCaptureCopiedImages(true);
    EXPECT_EQ(captures.count(), 1);
    EXPECT_EQ(settings->boolValue(OnboardingService::captureCopiedImagesKey), std::optional<bool>(true));
    onboarding.setCaptureCopiedImages(false);
    // Switching off writes an explicit false; the key is not removed.
    EXPECT_EQ(settings->boolValue(OnboardingService::captureCopiedImagesKey), std::optional<bool>(false));
    EXPECT_EQ(captures.count(), 2);
}

TEST_F(OnboardingServiceTest, NavigatesTheStepsThatAreAvailable) {
    enum class Move { advance, back };
    struct Case {
        const char* name;
        bool client;
        OnboardingStep from;
        Move move;
        OnboardingStep to;
        bool completes;
    };
    using S = OnboardingStep;
    // The two "assistants gone" rows start on a step that is not in the available list. Moving on
    // finds no later step and therefore completes the set-up, while moving back finds no earlier
    // one and stays put. From the ready step, going back lands on assistants or on sources
    // depending on the client.
    const std::vector<Case> cases{
        {"welcome, next", false, S::welcomeOverview, Move::advance, S::screenshotSources, false},
        {"sources, next, no client", false, S::screenshotSources, Move::advance, S::ready, false},
        {"sources, next, a client", true, S::screenshotSources, Move::advance, S::assistants, false},
        {"assistants, next", true, S::assistants, Move::advance, S::ready, false},
        {"ready, next completes", false, S::ready, Move::advance, S::ready, true},
        {"assistants gone, next completes", false, S::assistants, Move::advance, S::assistants, true},
        {"welcome, back stays", true, S::welcomeOverview, Move::back, S::welcomeOverview, false},
        {"ready, back, a client", true, S::ready, Move::back, S::assistants, false},
        {"ready, back, no client", false, S::ready, Move::back, S::screenshotSources, false},
        {"assistants gone, back stays", false, S::assistants, Move::back, S::assistants, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the completion stored by the "ready, next completes" case would make the
        // services of the following cases start out completed.
        settings->clear();
        detectionAnswers(c.client);
        OnboardingService& onboarding = make();
        // With a client this waits for the detection begun at creation. Without one it passes at
        // once, since the service starts out with no client, and the answer still to come is the
        // same false.
        ASSERT_TRUE(waitUntil([&] { return onboarding.hasAssistantClient() == c.client; }));
        // Sets the step directly, past the availability rule, which is how a case can stand on
        // assistants with no client found.
        onboarding.setCurrentStep(c.from);
        c.move == Move::advance ? onboarding.advanceStep() : onboarding.previousStep();
        EXPECT_EQ(onboarding.currentStep(), c.to);
        EXPECT_EQ(onboarding.isOnboardingCompleted(), c.completes);
    }
}

TEST_F(OnboardingServiceTest, TheAssistantsStepFollowsTheDetection) {
    bool found = true;
    int calls = 0;
    std::vector<bool> onMainThread;
    detect = [&]() -> QCoro::Task<bool> {
        ++calls;
        // `found` is read here, on the calling side, and the pool gets a copy. The test can then
        // change `found` between detections without the pool reading it.
        const bool answer = found;
        auto detection = runOn(Executor::pool(), [&onMainThread, answer] {
            // Pushed from a pool thread with no lock. This holds because the detections never
            // overlap: the test waits for each answer before it asks for the next.
            onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            return answer;
        });
        co_return co_await std::move(detection);
    };
    OnboardingService& onboarding = make();
    QSignalSpy changes(&onboarding, &OnboardingService::availableStepsChanged);
    EXPECT_EQ(onboarding.availableSteps().size(), 3) << "nothing found before the first answer";

    // The first change marks the end of the creation's detection; the refreshes below must not
    // start earlier, or the counts would mix.
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 1; }));
    using S = OnboardingStep;
    EXPECT_EQ(onboarding.availableSteps(), (QList<S>{S::welcomeOverview, S::screenshotSources, S::assistants, S::ready}));

    blockingWait(onboarding.refreshAvailableSteps());
    EXPECT_EQ(changes.count(), 1) << "the same answer again";
    found = false;
    blockingWait(onboarding.refreshAvailableSteps());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(onboarding.availableSteps(), (QList<S>{S::welcomeOverview, S::screenshotSources, S::ready}));
    // One detection at creation and one for each of the two refreshes, none of them run on the
    // main thread.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(onMainThread, (std::vector<bool>{false, false, false}));
}

TEST_F(OnboardingServiceTest, ADetectionThatCannotTellKeepsTheLastAnswer) {
    bool cannotTell = false;
    detect = [&]() -> QCoro::Task<bool> {
        // Thrown inside the coroutine, the exception is kept in the task and surfaces where the
        // service awaits it, not at the call to `detect`.
        if (cannotTell) throw std::runtime_error("the lookup did not answer");
        co_return true;
    };
    OnboardingService& onboarding = make();
    blockingWait(onboarding.refreshAvailableSteps());
    ASSERT_TRUE(onboarding.hasAssistantClient());
    onboarding.setCurrentStep(OnboardingStep::assistants);
    // Attached after the true answer has been applied, so a count of zero below means the failed
    // lookup itself changed nothing.
    QSignalSpy changes(&onboarding, &OnboardingService::availableStepsChanged);

    cannotTell = true;
    blockingWait(onboarding.refreshAvailableSteps());
    EXPECT_TRUE(onboarding.hasAssistantClient());
    EXPECT_EQ(changes.count(), 0);
    // Moving on proves the step list still holds assistants. Had the failure counted as "no
    // client", the same call would have completed the set-up, as in the "assistants gone" row of
    // the navigation test.
    onboarding.advanceStep();
    EXPECT_EQ(onboarding.currentStep(), OnboardingStep::ready) << "the step on screen was not pulled away";
    EXPECT_FALSE(onboarding.isOnboardingCompleted());
}

TEST_F(OnboardingServiceTest, OverlappingDetectionsApplyOnlyTheLatestAnswer) {
    struct Case {
        const char* name;
        bool firstAnswer;
        bool secondAnswer;
        bool firstAnswersFirst;
    };
    const std::vector<Case> cases{
        {"the older answers last", true, false, false},
        {"the older answers first", true, false, true},
        {"the latest finds one", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One gate per detection, in starting order. Shared ownership lets the waiting pool
        // coroutine keep its gate alive by itself.
        std::vector<std::shared_ptr<TestGate>> gates{std::make_shared<TestGate>(), std::make_shared<TestGate>()};
        const std::vector<bool> answers{c.firstAnswer, c.secondAnswer};
        std::size_t started = 0;
        detect = [&]() -> QCoro::Task<bool> {
            // Index, gate and answer are all fixed before the first suspension, so a second
            // detection starting meanwhile cannot shift what this one returns.
            const std::size_t index = started++;
            const std::shared_ptr<TestGate> gate = gates.at(index);
            const bool answer = answers.at(index);
            auto waiting = runOn(Executor::pool(), [gate]() -> QCoro::Task<> { co_await gate->pass(); });
            co_await std::move(waiting);
            co_return answer;
        };
        OnboardingService& onboarding = make();
        QSignalSpy changes(&onboarding, &OnboardingService::availableStepsChanged);
        // The creation's detection has to take index 0 before the refresh takes index 1, otherwise
        // the two answers would swap.
        ASSERT_TRUE(waitUntil([&] { return started == 1; })) << "the detection at creation";
        auto refreshing = onboarding.refreshAvailableSteps();
        // No event loop turn is needed here: the refresh has already called `detect` by the time
        // it returns its task.
        ASSERT_EQ(started, 2u);

        // In the first case gate 1 opens first and the latest answer, false, arrives. Gate 0 then
        // lets the older true through, which must be dropped. In the second case the older true
        // arrives first, while the newer detection is still waiting, and must be dropped as well.
        gates.at(c.firstAnswersFirst ? 0 : 1)->open();
        settleDetection();
        gates.at(c.firstAnswersFirst ? 1 : 0)->open();
        blockingWait(std::move(refreshing));
        settleDetection();

        EXPECT_EQ(onboarding.hasAssistantClient(), c.secondAnswer);
        // The service starts with no client, so a latest answer of true gives one change and false
        // gives none. Any extra change would come from the stale answer.
        EXPECT_EQ(changes.count(), c.secondAnswer ? 1 : 0) << "the older answer is never applied";
    }
}

TEST_F(OnboardingServiceTest, CreationBlocksScriptingUntilCompletedOrStartsItAfterTheTurn) {
    OnboardingService& first = make();
    EXPECT_FALSE(first.isOnboardingCompleted());
    settleDetection();
    EXPECT_EQ(record, QStringList{QStringLiteral("guard on")});
    EXPECT_EQ(logLinesWith(QStringLiteral(u"🎯 Onboarding not completed - keeping AppleScript disabled")).size(), 1);

    record.clear();
    settings->setBool(OnboardingService::onboardingCompletedKey, true);
    make();
    // Checked before the event loop gets a turn: creation lifts the guard at once but leaves the
    // enabling for later.
    EXPECT_EQ(record, QStringList{QStringLiteral("guard off")}) << "enabled only on a later turn";
    settleDetection();
    EXPECT_EQ(record, (QStringList{QStringLiteral("guard off"), QStringLiteral("enable")}));
    EXPECT_EQ(logLinesWith(QStringLiteral(u"🎯 Onboarding already completed - enabling AppleScript functionality")).size(), 1);
    // "posted" belongs to the act of completing, so a start with the set-up already done must not
    // repeat it.
    EXPECT_EQ(countOf(QStringLiteral("posted")), 0);
}

TEST_F(OnboardingServiceTest, CompletingActsInOrderAndOnlyOnce) {
    const QUrl automatic = folder(QStringLiteral("Shots"));
    const QUrl manual = folder(QStringLiteral("Other"));
    const QUrl unchosen = folder(QStringLiteral("Third"));
    OnboardingService& onboarding = make();
    ASSERT_TRUE(onboarding.addFolders({automatic, manual, unchosen}));
    // The three folders cover the combinations: `automatic` has both a choice and automatic
    // naming, `manual` a choice alone, and `unchosen` automatic naming alone.
    onboarding.setExistingNaming(true, automatic);
    onboarding.setExistingNaming(true, manual);
    const QDateTime earlier = clock->wallNow().addDays(-1);
    renamer->setAutomaticNaming(true, automatic, earlier);
    renamer->setAutomaticNaming(true, unchosen, earlier);
    // The rig's clock is not advanced before the completion, so this is the very instant the
    // service will stamp, and exact equality can be tested.
    const QDateTime completion = clock->wallNow();
    // Drops the "guard on" that creation recorded.
    record.clear();

    const QString completedLine = QStringLiteral(u"🎯 Onboarding completed - enabling AppleScript functionality");
    const QString manualKey = library::canonicalFilePath(manual.toLocalFile());
    // Reads the store rather than the service's memory, so the handlers below can tell when a
    // stamp has really been written. It gives a null date while there is none.
    const auto storedChoice = [&] {
        const std::optional<QVariantMap> map = settings->variantMapValue(OnboardingService::existingNamingKey);
        return map ? map->value(manualKey).toDateTime() : QDateTime();
    };
    // The handlers run inside `completeOnboarding()`, at the moment of each signal, so they see
    // the half-finished state. Here the renamer has been restamped while the service's own choices
    // still carry their old dates.
    QObject::connect(renamer.get(), &naming::ScreenshotRenamer::automaticSinceChanged, &context, [&] {
        record.append(QStringLiteral("restamp"));
        EXPECT_NE(onboarding.existingNamingFolders().value(manualKey), completion) << "not stamped yet";
    });
    QObject::connect(&onboarding, &OnboardingService::existingNamingFoldersChanged, &context, [&] {
        record.append(QStringLiteral("stamp"));
        EXPECT_FALSE(settings->contains(OnboardingService::namingIntroductionKey));
    });
    // At this signal the stamped choices and the introduction flag are already stored but the
    // completed flag is not. A listener reading the store here would still find the set-up
    // unfinished.
    QObject::connect(&onboarding, &OnboardingService::isOnboardingCompletedChanged, &context, [&] {
        record.append(QStringLiteral("completed"));
        EXPECT_EQ(storedChoice(), completion);
        EXPECT_TRUE(settings->contains(OnboardingService::namingIntroductionKey));
        EXPECT_FALSE(settings->contains(OnboardingService::onboardingCompletedKey)) << "set, then stored";
    });
    // The guard is lifted last of the state changes: by then completion has been stored and
    // logged.
    onNote = [&](const QString& entry) {
        if (entry == QStringLiteral("guard off")) {
            EXPECT_EQ(settings->boolValue(OnboardingService::onboardingCompletedKey), std::optional<bool>(true));
            EXPECT_EQ(logLinesWith(completedLine).size(), 1);
        }
    };
    onboarding.completeOnboarding();
    // "enable" is missing on purpose, as scripting starts on a later turn, after this call has
    // returned.
    EXPECT_EQ(record, (QStringList{QStringLiteral("restamp"), QStringLiteral("stamp"), QStringLiteral("completed"),
                                   QStringLiteral("guard off"), QStringLiteral("posted")}));
    EXPECT_EQ(logLinesWith(completedLine).size(), 1);

    // Both choices and the renamer's start are the completion instant; the unchosen folder keeps its start.
    const QMap<QString, QDateTime> expected{{library::canonicalFilePath(automatic.toLocalFile()), completion},
                                            {library::canonicalFilePath(manual.toLocalFile()), completion}};
    EXPECT_EQ(onboarding.existingNamingFolders(), expected);
    EXPECT_EQ(storedChoice(), completion);
    EXPECT_EQ(renamer->automaticSince().value(library::canonicalFilePath(automatic.toLocalFile())), completion);
    EXPECT_EQ(renamer->automaticSince().value(library::canonicalFilePath(unchosen.toLocalFile())), earlier);
    // Stamping a choice must not switch on automatic naming for a folder that did not have it.
    EXPECT_FALSE(renamer->isAutomaticNamingEnabled(manual));
    EXPECT_EQ(settings->boolValue(OnboardingService::onboardingCompletedKey), std::optional<bool>(true));
    EXPECT_EQ(settings->boolValue(OnboardingService::namingIntroductionKey), std::optional<bool>(true));

    // The repeated call must add nothing. The single "enable" that appears after settling is the
    // one the first call put off.
    onboarding.completeOnboarding();
    settleDetection();
    EXPECT_EQ(countOf(QStringLiteral("posted")), 1);
    EXPECT_EQ(countOf(QStringLiteral("guard off")), 1);
    EXPECT_EQ(countOf(QStringLiteral("enable")), 1) << "after the call returned, once";
    EXPECT_EQ(record.last(), QStringLiteral("enable"));
    EXPECT_EQ(logLinesWith(completedLine).size(), 1);
}

TEST_F(OnboardingServiceTest, CompletingWithoutChoicesStillStoresAnEmptyMap) {
    OnboardingService& onboarding = make();
    onboarding.completeOnboarding();
    // The key is written even with nothing chosen: an empty map, not an absent value.
    EXPECT_EQ(settings->variantMapValue(OnboardingService::existingNamingKey), std::optional<QVariantMap>(QVariantMap{}));
    EXPECT_TRUE(make().isOnboardingCompleted()) << "a new service over the same defaults starts complete";
}

TEST_F(OnboardingServiceTest, ASecondCompletionAfterAResetCancelsThePendingStartUp) {
    OnboardingService& onboarding = make();
    onboarding.completeOnboarding();
    settings->remove(OnboardingService::onboardingCompletedKey);
    // Takes the service back to "not completed" without a turn of the event loop, so the first
    // completion's start-up is still pending when the second one comes.
    onboarding.reloadFromDefaults();
    ASSERT_FALSE(onboarding.isOnboardingCompleted());
    onboarding.completeOnboarding();
    EXPECT_EQ(countOf(QStringLiteral("enable")), 0);
    settleDetection();
    EXPECT_EQ(countOf(QStringLiteral("posted")), 2);
    // Each completion posts its notice, but the second replaces the pending start-up, so scripting
    // is enabled once instead of twice.
    EXPECT_EQ(countOf(QStringLiteral("enable")), 1);
}

TEST_F(OnboardingServiceTest, ThePreparationForACompleteResetForgetsTheChoicesAndBlocksScripting) {
    OnboardingService& onboarding = make();
    onboarding.setCaptureCopiedImages(true);
    onboarding.setExistingNaming(true, folder(QStringLiteral("Shots")));
    onboarding.completeOnboarding();
    // From here on an "enable" can come from nowhere but the start-up the completion above left
    // pending.
    record.clear();

    blockingWait(onboarding.prepareForCompleteReset());
    // Gives that pending start-up every chance to run, so its absence from the record shows that
    // it was cancelled.
    settleDetection();
    EXPECT_EQ(record, QStringList{QStringLiteral("guard on")}) << "the pending start-up never enabled scripting";
    EXPECT_FALSE(settings->contains(OnboardingService::existingNamingKey));
    EXPECT_FALSE(settings->contains(OnboardingService::captureCopiedImagesKey));
    EXPECT_TRUE(settings->contains(OnboardingService::onboardingCompletedKey)) << "the data reset removes that";
    // The preparation clears the stored keys and leaves the loaded values alone.
    EXPECT_TRUE(onboarding.captureCopiedImages()) << "memory keeps its values";
    EXPECT_EQ(onboarding.existingNamingFolders().size(), 1);
    EXPECT_EQ(logLinesWith(QStringLiteral(u"🔄 No app permissions to reset on this system")).size(), 1);
}

} // namespace
} // namespace glimmerdeck::ui
