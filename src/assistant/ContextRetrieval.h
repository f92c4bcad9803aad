#pragma once

#include "assistant/RetrievalCandidate.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace glimmerdeck::assistant {

// What relevance-ranked context retrieved for a topic: the semantic hits in rank order, then the
// direct text matches that semantic search did not find.
struct ContextRetrieval {
    QList<RetrievalCandidate> candidates;
    QSet<QString> directLexicalAssetIDs; // every direct text match, semantic hit or not
    int semanticCount = 0;
    int lexicalCount = 0; // direct text matches
};

// How the retrieval race ended: completed with the retrieval, or timed out (nothing).
struct SearchOutcome {
    std::optional<ContextRetrieval> completed;
};

} // namespace glimmerdeck::assistant
