#pragma once

#include "core/NotificationCenter.h"
#include "core/Settings.h"
#include "core/VirtualClock.h"
#include "models/OnboardingModelReadinessProviding.h"
#include "naming/ScreenshotRenamer.h"
#include "ui/onboarding/OnboardingService.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace glimmerdeck::test {

// The models' readiness as the first run reads it, set by the test; counts the loads and retries it
// was asked for.
class ScriptedOnboardingReadiness final : public models::OnboardingModelReadinessProviding {
public:
    bool isLoading() const override { return loading; }
    double progress() const override { return fraction; }
    QString errorMessage() const override { return error; }
    models::SearchModelReadiness searchModelReadiness() const override { return search; }
    bool isReady() const override { return ready; }
    QCoro::Task<> loadAllModels() override {
        ++loads;
        co_return;
    }
    QCoro::Task<> retryAllModels() override {
        ++retries;
        co_return;
    }

    bool loading = false;
    double fraction = 0;
    QString error;
    models::SearchModelReadiness search;
    bool ready = false;
    int loads = 0;
    int retries = 0;
};

// A real first-run service over a settings file, with a real renamer on the virtual clock; whether an
// assistant client is found is the test's.
struct OnboardingRig {
    explicit OnboardingRig(const QString& settingsFile)
        : settings(std::make_shared<Settings>(settingsFile)),
          renamer(settings, [](QUrl, CancellationToken) -> QCoro::Task<QString> { co_return QString(); }, clock) {}

    std::unique_ptr<ui::OnboardingService> makeService() {
        return std::make_unique<ui::OnboardingService>(ui::OnboardingService::Dependencies{
            .userDefaults = settings,
            .renamer = &renamer,
            .clock = clock,
            .notifications = &notifications,
            .setScriptingGuardActive = {},
            .enableScriptingAfterOnboarding = {},
            .detectAssistantClient = [present = assistantPresent]() -> QCoro::Task<bool> { co_return *present; },
        });
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<Settings> settings;
    NotificationCenter notifications;
    naming::ScreenshotRenamer renamer;
    // Read at each detection.
    std::shared_ptr<bool> assistantPresent = std::make_shared<bool>(false);
    ScriptedOnboardingReadiness readiness;
};

} // namespace glimmerdeck::test
