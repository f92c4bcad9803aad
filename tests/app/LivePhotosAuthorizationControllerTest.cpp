// The first run's Photos controller over the real Photos service: a status already known answers at
// once without asking, an answer within the time-out wins, and no answer ends after 15 s on the
// virtual clock with the status then and one warning.
#include "app/LivePhotosAuthorizationController.h"

#include "core/AsyncKit.h"
#include "core/Settings.h"
#include "core/TaskHandle.h"
#include "core/VirtualClock.h"
#include "sources/PhotosProviderLibraryService.h"
#include "support/EventLoopWait.h"
#include "support/LoggerHarness.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TempRoot.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace glimmerdeck::app {
namespace {

using namespace std::chrono_literals;
using Status = platform::PhotoAuthorizationStatus;
using glimmerdeck::test::waitUntil;

class LivePhotosAuthorizationControllerTest : public test::TempRootTest {
protected:
    void SetUp() override {
        // The base runs first because paths() and path() below need its temporary folder; TearDown
        // takes things apart in the reverse sense, with the base last.
        TempRootTest::SetUp();
        logs = std::make_unique<test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
        settings = std::make_shared<Settings>(path(QStringLiteral("defaults.ini")));
        // The service gets the same scripted provider and virtual clock that the tests drive, so a
        // status set on `provider` or an advance of `clock` reaches the request without real
        // waiting.
        photos = std::make_shared<sources::PhotosProviderLibraryService>(
            sources::PhotosProviderLibraryService::Dependencies{provider, clock, settings, [] { return true; }});
        controller = livePhotosAuthorizationController(photos);
    }
    void TearDown() override {
        // Running work is drained while the service, the provider and the log are all still there.
        // The events left over are then delivered before the log harness goes.
        test::drainBackgroundWork();
        photos.reset();
        provider.reset();
        QCoreApplication::sendPostedEvents();
        logs.reset();
        TempRootTest::TearDown();
    }

    // Runs the request until it answers; `whileWaiting` moves the clock once `sleepers` sleep on it
    // (the time-out, and a scripted answer's delay).
    std::optional<Status> request(const std::function<void()>& whileWaiting = {}, std::size_t sleepers = 1) {
        std::optional<Status> answered;
        // The task writes into the local `answered` by reference, which is why request() stays in
        // its event loop until the value is there.
        TaskHandle::start([this, &answered](CancellationToken) -> QCoro::Task<> {
            auto asking = controller.requestAuthorization();
            answered = co_await std::move(asking);
        });
        if (whileWaiting) {
            // The clock may move only once the expected sleeps are registered on it; an earlier
            // advance would not count towards a sleep that starts later. An answer also ends the
            // wait, so a request that never sleeps does not hang here.
            EXPECT_TRUE(waitUntil([&] { return answered.has_value() || clock->sleeperCount() == sleepers; }));
            whileWaiting();
        }
        EXPECT_TRUE(waitUntil([&] { return answered.has_value(); }));
        return answered;
    }

    std::unique_ptr<test::LoggerHarness> logs;
    // Declared before `provider`, whose initialiser uses it: members are initialised in
    // declaration order.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<test::ScriptedPhotoAssetProvider> provider = std::make_shared<test::ScriptedPhotoAssetProvider>(clock);
    std::shared_ptr<Settings> settings;
    std::shared_ptr<sources::PhotosProviderLibraryService> photos;
    ui::PhotosAuthorizationController controller;
};

TEST_F(LivePhotosAuthorizationControllerTest, AStatusAlreadyKnownAnswersAtOnceWithoutAsking) {
    // notDetermined is left out, being the one status that leads to a question, as the next two
    // tests show.
    for (const Status status : {Status::authorized, Status::limited, Status::denied, Status::restricted}) {
        SCOPED_TRACE(int(status));
        provider->setAuthorizationStatus(status);
        EXPECT_EQ(request(), status);
    }
    EXPECT_EQ(provider->authorizationRequestCount(), 0);
    EXPECT_EQ(clock->sleeperCount(), 0U);
}

TEST_F(LivePhotosAuthorizationControllerTest, AnAnswerWithinTheTimeOutWins) {
    provider->setAuthorizationStatus(Status::notDetermined);
    provider->setAuthorizationAnswer(Status::authorized, 2s);
    // Two sleeps are expected, the 15 s time-out and the scripted 2 s delay. Advancing by 2 s
    // wakes only the second.
    EXPECT_EQ(request([&] { clock->advance(2s); }, 2), Status::authorized);
    EXPECT_EQ(provider->authorizationRequestCount(), 1);
    // This takes the clock to 17 s, past the 15 s mark, so a time-out left running after the
    // answer would come due and log its warning.
    clock->advance(15s);
    EXPECT_TRUE(logs->messages().filter(QStringLiteral("timed out")).isEmpty());
}

TEST_F(LivePhotosAuthorizationControllerTest, NoAnswerEndsAfter15SecondsWithTheStatusThenAndALogLine) {
    provider->setAuthorizationStatus(Status::notDetermined);
    provider->setAuthorizationAnswer(std::nullopt);
    // With no scripted answer the time-out is the only sleeper, which fits the default of 1. The
    // two steps, 14 s and 1 s, add up to exactly the limit.
    EXPECT_EQ(request([&] {
                  clock->advance(14s);
                  // Gives a time-out that fired too early the chance to run before the sleepers
                  // are counted.
                  QCoreApplication::processEvents();
                  EXPECT_EQ(clock->sleeperCount(), 1U) << "still waiting before 15 s";
                  clock->advance(1s);
              }),
              Status::notDetermined);
    EXPECT_EQ(logs->messages().filter(QStringLiteral("Photos authorization request timed out with status 0")).size(), 1);
}

TEST_F(LivePhotosAuthorizationControllerTest, TheSwitchStoresTheChoiceUnderTheServicesKey) {
    controller.setEnabled(true);
    // Comparing with an optional tells a stored false from a key that was never written.
    EXPECT_EQ(settings->boolValue(QStringLiteral("PhotosLibraryEnabled")), std::optional<bool>(true));
    controller.setEnabled(false);
    EXPECT_EQ(settings->boolValue(QStringLiteral("PhotosLibraryEnabled")), std::optional<bool>(false));
}

} // namespace
} // namespace glimmerdeck::app
