// Placeholder until the word overlap of retrieval candidates is built.
#include "assistant/LiveScreenshotMetadataProvider.h"

#include <stdexcept>

namespace glimmerdeck::assistant {

QCoro::Task<QList<OverlapCandidate>> LiveScreenshotMetadataProvider::overlapCandidates(QList<RetrievalCandidate>,
                                                                                       QStringList) {
    throw std::logic_error("not built yet");
    co_return {};
}

} // namespace glimmerdeck::assistant
