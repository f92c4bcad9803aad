// The first-run state over a real settings file: what it loads, that it tells only of real changes,
// and what completing the set-up stores.
#include "ui/OnboardingService.h"

#include "core/Settings.h"
#include "support/TempRoot.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace glimmerdeck::ui {
namespace {

// The settings are made in a member initialiser, before SetUp runs, so path must already work once
// the base class is constructed. Each test gets a new fixture and with it its own settings object.
class OnboardingServiceTest : public glimmerdeck::test::TempRootTest {
protected:
    std::shared_ptr<Settings> settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
};

TEST_F(OnboardingServiceTest, LoadsTheStoredFlagAndCaptureChoiceFalseWhenAbsent) {
    struct Case {
        const char* name;
        std::optional<bool> completed;
        std::optional<bool> capture;
    };
    // The two flags load independently: the last row has capture on while the set-up is not
    // completed.
    const std::vector<Case> cases{
        {"a first run", std::nullopt, std::nullopt},
        {"set up, capturing", true, true},
        {"set up, not capturing", true, false},
        {"capture chosen before completing", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one settings object; without this an absent value would keep the previous
        // row's.
        settings->clear();
        if (c.completed) settings->setBool(OnboardingService::onboardingCompletedKey, *c.completed);
        if (c.capture) settings->setBool(OnboardingService::captureCopiedImagesKey, *c.capture);
        // Built after the writes, since it loads the flags on construction.
        const OnboardingService service(settings);
        EXPECT_EQ(service.isOnboardingCompleted(), c.completed.value_or(false));
        EXPECT_EQ(service.captureCopiedImages(), c.capture.value_or(false));
    }
}

TEST_F(OnboardingServiceTest, ReloadingTellsOnlyOfARealChange) {
    settings->setBool(OnboardingService::onboardingCompletedKey, true);
    OnboardingService service(settings);
    QSignalSpy changes(&service, &OnboardingService::isOnboardingCompletedChanged);

    service.reloadFromDefaults();
    EXPECT_EQ(changes.count(), 0) << "the same value again";

    // Both values change before one reload, but the spy listens to completion alone, so one signal
    // is expected, carrying the new value, false.
    settings->setBool(OnboardingService::captureCopiedImagesKey, true);
    settings->remove(OnboardingService::onboardingCompletedKey); // as a full data reset does
    service.reloadFromDefaults();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(changes.at(0).at(0).toBool());
    EXPECT_FALSE(service.isOnboardingCompleted());
    EXPECT_TRUE(service.captureCopiedImages());
}

TEST_F(OnboardingServiceTest, CompletingStoresTheFlagBeforeTellingAndOnlyOnce) {
    OnboardingService service(settings);
    ASSERT_FALSE(service.isOnboardingCompleted());
    std::vector<std::optional<bool>> storedWhenTold;
    // Sender and receiver live on one thread, so the lambda runs inside completeOnboarding and
    // reads the store at the moment of the signal. Had the signal come first, the entry would be
    // empty instead of true; a second signal would add a second entry.
    QObject::connect(&service, &OnboardingService::isOnboardingCompletedChanged, &service,
                     [&] { storedWhenTold.push_back(settings->boolValue(OnboardingService::onboardingCompletedKey)); });

    service.completeOnboarding();
    service.completeOnboarding();

    EXPECT_TRUE(service.isOnboardingCompleted());
    EXPECT_EQ(storedWhenTold, (std::vector<std::optional<bool>>{true}));
    EXPECT_EQ(settings->boolValue(OnboardingService::namingIntroductionKey), std::optional<bool>(true));
    // A new service over the same defaults starts complete.
    EXPECT_TRUE(OnboardingService(settings).isOnboardingCompleted());
}

} // namespace
} // namespace glimmerdeck::ui
