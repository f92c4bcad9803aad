#pragma once

#include "core/CancellationToken.h"
#include "search/TextMatchMap.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace glimmerdeck::search {

// Fuses the evidence of the search stages into one ranked list. Each kind of evidence adds to an
// asset's score and lifts its tier (tw, vw: textual and visual weight):
//   lexical exact      tier 6   max(1.5, 2 × tw)
//   lexical partial    tier 5   max(1.1, 1.5 × tw)
//   lexical prefix     tier 3   max(0.45, 0.55 × tw)
//   lexical fuzzy      tier 3   max(0.4, 0.5 × tw)
//   semantic rank r    the lexical tier, else 3       tw × 0.6 × e^(−0.2 r)
//   visual rank r      at least 3                     vw × e^(−0.2 r)
//   description match  at least 2                     0.35
// The caller passes only results that belong to the query being ranked.
struct SearchResultFusion {
    struct Candidate {
        QString id;
        double score = 0;
        int tier = 0;
        qsizetype displayIndex = 0; // position in the visible list

        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    static constexpr int semanticRankLimit = 6;
    static constexpr int visualRankLimit = 8;

    TextMatchMap lexical;
    QHash<QString, bool> descriptions; // only true entries are evidence
    QHash<QString, int> semanticRanks;
    QHash<QString, int> visualRanks;
    double visualWeight = 0.3;
    double textualWeight = 0.7;

    // Ranks 0, 1, 2, … for the first `limit` hits that are visible and, when the registry is not
    // empty, registered; a hit that fails either test takes no rank. Repeated hits keep their first.
    static QHash<QString, int> ranks(const QStringList& hits, const QSet<QString>& visibleIDs,
                                     const QSet<QString>& registryIDs, int limit);

    bool hasEvidence() const;

    // The visible assets with any evidence, by tier (higher first), score (higher first), then
    // display order. Nothing when the token is cancelled (checked before each asset).
    std::optional<QList<Candidate>> rank(const QStringList& visibleIDs, const CancellationToken& token) const;
};

} // namespace glimmerdeck::search
