/*
 * Turns the results of the search stages into one ordering of the visible assets. A stage's hit
 * list is first cut down to consecutive ranks; the ranking then adds up, asset by asset, what each
 * stage contributes and sorts what has evidence. The tier decides before the score, so a weak
 * exact match still stands above a partial match with a higher sum.
 */
#include "search/SearchResultFusion.h"

#include <algorithm>
#include <cmath>

namespace glimmerdeck::search {

namespace {

struct LexicalEvidence {
    int tier;
    double score;
};

std::optional<LexicalEvidence> lexicalEvidence(TextMatchType match, double textualWeight) {
    switch (match) {
    case TextMatchType::exact: return LexicalEvidence{6, std::max(1.5, 2.0 * textualWeight)};
    case TextMatchType::partial: return LexicalEvidence{5, std::max(1.1, 1.5 * textualWeight)};
    case TextMatchType::prefix: return LexicalEvidence{3, std::max(0.45, 0.55 * textualWeight)};
    case TextMatchType::fuzzy: return LexicalEvidence{3, std::max(0.4, 0.5 * textualWeight)};
    case TextMatchType::noMatch: return std::nullopt;
    }
    return std::nullopt;
}

double rankDecay(int rank) { return std::exp(-0.2 * rank); }

} // namespace

QHash<QString, int> SearchResultFusion::ranks(const QStringList& hits, const QSet<QString>& visibleIDs,
                                              const QSet<QString>& registryIDs, int limit) {
    QHash<QString, int> result;
    for (const QString& id : hits) {
        if (result.size() >= limit) break;
        if (result.contains(id) || !visibleIDs.contains(id)) continue;
        if (!registryIDs.isEmpty() && !registryIDs.contains(id)) continue;
        // The size before the insertion is the next free rank: hits a, x, b with x not visible
        // give a rank 0 and b rank 1.
        result.insert(id, static_cast<int>(result.size()));
    }
    return result;
}

bool SearchResultFusion::hasEvidence() const {
    return !lexical.isEmpty() || !descriptions.isEmpty() || !semanticRanks.isEmpty() || !visualRanks.isEmpty();
}

std::optional<QList<SearchResultFusion::Candidate>> SearchResultFusion::rank(const QStringList& visibleIDs,
                                                                             const CancellationToken& token) const {
    QList<Candidate> candidates;
    for (qsizetype index = 0; index < visibleIDs.size(); ++index) {
        if (token.isCancelled()) return std::nullopt;
        const QString& id = visibleIDs[index];
        double score = 0;
        std::optional<int> tier;
        if (const auto evidence = lexicalEvidence(lexical.value(id), textualWeight)) {
            tier = evidence->tier;
            score = evidence->score;
        }
        if (const auto rank = semanticRanks.constFind(id); rank != semanticRanks.constEnd()) {
            score += textualWeight * 0.6 * rankDecay(rank.value());
            // Semantic evidence leaves a lexical tier as it is. At rank 2 and textual weight 0.7
            // it adds 0.7 × 0.6 × e^(−0.4), about 0.28.
            tier = tier.value_or(3);
        }
        if (const auto rank = visualRanks.constFind(id); rank != visualRanks.constEnd()) {
            score += visualWeight * rankDecay(rank.value());
            tier = std::max(tier.value_or(3), 3);
        }
        if (descriptions.value(id, false)) {
            score += 0.35;
            tier = std::max(tier.value_or(2), 2);
        }
        // No tier means that no stage found the asset, so it stays out of the list.
        if (tier) candidates.append({id, score, *tier, index});
    }
    // Display positions are unique, so equal tiers and scores still end in one fixed order
    // although std::sort is not stable.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.tier != b.tier) return a.tier > b.tier;
        if (a.score != b.score) return a.score > b.score;
        return a.displayIndex < b.displayIndex;
    });
    return candidates;
}

} // namespace glimmerdeck::search
