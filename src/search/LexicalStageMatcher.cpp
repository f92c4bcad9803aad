/*
 * Finds the assets that match a query in up to two passes. A query is first reduced to its terms,
 * and the asset ids are resolved against the token index; the terms then pick candidates, which
 * are classified by their texts. When that finds nothing, an explicit search may classify the
 * whole list instead. Both passes derive the terms afresh but share the kept resolution, whose
 * candidates hold pointers rather than copies of the ids.
 */
#include "search/LexicalStageMatcher.h"

#include "search/SearchLexicalQueryContext.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"

#include <utility>

namespace glimmerdeck::search {

// The returned reference and the id pointers in its candidates hold until a call with another
// list, or after a membership change, replaces the resolution.
const LexicalStageMatcher::AssetListResolution& LexicalStageMatcher::resolve(const QStringList& assetIDs) {
    const SearchTokenIndex& index = m_corpus.textIndex();
    if (m_resolution && m_resolution->membershipRevision == index.membershipRevision() &&
        m_resolution->assetIDs == assetIDs)
        return *m_resolution;
    AssetListResolution resolution{assetIDs, index.membershipRevision(), {}, {}};
    resolution.all.reserve(static_cast<std::size_t>(assetIDs.size()));
    // The pointers must lead into the resolution's own list, not the caller's, which may be gone
    // by the next query. Moving the resolution into the member below hands over the list's buffer,
    // so they stay valid.
    for (const QString& id : std::as_const(resolution.assetIDs)) {
        const Candidate candidate{&id, index.assetNumbers().find(id)};
        resolution.all.push_back(candidate);
        if (!candidate.asset) resolution.unindexed.push_back(candidate);
    }
    m_resolution = std::move(resolution);
    return *m_resolution;
}

// Nothing is returned when the query is empty after normalisation or yields no token; callers then
// report no match. With 200 assets indexed, a token found in 60 of them does not select beside one
// found in 3, unless the query is an identifier.
std::optional<LexicalStageMatcher::QueryTerms> LexicalStageMatcher::queryTerms(const QString& query) const {
    const SearchTokenIndex& index = m_corpus.textIndex();
    QueryTerms terms;
    terms.normalizedQuery = normalizeSearchText(query);
    if (terms.normalizedQuery.isEmpty()) return std::nullopt;
    terms.queryTokens = tokenizeSearchText(terms.normalizedQuery);
    terms.identifierQuery = requiresExactIdentifierMatch(terms.normalizedQuery);
    terms.informativeTokens =
        terms.identifierQuery ? terms.queryTokens
                              : index.selectInformativeTokens(terms.queryTokens, index.indexedAssetCount(),
                                                              kMaximumInformativeDocumentFraction);
    // A query of common words only ("invoice" in a library of invoices) still has to find them:
    // all its tokens select together, the rarest first.
    if (terms.informativeTokens.isEmpty()) terms.informativeTokens = terms.queryTokens;
    if (terms.informativeTokens.isEmpty()) return std::nullopt;
    return terms;
}

std::vector<LexicalStageMatcher::Candidate> LexicalStageMatcher::candidates(const QueryTerms& terms,
                                                                            const AssetListResolution& assets) const {
    const SearchTokenIndex& index = m_corpus.textIndex();
    // Without tokens the index can rule nothing out, so every id stays a candidate.
    if (index.holdsNoTokens()) return assets.all;
    const auto matching = index.matchingAssets(terms.informativeTokens);
    // Unindexed assets remain candidates even when no indexed one matches, since only their texts
    // can tell.
    if (matching.empty()) return assets.unindexed;
    // The unindexed ids cannot be among the matching assets, which are all indexed.
    std::vector<Candidate> found;
    found.reserve(matching.size() + assets.unindexed.size());
    // These candidates point at ids held by the index, not by the resolution, so they must be used
    // before the index changes.
    for (const auto asset : matching) found.push_back({&index.assetNumbers().assetID(asset), asset});
    found.insert(found.end(), assets.unindexed.begin(), assets.unindexed.end());
    return found;
}

LexicalCandidateClassifier LexicalStageMatcher::classifier(const QueryTerms& terms,
                                                           const QHash<QString, QString>& ocrTexts) const {
    return LexicalCandidateClassifier(m_corpus.textIndex(), ocrTexts, terms.normalizedQuery, terms.queryTokens,
                                      terms.informativeTokens, terms.identifierQuery);
}

QStringList LexicalStageMatcher::candidateIDs(const QString& query, const QStringList& assetIDs) {
    const auto terms = queryTerms(query);
    if (!terms) return {};
    QStringList ids;
    for (const Candidate& candidate : candidates(*terms, resolve(assetIDs))) ids.append(*candidate.assetID);
    return ids;
}

QStringList LexicalStageMatcher::unindexedIDs(const QStringList& assetIDs) {
    QStringList ids;
    for (const Candidate& candidate : resolve(assetIDs).unindexed) ids.append(*candidate.assetID);
    return ids;
}

LexicalStageMatcher::CandidateMatches LexicalStageMatcher::matchCandidates(const QString& query,
                                                                           const QStringList& assetIDs,
                                                                           const QHash<QString, QString>& ocrTexts,
                                                                           bool allowsExhaustiveLexicalScan,
                                                                           const CancellationToken& cancellation) {
    const auto terms = queryTerms(query);
    if (!terms) return {};
    const std::vector<Candidate> found = candidates(*terms, resolve(assetIDs));
    CandidateMatches result;
    if (!found.empty()) {
        // Every indexed candidate holds each informative token the index holds: it was chosen by them.
        std::vector<SearchTokenIndex::TermID> selecting;
        // A token the index does not know has no term to assume and is left out, so the classifier
        // still looks for it in each candidate.
        for (const QString& token : terms->informativeTokens)
            if (const auto term = m_corpus.textIndex().vocabulary().find(token)) selecting.push_back(*term);
        LexicalCandidateClassifier classifying = classifier(*terms, ocrTexts);
        classifying.assumeIndexedCandidatesHold(std::move(selecting));
        result.matches = classifying.classify(found, allowsExhaustiveLexicalScan, cancellation);
    }
    // A second pass is worth it only if it reaches further: when 40 ids gave 40 candidates it
    // would repeat the first. Cancellation is checked after classifying, because an empty result
    // from a cancelled run does not show that nothing matches.
    result.needsExhaustivePass = result.matches.isEmpty() && allowsExhaustiveLexicalScan &&
                                 found.size() < std::size_t(assetIDs.size()) && !cancellation.isCancelled();
    return result;
}

TextMatchMap LexicalStageMatcher::matchAll(const QString& query, const QStringList& assetIDs,
                                           const QHash<QString, QString>& ocrTexts,
                                           const CancellationToken& cancellation) {
    const auto terms = queryTerms(query);
    if (!terms) return {};
    // No held terms are assumed here, unlike in matchCandidates: the full list includes indexed
    // assets that lack them. Fuzzy matching is requested, yet the classifier drops it from 251
    // assets on.
    return classifier(*terms, ocrTexts).classify(resolve(assetIDs).all, true, cancellation);
}

TextMatchMap LexicalStageMatcher::match(const QString& query, const QStringList& assetIDs,
                                        const QHash<QString, QString>& ocrTexts,
                                        bool allowsExhaustiveLexicalScan,
                                        const CancellationToken& cancellation) {
    CandidateMatches first = matchCandidates(query, assetIDs, ocrTexts, allowsExhaustiveLexicalScan, cancellation);
    // The second pass runs only when the first found nothing, so its result can replace the first
    // without losing matches.
    return first.needsExhaustivePass ? matchAll(query, assetIDs, ocrTexts, cancellation) : std::move(first.matches);
}

} // namespace glimmerdeck::search
