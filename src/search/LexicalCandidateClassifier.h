#pragma once

#include "core/CancellationToken.h"
#include "search/IndexedTextMatchQuery.h"
#include "search/SearchTokenIndex.h"
#include "search/TextMatchClassifier.h"
#include "search/TextMatchMap.h"
#include "search/TextMatchType.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck::search {

// Classifies the lexical stage's candidates against one query: each candidate with recognised text
// is classified with its indexed token set (tokenised on the spot when it is not indexed); where that
// finds nothing and fuzzy matching is on, enough informative tokens that match a token fuzzily make
// it fuzzy. The only place where fuzzy arises. The index and the texts must outlive it and stay
// unchanged while it is used.
class LexicalCandidateClassifier {
public:
    // Above this many candidates fuzzy matching, which compares every token pair, stays off.
    static constexpr std::size_t kMaximumFuzzyCandidates = 250;
    // From twice this many candidates on, chunks of this size are classified on several threads.
    static constexpr std::size_t kParallelChunkSize = 1024;
    static constexpr std::size_t kParallelHelpers = 5;

    struct Candidate {
        const QString* assetID = nullptr; // must outlive the classification
        std::optional<SearchTokenIndex::AssetNumber> asset; // when the asset is indexed
    };

    LexicalCandidateClassifier(const SearchTokenIndex& index, const QHash<QString, QString>& ocrTexts,
                               const QString& normalizedQuery, const QStringList& queryTokens,
                               const QStringList& informativeTokens, bool requiresExactIdentifierMatch);

    // Tokens every indexed candidate holds (those the index chose them by), so that they need not be
    // looked for in each candidate's token set.
    void assumeIndexedCandidatesHold(std::vector<SearchTokenIndex::TermID> terms) {
        m_indexedQuery.assumeHeldByEveryHaystack(std::move(terms));
    }

    Candidate candidate(const QString& assetID) const { return {&assetID, m_index.assetNumbers().find(assetID)}; }

    // The candidates that matched, with their match. Fuzzy matching is on when `allowsFuzzy` is set,
    // the query is not an identifier and there are at most kMaximumFuzzyCandidates candidates.
    // Checks `cancellation` before each candidate and returns what it has when cancelled.
    TextMatchMap classify(const std::vector<Candidate>& candidates, bool allowsFuzzy,
                          const CancellationToken& cancellation) const;

private:
    // noMatch as well for a candidate without recognised text, which is skipped. `text`: the
    // candidate's textOf when already looked up.
    TextMatchType classifyCandidate(const Candidate& candidate, bool fuzzy,
                                    std::optional<const QString*> text = std::nullopt) const;
    // `text` null: the candidate's text is not empty and its tokens decide (TextMatchClassifier::classifyTokens).
    template <typename Haystack, typename ForEachToken>
    TextMatchType classifyOne(const QString* text, const Haystack& haystack, ForEachToken&& forEachToken,
                              bool fuzzy) const;
    // The candidate's recognised text; null when it has none or an empty one (it is then skipped).
    const QString* textOf(const QString& assetID) const;

    const SearchTokenIndex& m_index;
    const QHash<QString, QString>& m_ocrTexts;
    bool m_requiresExactIdentifierMatch;
    TextMatchClassifier m_classifier;
    IndexedTextMatchQuery m_indexedQuery;
};

// The fast stage's classification of candidate asset ids (see LexicalCandidateClassifier), with the
// token sets taken from `assetTokens`.
TextMatchMap classifyCandidates(const QStringList& candidateIDs, bool requiresExactIdentifierMatch,
                                bool allowsFuzzy, const QHash<QString, QString>& ocrTexts,
                                const SearchTokenIndex& assetTokens, const QString& normalizedQuery,
                                const QStringList& queryTokens, const QStringList& informativeTokens,
                                const CancellationToken& cancellation = {});

} // namespace glimmerdeck::search
