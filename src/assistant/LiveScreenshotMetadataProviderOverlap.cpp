#include "assistant/LiveScreenshotMetadataProvider.h"
#include "assistant/WordOverlap.h"

namespace glimmerdeck::assistant {

QCoro::Task<QList<OverlapCandidate>> LiveScreenshotMetadataProvider::overlapCandidates(QList<RetrievalCandidate> candidates,
                                                                                       QStringList tokens) {
    return computeOverlapCandidates(*this, std::move(candidates), std::move(tokens));
}

} // namespace glimmerdeck::assistant
