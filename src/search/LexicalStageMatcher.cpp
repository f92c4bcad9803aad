#include "search/LexicalStageMatcher.h"

#include "search/SearchLexicalQueryContext.h"
#include "search/SearchTokenizer.h"
#include "search/SearchableTexts.h"

#include <utility>

namespace glimmerdeck::search {

const LexicalStageMatcher::AssetListResolution& LexicalStageMatcher::resolve(const QStringList& assetIDs) {
    const SearchTokenIndex& index = m_corpus.textIndex();
    if (m_resolution && m_resolution->membershipRevision == index.membershipRevision() &&
        m_resolution->assetIDs == assetIDs)
        return *m_resolution;
    AssetListResolution resolution{assetIDs, index.membershipRevision(), {}, {}};
    resolution.all.reserve(static_cast<std::size_t>(assetIDs.size()));
    for (const QString& id : std::as_const(resolution.assetIDs)) {
        const Candidate candidate{&id, index.assetNumbers().find(id)};
        resolution.all.push_back(candidate);
        if (!candidate.asset) resolution.unindexed.push_back(candidate);
    }
    m_resolution = std::move(resolution);
    return *m_resolution;
}

QHash<QString, TextMatchType> LexicalStageMatcher::match(const QString& query, const QStringList& assetIDs,
                                                         const QHash<QString, QString>& ocrTexts,
                                                         bool allowsExhaustiveLexicalScan,
                                                         const CancellationToken& cancellation) {
    const SearchTokenIndex& index = m_corpus.textIndex();
    const QString normalizedQuery = normalizeSearchText(query);
    if (normalizedQuery.isEmpty()) return {};
    const QStringList queryTokens = tokenizeSearchText(normalizedQuery);
    const bool identifierQuery = requiresExactIdentifierMatch(normalizedQuery);
    QStringList informativeTokens =
        identifierQuery ? queryTokens
                        : index.selectInformativeTokens(queryTokens, index.indexedAssetCount(),
                                                        kMaximumInformativeDocumentFraction);
    // A query of common words only ("invoice" in a library of invoices) still has to find them:
    // all its tokens select together, the rarest first.
    if (informativeTokens.isEmpty()) informativeTokens = queryTokens;
    if (informativeTokens.isEmpty()) return {};

    const AssetListResolution& assets = resolve(assetIDs);
    const LexicalCandidateClassifier classifier(index, ocrTexts, normalizedQuery, queryTokens, informativeTokens,
                                                identifierQuery);
    std::vector<Candidate> candidates;
    if (index.holdsNoTokens()) {
        candidates = assets.all;
    } else if (const auto matching = index.matchingAssets(informativeTokens); matching.empty()) {
        candidates = assets.unindexed;
    } else {
        // The unindexed ids cannot be among the matching assets, which are all indexed.
        candidates.reserve(matching.size() + assets.unindexed.size());
        for (const auto asset : matching) candidates.push_back({&index.assetNumbers().assetID(asset), asset});
        candidates.insert(candidates.end(), assets.unindexed.begin(), assets.unindexed.end());
    }

    if (candidates.empty())
        return allowsExhaustiveLexicalScan ? classifier.classify(assets.all, true, cancellation)
                                           : QHash<QString, TextMatchType>();
    QHash<QString, TextMatchType> matches = classifier.classify(candidates, allowsExhaustiveLexicalScan, cancellation);
    if (matches.isEmpty() && allowsExhaustiveLexicalScan && candidates.size() < std::size_t(assetIDs.size()))
        return classifier.classify(assets.all, true, cancellation);
    return matches;
}

} // namespace glimmerdeck::search
