#include "processing/SourceLoadingState.h"

namespace glimmerdeck::processing {

void SourceLoadingState::setParts(bool fetching, bool expectsAnother) {
    if (fetching) {
        activity = Activity::fetching;
        expectsAnotherBatch = expectsAnother;
    } else {
        activity = expectsAnother ? Activity::awaitingBatch : Activity::idle;
        expectsAnotherBatch = false;
    }
}

} // namespace glimmerdeck::processing
