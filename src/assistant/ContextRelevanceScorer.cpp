/*
 * Filters, scores, sorts and cuts context candidates in a single pass. decide drops excluded and,
 * on request, recently returned candidates first and then applies the lexical floor, so a
 * candidate that fails a test never gets a score. The helpers keep no state and the clock comes in
 * as an argument, so equal input gives equal scores.
 */
#include "assistant/ContextRelevanceScorer.h"

#include <algorithm>
#include <cmath>

namespace glimmerdeck::assistant {

namespace {

constexpr double lexicalWeight = 0.5;
constexpr double rankWeight = 0.25;
constexpr double recencyWeight = 0.15;
constexpr double undatedRecency = 0.5;
constexpr double recencyScaleDays = 180;
constexpr double secondsPerDay = 86400;
constexpr double demotionFactor = 0.5;

qsizetype distinctCount(const QStringList& tokens) {
    return QSet<QString>(tokens.begin(), tokens.end()).size();
}

// A result must share real words with the topic: a prominent one, any one for a direct text match,
// or two distinct ones otherwise.
bool passesLexicalFloor(const ContextRelevanceScorer::Candidate& candidate) {
    return !candidate.prominentOverlapTokens.isEmpty() ||
           (candidate.directLexicalMatch && !candidate.overlapTokens.isEmpty()) ||
           distinctCount(candidate.overlapTokens) >= 2;
}

// Decays from 1 as e^(-days / 180): 180 days give about 0.37. A capture date after now counts as
// age 0, and a missing one scores 0.5, like a capture about 125 days old.
double recencyOf(const std::optional<QDateTime>& captureDate, const QDateTime& now) {
    if (!captureDate) return undatedRecency;
    const double ageSeconds = std::max(0.0, static_cast<double>(captureDate->msecsTo(now)) / 1000.0);
    return std::exp(-(ageSeconds / secondsPerDay) / recencyScaleDays);
}

} // namespace

ContextRelevanceScorer::Outcome ContextRelevanceScorer::decide(const QList<Candidate>& candidates,
                                                               const QStringList& topicTokens, int maxResults,
                                                               const QSet<QString>& recentlyReturned,
                                                               const QSet<QString>& excluded, bool freshOnly,
                                                               const QDateTime& now) {
    Outcome outcome;
    // The division by topicTokens.size() below relies on this exit for an empty topic.
    if (topicTokens.isEmpty() || maxResults < 1) return outcome;
    for (const Candidate& candidate : candidates) {
        if (excluded.contains(candidate.assetId)) continue;
        if (freshOnly && recentlyReturned.contains(candidate.assetId)) continue;
        if (!passesLexicalFloor(candidate)) continue;
        Decision decision;
        decision.candidate = candidate;
        decision.lexical =
            static_cast<double>(distinctCount(candidate.overlapTokens)) / static_cast<double>(topicTokens.size());
        decision.rankScore = 1.0 / (candidate.semanticRank + 1.0);
        decision.recency = recencyOf(candidate.captureDate, now);
        // Four topic tokens with two matched, rank 0 and no date give 0.5 * 0.5 + 0.25 * 1 + 0.15
        // * 0.5 = 0.575, and 0.2875 if demoted.
        decision.finalScore =
            lexicalWeight * decision.lexical + rankWeight * decision.rankScore + recencyWeight * decision.recency;
        if (recentlyReturned.contains(candidate.assetId)) {
            decision.demoted = true;
            decision.finalScore *= demotionFactor;
        }
        outcome.scored.append(std::move(decision));
    }
    std::sort(outcome.scored.begin(), outcome.scored.end(), [](const Decision& a, const Decision& b) {
        if (a.finalScore != b.finalScore) return a.finalScore > b.finalScore;
        // std::sort is not stable, so equal scores need the rank to settle their order.
        return a.candidate.semanticRank < b.candidate.semanticRank;
    });
    outcome.kept = outcome.scored.first(std::min<qsizetype>(maxResults, outcome.scored.size()));
    return outcome;
}

} // namespace glimmerdeck::assistant
