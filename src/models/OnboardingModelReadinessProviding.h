#pragma once

#include "models/SearchModelReadiness.h"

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
    // The technical account of what failed; empty without a failure.
    virtual QString errorMessage() const = 0;
    // The two kinds of search that need a model, for the sentence the card shows.
    virtual SearchModelReadiness searchModelReadiness() const = 0;
    virtual bool isReady() const = 0;
    virtual QCoro::Task<> loadAllModels() = 0;  // every model, the setup model included
    virtual QCoro::Task<> retryAllModels() = 0; // cancels, resets and loads every model again
};

} // namespace glimmerdeck::models
