#pragma once

#include "assistant/RetrievalCandidate.h"

#include <QStringList>

namespace glimmerdeck::assistant {

// The topic words one retrieval candidate holds as whole words (ScreenshotService::OverlapCandidate).
struct OverlapCandidate {
    RetrievalCandidate candidate;
    QStringList overlapTokens;          // prominent tokens first, then those of the recognised text
    QStringList prominentOverlapTokens; // found in the visual description or the capture app name

    friend bool operator==(const OverlapCandidate&, const OverlapCandidate&) = default;
};

} // namespace glimmerdeck::assistant
