// The support form's send state: a phase change keeps a pending failure, dismissing the failure
// brings back the phase under it, and states compare by phase, message and report.
#include "ui/sidebar/SupportFormRig.h"

#include <gtest/gtest.h>

namespace glimmerdeck::ui::test {
namespace {

using Phase = SupportSendState::Phase;

// Has every field set, so that a test can change one at a time and get a different report.
const SupportReport kSupportStateReport{QStringLiteral("It broke"), QStringLiteral("me@example.org"), true};

// Runs all nine pairs of phases, staying in the same phase included. From sending to sent, for
// example, the plain state must equal a fresh sent one, and the failed state must report sent with
// its message and report untouched.
TEST(SupportSendStateTest, PhaseChangesKeepAPendingFailure) {
    const Phase phases[] = {Phase::idle, Phase::sending, Phase::sent};
    for (const Phase from : phases) {
        for (const Phase to : phases) {
            const SupportSendState plain = SupportSendState::inPhase(from).movedTo(to);
            EXPECT_EQ(plain, SupportSendState::inPhase(to));
            EXPECT_FALSE(plain.isFailed());

            const SupportSendState failed =
                SupportSendState::failed(kSupportStateReport, QStringLiteral("No."), from).movedTo(to);
            EXPECT_EQ(failed.phase(), to);
            // Has to be an ASSERT, because the next lines dereference the failure.
            ASSERT_TRUE(failed.failure());
            EXPECT_EQ(failed.failure()->message, QStringLiteral("No."));
            EXPECT_EQ(failed.failure()->report->description, kSupportStateReport.description);
            // Dismissed, the failure leaves the phase it was moved to.
            EXPECT_EQ(failed.dismissingFailure(), SupportSendState::inPhase(to));
            // With no failure pending, dismissing changes nothing.
            EXPECT_EQ(plain.dismissingFailure(), plain);
        }
    }
    // A default-built state starts out idle.
    EXPECT_EQ(SupportSendState().phase(), Phase::idle);
}

// Each state in the list departs from the base in one respect: no failure, another phase, another
// message, no report, or a report with one field changed. A comparison that skipped any of these
// would find two states equal and fail here.
TEST(SupportSendStateTest, StatesCompareByEveryPart) {
    const SupportSendState base = SupportSendState::failed(kSupportStateReport, QStringLiteral("No."), Phase::idle);
    SupportReport otherAddress = kSupportStateReport;
    otherAddress.replyTo = std::nullopt;
    SupportReport otherSwitch = kSupportStateReport;
    otherSwitch.attachLogs = false;
    SupportReport otherText = kSupportStateReport;
    otherText.description = QStringLiteral("It broke again");
    const SupportSendState different[] = {
        SupportSendState::inPhase(Phase::idle),
        SupportSendState::failed(kSupportStateReport, QStringLiteral("No."), Phase::sending),
        SupportSendState::failed(kSupportStateReport, QStringLiteral("Not now."), Phase::idle),
        SupportSendState::failed(std::nullopt, QStringLiteral("No."), Phase::idle),
        SupportSendState::failed(otherAddress, QStringLiteral("No."), Phase::idle),
        SupportSendState::failed(otherSwitch, QStringLiteral("No."), Phase::idle),
        SupportSendState::failed(otherText, QStringLiteral("No."), Phase::idle),
    };
    // Built separately from the base, so equality has to come from the contents.
    EXPECT_EQ(base, SupportSendState::failed(kSupportStateReport, QStringLiteral("No."), Phase::idle));
    for (const SupportSendState& other : different) EXPECT_NE(base, other);
}

} // namespace
} // namespace glimmerdeck::ui::test
