#pragma once

#include "core/TaskHandle.h"

#include <QCoroTask>

#include <memory>

namespace glimmerdeck::processing {

// The memory brake's hold on what processing keeps in memory; implemented where the
// visual-description service lives.
class ProcessingResourceManaging {
public:
    virtual ~ProcessingResourceManaging() = default;
    virtual QCoro::Task<> pauseDeferredEnrichment() = 0;
    virtual QCoro::Task<> resumeDeferredEnrichment() = 0;
    // Waits for `processingTask` (already cancelled) to end, then frees caches and models.
    virtual QCoro::Task<> releaseProcessingResources(std::shared_ptr<TaskHandle> processingTask) = 0;
    virtual QCoro::Task<> restoreProcessingResources() = 0;
};

} // namespace glimmerdeck::processing
