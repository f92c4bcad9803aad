#pragma once

#include <QCoroTask>
#include <QString>

namespace glimmerdeck::processing {

// What the memory brake needs of the deferred visual-description work; implemented by the
// visual-description service, a serialised object that each call reaches on its own context.
class VisualDescriptionWorkControlling {
public:
    virtual ~VisualDescriptionWorkControlling() = default;
    // Suspends the work: cancels the scheduled drain and the metadata refresh, ends a running worker
    // process and waits for all of them; logs "Stopped low-OCR visual worker: " + reason.
    virtual QCoro::Task<> stop(QString reason) = 0;
    // Lifts the suspension that stop set; starts nothing by itself.
    virtual QCoro::Task<> liftTemporarySuspension() = 0;
    // Starts the background refresh of search metadata whose refresh is pending, after `delaySeconds`;
    // whether it started.
    virtual QCoro::Task<bool> startMetadataRefreshIfNeeded(bool force, double delaySeconds) = 0;
    // Schedules the next description batch after `delaySeconds`, unless the work may not run now.
    virtual QCoro::Task<> scheduleDrain(double delaySeconds) = 0;
};

} // namespace glimmerdeck::processing
