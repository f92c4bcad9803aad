// Placeholder: processing-retry planning and the network retry are being written in this file.
#include "processing/ScreenshotStateMachine.h"

namespace glimmerdeck::processing {

void ScreenshotStateMachine::replanProcessingRetries(const QString&) {}
void ScreenshotStateMachine::retryNetworkPendingAssets() {}

} // namespace glimmerdeck::processing
