#pragma once

#include "assistant/CaptureDateMap.h"
#include "assistant/ContextRelevanceScorer.h"
#include "assistant/OverlapCandidate.h"
#include "assistant/RetrievalCandidate.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace glimmerdeck::assistant {

// The scorer's candidates, one per overlap candidate, ranked by position (lexical-only candidates
// come last, so they rank after every semantic hit). Pure.
QList<ContextRelevanceScorer::Candidate> makeRelevanceCandidates(const QList<OverlapCandidate>& overlaps,
                                                                 const CaptureDateMap& captureDates,
                                                                 const QSet<QString>& directLexicalAssetIDs);

// Why a decision was returned, in words for the assistant; the topic is inserted as it is. Pure.
QString relevanceHint(const ContextRelevanceScorer::Decision& decision, const QString& topic);

// The spread of the semantic distances among the candidates, or "distances unavailable". Pure.
QString distanceSummary(const QList<RetrievalCandidate>& candidates);

// The tokens as a list for the assistant: ["a", "b"]. Pure.
QString quotedTokenList(const QStringList& tokens);

} // namespace glimmerdeck::assistant
