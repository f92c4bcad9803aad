#include "sources/AppleScriptGlobalGuard.h"

#include "support/LoggerHarness.h"
#include "support/TempRoot.h"

#include <gtest/gtest.h>

#include <functional>

namespace glimmerdeck::sources {
namespace {

class AppleScriptGlobalGuardTest : public test::TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        logs = std::make_unique<test::LoggerHarness>(
            paths(), LoggingConfig::Environment{QStringLiteral("1"), QStringLiteral("debug"), {}, {}});
    }
    void TearDown() override {
        logs.reset();
        TempRootTest::TearDown();
    }
    std::unique_ptr<test::LoggerHarness> logs;
};

TEST_F(AppleScriptGlobalGuardTest, EachStateGatesCreationAndExecution) {
    struct Case {
        const char* state;
        std::function<void(AppleScriptGlobalGuard&)> enter;
        bool creates;
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        {"just created", [](AppleScriptGlobalGuard&) {}, true, AppleScriptGlobalGuard::blockedByGlobalGuard},
        {"onboarding", [](AppleScriptGlobalGuard& g) { g.setOnboardingActive(true); }, false,
         AppleScriptGlobalGuard::blockedDuringOnboarding},
        {"enabled", [](AppleScriptGlobalGuard& g) { g.enableAfterOnboarding(); }, true, std::nullopt},
        {"onboarding after enabling",
         [](AppleScriptGlobalGuard& g) {
             g.enableAfterOnboarding();
             g.setOnboardingActive(true);
         },
         false, AppleScriptGlobalGuard::blockedDuringOnboarding},
        {"onboarding ended without a new enable",
         [](AppleScriptGlobalGuard& g) {
             g.enableAfterOnboarding();
             g.setOnboardingActive(true);
             g.setOnboardingActive(false);
         },
         true, std::nullopt},
        {"onboarding ended before any enable",
         [](AppleScriptGlobalGuard& g) {
             g.setOnboardingActive(true);
             g.setOnboardingActive(false);
         },
         true, AppleScriptGlobalGuard::blockedByGlobalGuard},
    };
    const QString source = QStringLiteral("tell application \"Safari\"");
    for (const Case& c : cases) {
        AppleScriptGlobalGuard guard;
        c.enter(guard);
        EXPECT_EQ(guard.permitsCreation(source), c.creates) << c.state;
        const auto refusal = guard.refusalForExecution(source);
        EXPECT_EQ(refusal ? std::optional(refusal->errorMessage) : std::nullopt, c.refusal) << c.state;
        if (refusal) {
            EXPECT_EQ(refusal->errorNumber, -128) << c.state;
        }
    }
}

TEST_F(AppleScriptGlobalGuardTest, LogsEachGateAndTheEnableSteps) {
    AppleScriptGlobalGuard guard;
    const QString source = QStringLiteral("ab✓");
    guard.refusalForExecution(source);
    guard.setOnboardingActive(true);
    guard.permitsCreation(source);
    guard.refusalForExecution(source);
    guard.enableAfterOnboarding();
    guard.permitsCreation(source);
    guard.refusalForExecution(source);
    EXPECT_EQ(logs->messages(), (QStringList{
                                    "🚫🛡️ AppleScript execution BLOCKED by global guard",
                                    "🎯 Onboarding active state set to: true",
                                    "NSAppleScript created (sourceLength=3)",
                                    "🚫 NSAppleScript CREATION blocked during onboarding",
                                    "🚫💀 NUCLEAR BLOCK: AppleScript execution prevented during onboarding",
                                    "🎯 Onboarding active state set to: false",
                                    "🟢 AppleScript globally enabled",
                                    "🖼️🍎 ActiveWindowCaptureService: AppleScript enabled after onboarding (onboarding flag cleared)",
                                    "NSAppleScript created (sourceLength=3)",
                                    "AppleScript executing (sourceLength=3)",
                                }));
    EXPECT_TRUE(guard.isAppleScriptEnabled());
    EXPECT_FALSE(guard.isOnboardingActive());
}

} // namespace
} // namespace glimmerdeck::sources
