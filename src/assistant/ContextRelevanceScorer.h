#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck::assistant {

// The one decision of relevance-ranked context: drop what was excluded or (on request) just
// returned, keep only candidates that share real words with the topic, score the rest by word
// overlap, rank and recency, halve what was returned recently, order and cut. No state.
class ContextRelevanceScorer {
public:
    struct Candidate {
        QString assetId;
        int semanticRank = 0; // position in the candidate list: semantic hits first, lexical-only after
        std::optional<float> distance;
        QStringList overlapTokens;          // distinct topic tokens found as whole words in the texts
        QStringList prominentOverlapTokens; // those found in the visual description or the app name
        bool directLexicalMatch = false;
        std::optional<QDateTime> captureDate;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    struct Decision {
        Candidate candidate;
        double lexical = 0;   // unweighted components
        double rankScore = 0;
        double recency = 0;
        bool demoted = false; // returned within the ledger's retention
        double finalScore = 0;
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    struct Outcome {
        QList<Decision> kept;   // the first maxResults of scored
        QList<Decision> scored; // every decision made, best first
    };

    // Pure: the clock is read only through `now`. `topicTokens` keeps repeats; its length divides
    // the overlap.
    static Outcome decide(const QList<Candidate>& candidates, const QStringList& topicTokens, int maxResults,
                          const QSet<QString>& recentlyReturned, const QSet<QString>& excluded, bool freshOnly,
                          const QDateTime& now);
};

} // namespace glimmerdeck::assistant
