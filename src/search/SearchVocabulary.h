#pragma once

#include <QStringView>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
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

    std::optional<TermID> find(QStringView token) const;
    // The number of `token`, made when it is new. `token` is not empty.
    TermID intern(QStringView token);
    void release(TermID term);
    void clear();

    QStringView text(TermID term) const;
    // Length in user-perceived characters.
    qsizetype characterCount(TermID term) const { return m_terms[term].characters; }
    qsizetype size() const { return static_cast<qsizetype>(m_lookup.size()); }
    // Every number in use is below this.
    TermID termLimit() const { return static_cast<TermID>(m_terms.size()); }

    // Calls `visit` once for every held token that contains `fragment` (code unit comparison).
    void forEachTermContaining(QStringView fragment, const std::function<void(TermID)>& visit) const;

private:
    struct Term {
        std::uint32_t offset = 0;
        std::uint32_t length = 0; // 0: the number is free
        std::uint32_t characters = 0;
    };
    struct TermHash {
        using is_transparent = void;
        const SearchVocabulary* vocabulary;
        std::size_t operator()(TermID term) const { return (*this)(vocabulary->text(term)); }
        std::size_t operator()(QStringView token) const;
    };
    struct TermEqual {
        using is_transparent = void;
        const SearchVocabulary* vocabulary;
        bool operator()(TermID a, TermID b) const { return a == b; }
        bool operator()(QStringView token, TermID term) const { return token == vocabulary->text(term); }
        bool operator()(TermID term, QStringView token) const { return token == vocabulary->text(term); }
    };

    // Rewrites the buffer with the held tokens only, once most of it is released text.
    void compactIfWasteful();

    std::u16string m_chars;
    std::vector<Term> m_terms;
    std::vector<TermID> m_freeTerms;
    // Buffer order: which number starts at which offset, released ones included until compaction.
    std::vector<std::pair<std::uint32_t, TermID>> m_starts;
    std::size_t m_releasedChars = 0;
    std::unordered_set<TermID, TermHash, TermEqual> m_lookup;
};

} // namespace glimmerdeck::search
