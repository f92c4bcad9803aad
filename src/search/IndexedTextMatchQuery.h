#pragma once

#include "search/SearchTokenIndex.h"
#include "search/TextMatchClassifier.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace glimmerdeck::search {

// A compiled query resolved against the token index's vocabulary, so that an indexed asset's token
// set (ascending token numbers) answers the classifier with binary searches instead of string work:
// the query and each word form become token numbers once, and the tokens that find a term by its
// beginning or ending are collected in one pass over the vocabulary, on first need. Valid while the
// index does not change; thread-safe.
class IndexedTextMatchQuery {
public:
    using TermID = SearchTokenIndex::TermID;

    IndexedTextMatchQuery(const TextMatchClassifier& classifier, const SearchTokenIndex& index);

    // One indexed asset's token set as the classifier's haystack tokens.
    class Haystack {
    public:
        Haystack(const IndexedTextMatchQuery& query, const std::vector<TermID>& assetTerms)
            : m_query(query), m_assetTerms(assetTerms) {}
        bool containsQuery() const;
        bool containsWordForm(std::size_t term) const;
        bool containsBeginningOrEnding(std::size_t term) const;

    private:
        bool holds(TermID term) const;
        const IndexedTextMatchQuery& m_query;
        const std::vector<TermID>& m_assetTerms;
    };

    Haystack haystack(const std::vector<TermID>& assetTerms) const { return Haystack(*this, assetTerms); }

    // False when no token set of the index can answer the classifier other than "no match": the
    // whole query is no token, and some term has no word form among the tokens and no token finding
    // it by its beginning or ending. True is only a maybe.
    bool mayMatchSomeAsset() const;

    // Tokens every haystack asked about is known to hold (the index chose the assets by them): they
    // are answered without a search of the asset's tokens. Set before use.
    void assumeHeldByEveryHaystack(std::vector<TermID> terms) { m_heldByEvery = std::move(terms); }

private:
    struct ResolvedTerm {
        std::vector<TermID> wordForms;
        std::unique_ptr<std::once_flag> beginningOrEndingOnce = std::make_unique<std::once_flag>();
        std::vector<TermID> beginningOrEnding; // ascending
    };
    const std::vector<TermID>& beginningOrEnding(std::size_t term) const;

    const TextMatchClassifier& m_classifier;
    const SearchTokenIndex& m_index;
    std::optional<TermID> m_queryTerm;
    mutable std::vector<ResolvedTerm> m_terms;
    std::vector<TermID> m_heldByEvery;
};

} // namespace glimmerdeck::search
