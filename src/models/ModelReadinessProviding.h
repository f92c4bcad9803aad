#pragma once

#include <QCoroTask>

namespace glimmerdeck::models {

// The processing state machine's view of model readiness.
class ModelReadinessProviding {
public:
    virtual ~ModelReadinessProviding() = default;
    virtual QCoro::Task<> loadSearchModels(bool includeSetupModels) = 0;
    virtual bool areProcessingModelsReady() const = 0;
    virtual bool canSkipBlockingLoad() const = 0;
    virtual bool needsBackgroundWarmUp() const = 0;
    virtual void startBackgroundWarmUp() = 0;
};

} // namespace glimmerdeck::models
