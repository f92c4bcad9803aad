#pragma once

#include "assistant/OverlapCandidate.h"
#include "assistant/RetrievalCandidate.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include <QCoroTask>

namespace glimmerdeck::assistant {

class ScreenshotMetadataProviding;

// Which topic tokens a screenshot's own texts contain as whole words.
struct WordOverlap {
    QStringList overlapTokens;          // the prominent tokens, then the tokens found only in the body
    QStringList prominentOverlapTokens; // found in the visual description or the capture app's name
    friend bool operator==(const WordOverlap&, const WordOverlap&) = default;
};

// Only this many characters of a recognised text take part in matching, bounding the cost per screenshot.
inline constexpr qsizetype overlapBodyCharacterLimit = 2000;

// The overlap of `distinctTokens` (lower-case, NFC, no repeats) with a screenshot's texts: the
// prominent text is the visual description and the app name, the body its recognised text cut to
// its first 2000 characters; absent texts are passed empty. Tokens keep the order of
// `distinctTokens` within each group. Pure; any thread.
WordOverlap findWordOverlap(const QStringList& distinctTokens, QStringView visualDescription, QStringView appName,
                            QStringView ocrText);

// The word overlap of every candidate with the topic `tokens`, one entry per candidate in candidate
// order, from the texts that `metadata` holds for it (recognised text, visual description, capture
// app name). One concurrent read per candidate, all started before any is collected. Empty when
// either list is empty. Never fails; `metadata` must outlive the call.
QCoro::Task<QList<OverlapCandidate>> computeOverlapCandidates(ScreenshotMetadataProviding& metadata,
                                                             QList<RetrievalCandidate> candidates,
                                                             QStringList tokens);

} // namespace glimmerdeck::assistant
