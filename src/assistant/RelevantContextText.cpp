/*
 * Prepares retrieval results for relevance scoring and words the outcome.
 * makeRelevanceCandidates() builds the scorer's input, relevanceHint() explains one of the
 * scorer's decisions, and the remaining functions condense distances and tokens into one-line
 * texts. Nothing is kept between calls.
 */
#include "assistant/RelevantContextText.h"

#include <algorithm>

namespace glimmerdeck::assistant {

namespace {

// Fixed notation with a point whatever the locale: 0.4567 gives "0.457", and 0.0001 gives "0.000".
QString threeDecimals(float value) {
    return QString::number(static_cast<double>(value), 'f', 3);
}

} // namespace

// Yields one candidate per overlap in the same order, duplicates included, and records each
// position as an index. An asset without a capture date gets an empty optional, not an invalid
// date.
QList<ContextRelevanceScorer::Candidate> makeRelevanceCandidates(const QList<OverlapCandidate>& overlaps,
                                                                 const CaptureDateMap& captureDates,
                                                                 const QSet<QString>& directLexicalAssetIDs) {
    QList<ContextRelevanceScorer::Candidate> candidates;
    candidates.reserve(overlaps.size());
    for (qsizetype i = 0; i < overlaps.size(); ++i) {
        const OverlapCandidate& overlap = overlaps[i];
        const QString id = overlap.candidate.asset.id();
        const auto date = captureDates.constFind(id);
        candidates.append({id, static_cast<int>(i), overlap.candidate.distance, overlap.overlapTokens,
                           overlap.prominentOverlapTokens, directLexicalAssetIDs.contains(id),
                           date == captureDates.cend() ? std::nullopt : std::optional<QDateTime>(*date)});
    }
    return candidates;
}

// The presence of a distance picks the wording, not its value, so a distance of 0 still counts as
// semantic. Topic "invoice" at 0.4567 without a lexical match gives "Semantic match for 'invoice'
// (distance 0.457)".
QString relevanceHint(const ContextRelevanceScorer::Decision& decision, const QString& topic) {
    const ContextRelevanceScorer::Candidate& candidate = decision.candidate;
    QString hint;
    if (!candidate.distance) {
        hint = (candidate.directLexicalMatch ? QStringLiteral("Direct text match for: ")
                                             : QStringLiteral("Semantically related to: ")) +
               topic;
    } else {
        // Both values are substituted in one pass, so a topic holding "%2" stays as it is.
        hint = (candidate.directLexicalMatch ? QStringLiteral("Semantic and direct text match for '%1' (distance %2)")
                                             : QStringLiteral("Semantic match for '%1' (distance %2)"))
                   .arg(topic, threeDecimals(*candidate.distance));
    }
    if (decision.demoted) hint += QStringLiteral(" — recently returned in this session; demoted");
    return hint;
}

// Candidates without a distance are left out of the hit count too: 0.2, none and 0.4 give "raw
// distances min=0.200 mean=0.300 max=0.400 across 2 hits".
QString distanceSummary(const QList<RetrievalCandidate>& candidates) {
    QList<float> distances;
    for (const RetrievalCandidate& candidate : candidates) {
        if (candidate.distance) distances.append(*candidate.distance);
    }
    // Must come before the mean and the extremes: an empty list would divide by zero and
    // dereference end iterators.
    if (distances.isEmpty()) return QStringLiteral("distances unavailable");
    float sum = 0;
    for (const float distance : distances) sum += distance;
    const float mean = sum / static_cast<float>(distances.size());
    const auto [smallest, largest] = std::minmax_element(distances.cbegin(), distances.cend());
    return QStringLiteral("raw distances min=") + threeDecimals(*smallest) + QStringLiteral(" mean=") +
           threeDecimals(mean) + QStringLiteral(" max=") + threeDecimals(*largest) + QStringLiteral(" across ") +
           QString::number(distances.size()) + QStringLiteral(" hits");
}

// Tokens keep their order and are inserted unchanged; an empty list gives "[]".
QString quotedTokenList(const QStringList& tokens) {
    QStringList quoted;
    quoted.reserve(tokens.size());
    for (const QString& token : tokens) quoted.append(u'"' + token + u'"');
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

} // namespace glimmerdeck::assistant
