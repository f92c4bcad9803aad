/*
 * Turns a snapshot of search state into the list of asset ids to show, with counts of hidden
 * matches and folded duplicates. Hidden assets are dropped first, and blank text returns what
 * remains in input order. Text that resolves to a date is answered from the date cache; other text
 * is ranked by fusing lexical, description, semantic and visual results. Stage results count only
 * while their query tag equals the search text, so results left from earlier typing cannot leak
 * in. Ranked lists then pass through duplicate folding.
 */
#include "search/SearchFilterSnapshot.h"

#include "kit/DuplicateResultCollapser.h"
#include "library/CharacterCount.h"
#include "search/SearchResultFusion.h"

namespace glimmerdeck::search {

namespace {

// The stage results that belong to the search text; a stage tagged with another query is empty.
struct CurrentResults {
    TextMatchMap lexical;
    QHash<QString, bool> descriptions;
    QStringList semanticIDs;
    QStringList visualIDs;
};

// Tags are compared exactly, with no trimming or case folding: results tagged "cat" are ignored
// once the text is "cat ".
CurrentResults currentResults(const SearchFilterSnapshot& snapshot) {
    const auto current = [&](const QString& tag) { return tag == snapshot.searchText; };
    CurrentResults results;
    if (current(snapshot.textSearchResultsQuery)) results.lexical = snapshot.textSearchResults;
    if (current(snapshot.descriptionResultsQuery)) results.descriptions = snapshot.descriptionSearchResults;
    if (current(snapshot.semanticResultsQuery)) results.semanticIDs = snapshot.semanticResultIDs;
    if (current(snapshot.visualResultsQuery)) results.visualIDs = snapshot.visualResultIDs;
    return results;
}

// An id missing from the map reads as noMatch.
bool hasLexicalMatch(const TextMatchMap& lexical, const QString& id) {
    return isMatch(lexical.value(id, TextMatchType::noMatch));
}

SearchResultFusion fusionFor(const SearchFilterSnapshot& snapshot, TextMatchMap lexical) {
    SearchResultFusion fusion;
    fusion.lexical = std::move(lexical);
    // Weights classified for another query are not applied; the fusion then keeps its default
    // weights.
    if (snapshot.queryClassification.query == snapshot.searchText) {
        fusion.visualWeight = snapshot.queryClassification.visualWeight;
        fusion.textualWeight = snapshot.queryClassification.textualWeight;
    }
    return fusion;
}

QStringList idsOf(const QList<SearchResultFusion::Candidate>& candidates) {
    QStringList ids;
    ids.reserve(candidates.size());
    for (const auto& candidate : candidates) ids.append(candidate.id);
    return ids;
}

} // namespace

// Keeps the input order. hiddenCount counts hidden inputs even when they are shown: with a, b, c
// and b hidden it is 1, whether ids is a, c or a, b, c.
SearchFilterSnapshot::VisibleAssetIDs SearchFilterSnapshot::visibleAssetIDs(
    const QList<SearchFilterAssetInput>& inputs) const {
    VisibleAssetIDs visible;
    visible.ids.reserve(inputs.size());
    for (const SearchFilterAssetInput& input : inputs) {
        const bool hidden = hiddenAssetIds.contains(input.id);
        if (hidden) ++visible.hiddenCount;
        if (!hidden || showHiddenResults) visible.ids.append(input.id);
    }
    return visible;
}

// Counts the hidden assets that would match the current query. When hidden results are shown, the
// caller's count of all hidden inputs is returned instead, matching or not. A cancelled pass
// returns the count reached so far.
qsizetype SearchFilterSnapshot::hiddenMatchCount(const QList<SearchFilterAssetInput>& inputs, qsizetype countWhenShown,
                                                 const std::optional<SearchDateQueryResolver::Resolution>& dateQuery,
                                                 const CancellationToken& token) const {
    if (showHiddenResults) return countWhenShown;
    if (hiddenAssetIds.isEmpty()) return 0;
    const CurrentResults current = currentResults(*this);
    const QSet<QString> semantic(current.semanticIDs.cbegin(), current.semanticIDs.cend());
    const QSet<QString> visual(current.visualIDs.cbegin(), current.visualIDs.cend());
    const auto matches = [&](const QString& id) {
        if (dateQuery) {
            // Mirrors the date branch of filterAndRank: lexical matches count only for a
            // digits-only query, and semantic, visual and description results do not count.
            return SearchDateQueryResolver::matchesDateQuery(dateCache.value(id), dateQuery->dateKey,
                                                             dateQuery->normalizedQuery) ||
                   (dateQuery->isDigitsOnly && hasLexicalMatch(current.lexical, id));
        }
        return hasLexicalMatch(current.lexical, id) || semantic.contains(id) || visual.contains(id) ||
               current.descriptions.contains(id);
    };
    qsizetype count = 0;
    for (const SearchFilterAssetInput& input : inputs) {
        if (!hiddenAssetIds.contains(input.id)) continue;
        if (token.isCancelled()) return count;
        if (matches(input.id)) ++count;
    }
    return count;
}

SearchFilterSnapshot::FilterOutcome SearchFilterSnapshot::filterAndRank(const QList<SearchFilterAssetInput>& inputs,
                                                                        const CancellationToken& token,
                                                                        const platform::CalendarLocale& calendar,
                                                                        const platform::DateDetector& detector) const {
    const VisibleAssetIDs visible = visibleAssetIDs(inputs);
    // The fallback for blank text and for a ranking that yields nothing: visible assets in input
    // order, no duplicates counted, and the last flag false.
    const FilterOutcome unranked{visible.ids, visible.hiddenCount, 0, false};
    if (searchText.trimmed().isEmpty()) return unranked;

    // Folds later assets of a duplicate signature into the first one of the ranked list.
    const auto folded = [&](const QStringList& ranked, qsizetype hiddenMatches) {
        QHash<QString, QString> signatures;
        for (const SearchFilterAssetInput& input : inputs)
            if (input.duplicateSignature) signatures.insert(input.id, *input.duplicateSignature);
        // Collapsing runs even when duplicates are shown, because the duplicate count is reported
        // either way; only the choice of list depends on showDuplicateResults.
        const auto collapse = DuplicateResultCollapser::collapse(ranked, signatures);
        return FilterOutcome{showDuplicateResults ? ranked : collapse.representatives, hiddenMatches,
                             DuplicateResultCollapser::duplicateCount(collapse.duplicateMembersByRepresentative),
                             false};
    };
    const CurrentResults current = currentResults(*this);

    // A date query returns from this block, so semantic, visual and description results never
    // affect it.
    if (const auto dateQuery = SearchDateQueryResolver::resolve(searchText, calendar, detector)) {
        QStringList ranked = SearchDateQueryResolver::assetIDsMatchingDate(visible.ids, dateCache, *dateQuery);
        if (dateQuery->isDigitsOnly) {
            // The number may be an order or invoice number as well: its lexical matches follow the days.
            const auto lexical = fusionFor(*this, current.lexical).rank(visible.ids, token);
            if (!lexical) return unranked;
            // Keeps an id that matches both ways from being listed twice: dated a, b and lexical
            // b, c give a, b, c.
            const QSet<QString> dated(ranked.cbegin(), ranked.cend());
            for (const auto& candidate : *lexical)
                if (!dated.contains(candidate.id)) ranked.append(candidate.id);
        }
        return folded(ranked, hiddenMatchCount(inputs, visible.hiddenCount, dateQuery, token));
    }

    const QSet<QString> visibleSet(visible.ids.cbegin(), visible.ids.cend());
    SearchResultFusion evidence = fusionFor(*this, current.lexical);
    evidence.descriptions = current.descriptions;
    evidence.semanticRanks = SearchResultFusion::ranks(current.semanticIDs, visibleSet, assetRegistryIDs,
                                                       SearchResultFusion::semanticRankLimit);
    evidence.visualRanks = SearchResultFusion::ranks(current.visualIDs, visibleSet, assetRegistryIDs,
                                                     SearchResultFusion::visualRankLimit);

    const bool lexicalCurrent = textSearchResultsQuery == searchText && descriptionResultsQuery == searchText;
    // Text under three characters does not wait for the semantic and visual stages. From three on,
    // both must carry the current text before an empty result counts as final.
    const bool slowStagesPending = library::characterCount(searchText) >= 3 &&
                                   (semanticResultsQuery != searchText || visualResultsQuery != searchText);
    // With no evidence yet and a stage outstanding, the visible assets stay listed and the last
    // flag is true, rather than the list going empty. Evidence from a single stage is enough to go
    // on to ranking.
    if (!evidence.hasEvidence() && (slowStagesPending || !lexicalCurrent))
        return {visible.ids, hiddenMatchCount(inputs, visible.hiddenCount, std::nullopt, token), 0, true};

    const auto ranked = evidence.rank(visible.ids, token);
    if (!ranked) return unranked;
    return folded(idsOf(*ranked), hiddenMatchCount(inputs, visible.hiddenCount, std::nullopt, token));
}

} // namespace glimmerdeck::search
