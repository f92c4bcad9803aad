#pragma once

#include <QCoroTask>

#include <functional>

namespace glimmerdeck::models {

// What model provisioning needs of the visual descriptions (their model artifacts and their
// service sit above this folder and implement it). Every operation resumes the caller on its own
// thread.
class VisualDescriptionSetup {
public:
    virtual ~VisualDescriptionSetup() = default;
    // Makes the visual-description model and projector files present, downloading and validating
    // them when missing; `progress` (0 to 1, any thread) may be empty. Throws when that fails.
    virtual QCoro::Task<> prepareArtifacts(std::function<void(double)> progress) = 0;
    // Cancels a running preparation, if any, and waits for it to end, ignoring its error.
    virtual QCoro::Task<> cancelPreparation() = 0;
    // The artifacts are ready: clears the service's recovery state and schedules its next batch.
    virtual QCoro::Task<> resumeAfterArtifactsReady() = 0;
};

} // namespace glimmerdeck::models
