/*
 * Checks that the scripted provider fixes the due time of an answer when the request is made, not
 * when its thread gets round to sleeping. A clock wrapped around a virtual one parks sleeps at a
 * gate, so the test can move the time in between. The same steps run for image, image data,
 * resource data and authorization requests, each with a new provider and new clocks.
 */
#include "core/VirtualClock.h"
#include "support/EventLoopWait.h"
#include "support/ScriptedPhotoAssetProvider.h"
#include "support/TestGate.h"
#include "support/TestImages.h"

#include <gtest/gtest.h>

#include <atomic>

namespace glimmerdeck::test {
namespace {

using namespace std::chrono_literals;
using Provider = ScriptedPhotoAssetProvider;

// A virtual clock whose sleeps wait at a gate before they begin, so a test can move the time after
// the library's thread has taken up a scheduled answer and before it starts waiting for it.
class GatedClock final : public Clock {
public:
    // The test keeps its own pointer to the inner clock, which it uses to advance the time and
    // count the sleepers.
    explicit GatedClock(std::shared_ptr<VirtualClock> inner) : m_inner(std::move(inner)) {}

    // Readings skip the gate, so an advance shows here at once, even while a sleep is parked.
    Nanoseconds continuousNow() const override { return m_inner->continuousNow(); }
    Nanoseconds uptimeNow() const override { return m_inner->uptimeNow(); }
    QDateTime wallNow() const override { return m_inner->wallNow(); }
    // The duration goes on unchanged after the gate, so a relative sleep starts counting only
    // then: 5 s requested and 4 s spent at the gate would end at 9 s.
    QCoro::Task<> sleep(Nanoseconds duration, CancellationToken token) override {
        auto passing = gate.pass();
        co_await std::move(passing);
        auto sleeping = m_inner->sleep(duration, std::move(token));
        co_await std::move(sleeping);
    }
    // The deadline is absolute, so time spent at the gate does not postpone it: a deadline at 5 s
    // is still 5 s after a 4 s advance.
    QCoro::Task<> sleepUntil(Nanoseconds deadline, CancellationToken token) override {
        auto passing = gate.pass();
        co_await std::move(passing);
        auto sleeping = m_inner->sleepUntil(deadline, std::move(token));
        co_await std::move(sleeping);
    }

    TestGate gate;

private:
    std::shared_ptr<VirtualClock> m_inner;
};

TEST(ScriptedPhotoAssetProviderTest, AScheduledAnswerKeepsItsTimeWhenTheClockMovesBeforeTheLibraryWaits) {
    platform::PhotoAsset asset;
    asset.localIdentifier = QStringLiteral("A");
    asset.pixelWidth = 8;
    asset.pixelHeight = 8;
    struct Row {
        const char* kind;
        // Issues a request answered 5 s after it is made; its final answer sets `answered`.
        std::function<void(Provider&, std::atomic<bool>* answered)> request;
    };
    const std::vector<Row> rows{
        {"image",
         [&](Provider& provider, std::atomic<bool>* answered) {
             provider.setImageScript(asset.localIdentifier, {{{5s, twoToneImage(8, 8), std::nullopt, {}}}, false, false});
             provider.requestImage(asset, {8, 8}, {}, [answered](QImage, platform::PhotoResultInfo) { *answered = true; });
         }},
        {"image data",
         [&](Provider& provider, std::atomic<bool>* answered) {
             provider.setDataScript(asset.localIdentifier, {{{5s, {}, QByteArray("bytes"), {}}}, false, false});
             provider.requestImageData(asset, {}, [answered](std::optional<QByteArray>, platform::PhotoResultInfo) { *answered = true; });
         }},
        {"resource data",
         [&](Provider& provider, std::atomic<bool>* answered) {
             provider.setResourceScript(asset.localIdentifier, {{}, 5s, std::nullopt});
             provider.requestResourceData({platform::PhotoAssetResource::photoType, asset.localIdentifier}, true,
                                          [](QByteArray) {}, [answered](std::optional<platform::PhotoRequestError>) { *answered = true; });
         }},
        {"authorization",
         [&](Provider& provider, std::atomic<bool>* answered) {
             provider.setAuthorizationAnswer(platform::PhotoAuthorizationStatus::authorized, 5s);
             provider.requestAuthorization([answered](platform::PhotoAuthorizationStatus) { *answered = true; });
         }}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        auto virtualClock = std::make_shared<VirtualClock>();
        auto clock = std::make_shared<GatedClock>(virtualClock);
        // Declared outside the provider's block so that it outlives the provider, whose callbacks
        // write through its address.
        std::atomic<bool> answered{false};
        {
            Provider provider(clock);
            provider.addAsset(asset, twoToneImage(8, 8));
            row.request(provider, &answered);
            // The sleep is requested on another thread. Advancing before it is parked would not
            // test the gap between taking up an answer and waiting for it.
            ASSERT_TRUE(waitUntil([&] { return clock->gate.waiterCount() == 1; })) << "the library took up the answer";
            virtualClock->advance(4s);
            clock->gate.open();
            // Seeing the sleeper registered proves that the 4 s did not already use up the wait,
            // and that the next advance has a sleep to end.
            ASSERT_TRUE(waitUntil([&] { return virtualClock->sleeperCount() == 1; })) << "and waits for it now";
            EXPECT_FALSE(answered.load()) << "nothing answers before its time";
            // 4 s and 1 s make the 5 s of the script. An answer counted from the opening of the
            // gate would still be 4 s away, and the wait below would fail.
            virtualClock->advance(1s);
            EXPECT_TRUE(waitUntil([&] { return answered.load(); })) << "the answer comes 5 s after the request";
        }
    }
}

} // namespace
} // namespace glimmerdeck::test
