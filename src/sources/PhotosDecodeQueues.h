#pragma once

#include "library/PhotosLibraryService.h"

class QThreadPool;

namespace glimmerdeck::sources {

// The three process-wide pools that decode library image data, so that data for interactive callers
// is not queued behind background processing. Created on first use, kept until the process ends.
namespace PhotosDecodeQueues {

// High priority: the interactive pool; medium: the initiated pool; lower: the utility pool (which
// also decodes display data).
QThreadPool& forPriority(library::TaskPriority priority);
QThreadPool& utility();

} // namespace PhotosDecodeQueues
} // namespace glimmerdeck::sources
