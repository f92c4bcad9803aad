/*
 * Keeps two stored flags in memory and announces a change of the completion flag. Loading and
 * completing both go through one setter, so observers hear of real changes only.
 */
#include "ui/OnboardingService.h"

#include "core/Settings.h"
#include "logging/AppLogger.h"

namespace glimmerdeck::ui {

OnboardingService::OnboardingService(std::shared_ptr<Settings> userDefaults, QObject* parent)
    : QObject(parent), m_userDefaults(std::move(userDefaults)) {
    reloadFromDefaults();
}

OnboardingService::~OnboardingService() = default;

void OnboardingService::reloadFromDefaults() {
    // Set before the completion flag, whose signal may make observers read this one. A value that
    // was never stored counts as false.
    m_captureCopiedImages = m_userDefaults->boolValue(captureCopiedImagesKey).value_or(false);
    setOnboardingCompleted(m_userDefaults->boolValue(onboardingCompletedKey).value_or(false));
}

void OnboardingService::completeOnboarding() {
    if (m_isOnboardingCompleted) return;
    m_userDefaults->setBool(namingIntroductionKey, true);
    // Stored before observers hear of it, so whatever they read from the defaults agrees.
    m_userDefaults->setBool(onboardingCompletedKey, true);
    setOnboardingCompleted(true);
    AppLogger::info(QStringLiteral(u"🎯 Onboarding completed"),
                    AppLogger::Category::appLifecycle);
}

void OnboardingService::setOnboardingCompleted(bool completed) {
    // Reloading an unchanged value stays silent, so the root view is not swapped needlessly.
    if (m_isOnboardingCompleted == completed) return;
    m_isOnboardingCompleted = completed;
    Q_EMIT isOnboardingCompletedChanged(completed);
}

} // namespace glimmerdeck::ui
