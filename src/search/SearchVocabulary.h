#pragma once

#include <QStringView>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace glimmerdeck::search {

// The tokens held by the token index, interned: each token has a small number (TermID) while it is
// held, so postings and per-asset token sets store numbers instead of strings. The texts lie in one
// buffer, each followed by a zero code unit, so that a substring search over all tokens is one pass
// over contiguous memory. A released number is given to the next new token. Not thread-safe; const
// operations may run concurrently.
class SearchVocabulary {
public:
    using TermID = std::uint32_t;

    SearchVocabulary();
    SearchVocabulary(const SearchVocabulary&) = delete;
    SearchVocabulary& operator=(const SearchVocabulary&) = delete;

    std::optional<TermID> find(QStringView token) const { return find(token, hashOf(token)); }
    // The same with the token's hashOf.
    std::optional<TermID> find(QStringView token, std::uint32_t hash) const;
    // The number of `token`, made when it is new. `token` is not empty.
    TermID intern(QStringView token) { return intern(token, hashOf(token)); }
    // The same with the token's hashOf, computed ahead so that prefetch could ask for its place early:
    // interning many tokens then overlaps their cache misses.
    TermID intern(QStringView token, std::uint32_t hash);
    static std::uint32_t hashOf(QStringView token);
    void prefetch(std::uint32_t hash) const { __builtin_prefetch(&placeOf(hash)); }
    // Once the place has arrived: asks for the record of the token it holds, then, once that has
    // arrived too, for the token's text, which a probe compares.
    void prefetchTerm(std::uint32_t hash) const {
        if (const TermID term = placeOf(hash).term; term != kNoTerm) __builtin_prefetch(&m_terms[term]);
    }
    void prefetchText(std::uint32_t hash) const {
        if (const TermID term = placeOf(hash).term; term != kNoTerm)
            __builtin_prefetch(m_chars.data() + m_terms[term].offset);
    }
    void release(TermID term);
    void clear();

    QStringView text(TermID term) const;
    // Length in user-perceived characters.
    qsizetype characterCount(TermID term) const { return m_terms[term].characters; }
    qsizetype size() const { return static_cast<qsizetype>(m_held); }
    // Every number in use is below this.
    TermID termLimit() const { return static_cast<TermID>(m_terms.size()); }

    // Calls `visit` once for every held token that contains `fragment` (code unit comparison). The
    // tokens found for the last fragment are kept until the vocabulary changes: a query looks for the
    // same fragment more than once, and each search reads every token.
    void forEachTermContaining(QStringView fragment, const std::function<void(TermID)>& visit) const;

private:
    struct Term {
        std::uint32_t offset = 0;
        std::uint32_t length = 0; // 0: the number is free
        std::uint32_t characters = 0;
    };
    // One place of the look-up table: a held token's number and its hash, which spares hashing again
    // when the table grows and most text comparisons on a probe.
    struct Slot {
        std::uint32_t hash = 0;
        TermID term = kNoTerm;
    };
    static constexpr TermID kNoTerm = 0xFFFFFFFFu;
    // Where a probe for `hash` begins.
    const Slot& placeOf(std::uint32_t hash) const { return m_lookup[hash & (m_lookup.size() - 1)]; }

    // The place holding `token`, or the empty place where the probe for it ends.
    std::size_t probe(QStringView token, std::uint32_t hash) const;
    void growLookup();
    void eraseSlot(std::size_t slot);

    // Rewrites the buffer with the held tokens only, once most of it is released text.
    void compactIfWasteful();
    std::vector<TermID> termsContaining(QStringView fragment) const;
    void forgetLastSearch();

    std::u16string m_chars;
    std::vector<Term> m_terms;
    std::vector<TermID> m_freeTerms;
    // Buffer order: which number starts at which offset, released ones included until compaction.
    std::vector<std::pair<std::uint32_t, TermID>> m_starts;
    std::size_t m_releasedChars = 0;
    // Open addressing with linear probing, at most half full; its size is a power of two.
    std::vector<Slot> m_lookup;
    std::size_t m_held = 0;
    // The last substring search: its fragment and the tokens it found.
    mutable std::mutex m_lastSearchMutex;
    mutable std::optional<std::pair<std::u16string, std::vector<TermID>>> m_lastSearch;
};

} // namespace glimmerdeck::search
