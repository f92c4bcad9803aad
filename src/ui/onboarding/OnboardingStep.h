#pragma once

#include <array>
#include <optional>

namespace glimmerdeck::ui {

// The steps of the first run, in the order they are shown; the raw values are stable.
enum class OnboardingStep { welcomeOverview = 0, screenshotSources = 1, assistants = 2, ready = 3 };

inline constexpr std::array<OnboardingStep, 4> allOnboardingSteps{
    OnboardingStep::welcomeOverview, OnboardingStep::screenshotSources, OnboardingStep::assistants,
    OnboardingStep::ready};

// None for a value that names no step.
constexpr std::optional<OnboardingStep> onboardingStepFromRaw(int raw) {
    if (raw < 0 || raw >= static_cast<int>(allOnboardingSteps.size())) return std::nullopt;
    return allOnboardingSteps[static_cast<std::size_t>(raw)];
}

} // namespace glimmerdeck::ui
