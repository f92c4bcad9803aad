#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>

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
    // Calls `onChange` on the main thread after every change of a value that areProcessingModelsReady()
    // reads (the answer may be the same as before), for as long as `context` exists.
    virtual void observeProcessingReadiness(QObject* context, std::function<void()> onChange) = 0;
};

} // namespace glimmerdeck::models
