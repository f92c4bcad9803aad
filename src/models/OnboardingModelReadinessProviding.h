#pragma once

#include <QCoroTask>
#include <QString>

namespace glimmerdeck::models {

// Onboarding's view of model readiness: what it shows while all three models are set up, and the
// two operations that set them up and retry.
class OnboardingModelReadinessProviding {
public:
    virtual ~OnboardingModelReadinessProviding() = default;
    virtual bool isLoading() const = 0;
    virtual double progress() const = 0;
    virtual QString errorMessage() const = 0;
    virtual bool isReady() const = 0;
    virtual QCoro::Task<> loadAllModels() = 0;  // every model, the setup model included
    virtual QCoro::Task<> retryAllModels() = 0; // cancels, resets and loads every model again
};

} // namespace glimmerdeck::models
