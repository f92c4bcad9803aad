#pragma once

#include <QString>

#include <optional>

namespace glimmerdeck::processing {

// Tells the user that a processing pass has finished; implemented by the application shell.
class ProcessingFinishedNotifying {
public:
    virtual ~ProcessingFinishedNotifying() = default;
    // `sourceDescription` names the pass's sources ("iCloud", a folder's name); none for all new screenshots.
    virtual void postProcessingFinished(const std::optional<QString>& sourceDescription) = 0;
};

} // namespace glimmerdeck::processing
