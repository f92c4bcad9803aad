// Placeholder: processing-retry planning is being written in this file.
#include "processing/ScreenshotStateMachine.h"

namespace glimmerdeck::processing {

void ScreenshotStateMachine::replanProcessingRetries(const QString&) {}

} // namespace glimmerdeck::processing
