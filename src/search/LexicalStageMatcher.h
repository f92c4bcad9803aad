#pragma once

#include "core/CancellationToken.h"
#include "search/LexicalCandidateClassifier.h"
#include "search/SearchCorpusIndex.h"
#include "search/TextMatchMap.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace glimmerdeck::search {

// The synchronous heart of the lexical stage: from a query, the execution's asset ids and the
// lower-cased recognised texts to the match class of every matching asset. The query is normalised
// and tokenised; tokens found in more than a tenth of the indexed screenshots (once 25 or more are
// indexed) do not select candidates unless the query is identifier-like or every token is that
// common, in which case all of them select together. The token index narrows the candidates; an
// explicit search that finds nothing there classifies every asset, with fuzzy matching in a small
// library.
//
// The resolution of the asset ids against the token index is kept between calls while the same id
// list comes back and no asset entered or left the index, so that a query over a large library
// costs what its candidates cost: pass the same list for every query over one corpus. Main thread,
// like the corpus index it reads.
class LexicalStageMatcher {
public:
    static constexpr double kMaximumInformativeDocumentFraction = 0.1;

    explicit LexicalStageMatcher(const SearchCorpusIndex& corpus) : m_corpus(corpus) {}

    // The classification of the token-index candidates, and whether an explicit search that found
    // nothing there has to classify every asset (matchAll).
    struct CandidateMatches {
        TextMatchMap matches;
        bool needsExhaustivePass = false;
    };

    // The ids whose recognised texts the candidates' classification of `query` reads: the token-index
    // candidates, every id while the index holds no tokens. A caller that loads texts on demand loads
    // these first and the rest only when an exhaustive pass follows.
    QStringList candidateIDs(const QString& query, const QStringList& assetIDs);
    // The ids the token index does not hold, from the kept resolution: a repeat over an unchanged
    // corpus costs no look-up.
    QStringList unindexedIDs(const QStringList& assetIDs);

    // `ocrTexts`: asset id → lower-cased recognised text. Cancellation returns what was classified.
    CandidateMatches matchCandidates(const QString& query, const QStringList& assetIDs,
                                     const QHash<QString, QString>& ocrTexts, bool allowsExhaustiveLexicalScan,
                                     const CancellationToken& cancellation = {});
    // Every asset classified, fuzzy matching allowed: the explicit search's fallback.
    TextMatchMap matchAll(const QString& query, const QStringList& assetIDs,
                          const QHash<QString, QString>& ocrTexts,
                          const CancellationToken& cancellation = {});
    // Both steps, for a caller that holds every text.
    TextMatchMap match(const QString& query, const QStringList& assetIDs,
                       const QHash<QString, QString>& ocrTexts, bool allowsExhaustiveLexicalScan,
                       const CancellationToken& cancellation = {});

private:
    using Candidate = LexicalCandidateClassifier::Candidate;

    // The asset ids as candidates: all of them in order, and those the index does not hold.
    struct AssetListResolution {
        QStringList assetIDs;
        std::uint64_t membershipRevision = 0;
        std::vector<Candidate> all;
        std::vector<Candidate> unindexed;
    };
    const AssetListResolution& resolve(const QStringList& assetIDs);

    // A query's normalised form, tokens and the tokens that select candidates.
    struct QueryTerms {
        QString normalizedQuery;
        QStringList queryTokens;
        QStringList informativeTokens;
        bool identifierQuery = false;
    };
    std::optional<QueryTerms> queryTerms(const QString& query) const;
    std::vector<Candidate> candidates(const QueryTerms& terms, const AssetListResolution& assets) const;
    LexicalCandidateClassifier classifier(const QueryTerms& terms, const QHash<QString, QString>& ocrTexts) const;

    const SearchCorpusIndex& m_corpus;
    std::optional<AssetListResolution> m_resolution;
};

} // namespace glimmerdeck::search
