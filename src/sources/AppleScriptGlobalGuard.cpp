#include "sources/AppleScriptGlobalGuard.h"

#include "library/CharacterCount.h"
#include "library/LibraryLog.h"

namespace glimmerdeck::sources {

using library::LogLevel;
using library::logAppLifecycle;

QString AppleScriptGlobalGuard::Refusal::description() const {
    return QStringLiteral("%1 (%2)").arg(errorMessage).arg(errorNumber);
}

std::shared_ptr<AppleScriptGlobalGuard> AppleScriptGlobalGuard::shared() {
    static const auto guard = std::make_shared<AppleScriptGlobalGuard>();
    return guard;
}

void AppleScriptGlobalGuard::setOnboardingActive(bool active) {
    {
        std::lock_guard lock(m_mutex);
        m_state.isOnboardingActive = active;
    }
    logAppLifecycle(LogLevel::info,
                    QStringLiteral("🎯 Onboarding active state set to: ") +
                        (active ? QStringLiteral("true") : QStringLiteral("false")));
}

void AppleScriptGlobalGuard::enableAfterOnboarding() {
    setOnboardingActive(false);
    enableAppleScript();
    logAppLifecycle(LogLevel::info,
                    QStringLiteral("🖼️🍎 ActiveWindowCaptureService: AppleScript enabled after onboarding (onboarding flag cleared)"));
}

void AppleScriptGlobalGuard::enableAppleScript() {
    {
        std::lock_guard lock(m_mutex);
        m_state.isAppleScriptEnabled = true;
    }
    logAppLifecycle(LogLevel::info, QStringLiteral("🟢 AppleScript globally enabled"));
}

bool AppleScriptGlobalGuard::isOnboardingActive() const {
    std::lock_guard lock(m_mutex);
    return m_state.isOnboardingActive;
}

bool AppleScriptGlobalGuard::isAppleScriptEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_state.isAppleScriptEnabled;
}

bool AppleScriptGlobalGuard::permitsCreation(const QString& source) const {
    logAppLifecycle(LogLevel::debug, QStringLiteral("NSAppleScript created (sourceLength=%1)").arg(library::characterCount(source)));
    if (isOnboardingActive()) {
        logAppLifecycle(LogLevel::error, QStringLiteral("🚫 NSAppleScript CREATION blocked during onboarding"), true);
        return false;
    }
    return true;
}

std::optional<AppleScriptGlobalGuard::Refusal> AppleScriptGlobalGuard::refusalForExecution(const QString& source) const {
    if (isOnboardingActive()) {
        logAppLifecycle(LogLevel::error,
                        QStringLiteral("🚫💀 NUCLEAR BLOCK: AppleScript execution prevented during onboarding"), true);
        return Refusal{Refusal::kErrorNumber, blockedDuringOnboarding};
    }
    // Both flags again, once: onboarding may have begun since the first read.
    State state;
    {
        std::lock_guard lock(m_mutex);
        state = m_state;
    }
    if (state.isOnboardingActive || !state.isAppleScriptEnabled) {
        logAppLifecycle(LogLevel::error, QStringLiteral("🚫🛡️ AppleScript execution BLOCKED by global guard"), true);
        return Refusal{Refusal::kErrorNumber, blockedByGlobalGuard};
    }
    logAppLifecycle(LogLevel::debug, QStringLiteral("AppleScript executing (sourceLength=%1)").arg(library::characterCount(source)));
    return std::nullopt;
}

} // namespace glimmerdeck::sources
