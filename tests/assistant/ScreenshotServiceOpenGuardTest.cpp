/*
 * Checks tryRecordOpen, which refuses to open the same screenshot again within one second of the
 * last accepted request. A virtual clock shared with the service lets the tests move time exactly,
 * and a table lists sequences of requests with their expected answers.
 */
#include "assistant/ScreenshotService.h"
#include "core/VirtualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace glimmerdeck::assistant {
namespace {

using namespace std::chrono_literals;

struct OpenRequest {
    Nanoseconds after; // since the previous request
    QString assetId;
    bool accepted;
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct OpenGuardCase {
    const char* name;
    std::vector<OpenRequest> requests;
};

class ScreenshotServiceOpenGuardTest : public testing::TestWithParam<OpenGuardCase> {};

TEST_P(ScreenshotServiceOpenGuardTest, RefusesOnlyTheSameScreenshotWithinASecond) {
    auto clock = std::make_shared<VirtualClock>();
    ScreenshotService::Dependencies dependencies;
    // The clock is the only dependency set, and the test keeps its own pointer to it so that it
    // can still move time after the service takes the struct.
    dependencies.clock = clock;
    ScreenshotService service(std::move(dependencies));
    for (std::size_t i = 0; i < GetParam().requests.size(); ++i) {
        const OpenRequest& request = GetParam().requests[i];
        clock->advance(request.after);
        EXPECT_EQ(service.tryRecordOpen(request.assetId), request.accepted) << "request " << i;
    }
}

const QString a = QStringLiteral("photos://A");
const QString b = QStringLiteral("/shots/b.png");

// The limit is exact: 999,999,999 ns is refused and 1 s accepted. In RefusalKeepsTheFirstTime the
// last request comes 600 + 400 = 1000 ms after the accepted one and passes; had the refusal
// restarted the wait, only 400 ms would count. Alternating ids pass because only the latest
// accepted id is held: A returns after 20 ms, but B came between.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenshotServiceOpenGuardTest,
    testing::Values(OpenGuardCase{"FirstEverIsAccepted", {{0ns, a, true}}},
                    OpenGuardCase{"SameHalfASecondLater", {{0ns, a, true}, {500ms, a, false}}},
                    OpenGuardCase{"SameJustUnderASecondLater", {{0ns, a, true}, {999'999'999ns, a, false}}},
                    OpenGuardCase{"SameOneSecondLater", {{0ns, a, true}, {1s, a, true}}},
                    // A refused request leaves the accepted one's time in place.
                    OpenGuardCase{"RefusalKeepsTheFirstTime", {{0ns, a, true}, {600ms, a, false}, {400ms, a, true}}},
                    OpenGuardCase{"AlternatingIdsAreAllAccepted",
                                  {{0ns, a, true}, {10ms, b, true}, {10ms, a, true}, {10ms, b, true}}},
                    OpenGuardCase{"IdsCompareExactly", {{0ns, a, true}, {10ms, QStringLiteral("PHOTOS://A"), true}}}),
    [](const testing::TestParamInfo<OpenGuardCase>& info) { return std::string(info.param.name); });

TEST(ScreenshotServiceOpenGuard, MeasuresOnUptimeSoWallClockTimeDoesNotCount) {
    // While the machine sleeps uptime stands still: the span between the two requests is what the
    // running machine saw, whatever the calendar time did meanwhile.
    auto clock = std::make_shared<VirtualClock>();
    ScreenshotService::Dependencies dependencies;
    dependencies.clock = clock;
    ScreenshotService service(std::move(dependencies));
    EXPECT_TRUE(service.tryRecordOpen(a));
    clock->advanceWhileAsleep(1h);
    // The hour asleep adds nothing to uptime, so this still counts as a repeat within the second.
    EXPECT_FALSE(service.tryRecordOpen(a));
}

} // namespace
} // namespace glimmerdeck::assistant
