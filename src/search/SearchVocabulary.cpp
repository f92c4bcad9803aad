/*
 * Tokens are kept in three linked structures: the look-up table leads from a hash to a number,
 * m_terms from a number to its text in m_chars, and m_starts from a buffer position back to a
 * number. Interning a new token extends all of them, while releasing one frees its place and
 * number but leaves its text and start behind until compaction. The substring search therefore has
 * to tell live text from released text. Each change to the held tokens also forgets the remembered
 * search.
 */
#include "search/SearchVocabulary.h"

#include "library/CharacterCount.h"

#include <QHashFunctions>

#include <algorithm>

namespace glimmerdeck::search {

namespace {
constexpr std::size_t kMinimumCompactedChars = 1 << 16;
constexpr std::size_t kInitialLookupSize = 64;
} // namespace

SearchVocabulary::SearchVocabulary() : m_lookup(kInitialLookupSize) {}

std::uint32_t SearchVocabulary::hashOf(QStringView token) { return static_cast<std::uint32_t>(qHash(token)); }

// Ends because the table is at most half full, so an empty place is always reached. The mask works
// as a remainder only while the table size is a power of two.
std::size_t SearchVocabulary::probe(QStringView token, std::uint32_t hash) const {
    const std::size_t mask = m_lookup.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& s = m_lookup[slot];
        if (s.term == kNoTerm || (s.hash == hash && text(s.term) == token)) return slot;
    }
}

std::optional<SearchVocabulary::TermID> SearchVocabulary::find(QStringView token, std::uint32_t hash) const {
    const TermID term = m_lookup[probe(token, hash)].term;
    if (term == kNoTerm) return std::nullopt;
    return term;
}

// The entries are distinct already, so each goes to the first empty place from its new home, by
// its stored hash and without reading any text.
void SearchVocabulary::growLookup() {
    std::vector<Slot> old(m_lookup.size() * 2);
    old.swap(m_lookup);
    const std::size_t mask = m_lookup.size() - 1;
    for (const Slot& s : old) {
        if (s.term == kNoTerm) continue;
        std::size_t slot = s.hash & mask;
        while (m_lookup[slot].term != kNoTerm) slot = (slot + 1) & mask;
        m_lookup[slot] = s;
    }
}

// Linear probing without markers of removal: the places after the freed one move back when their
// probe passes it, so every probe still ends at the first empty place.
void SearchVocabulary::eraseSlot(std::size_t slot) {
    const std::size_t mask = m_lookup.size() - 1;
    std::size_t hole = slot;
    for (std::size_t next = (hole + 1) & mask; m_lookup[next].term != kNoTerm; next = (next + 1) & mask) {
        const std::size_t home = m_lookup[next].hash & mask;
        // The entry may move into the hole when its home does not lie cyclically in (hole, next].
        const bool homeBetween = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        // With 64 places, hole 62 and next 1, an entry whose home is 63 stays, since its probe
        // never passes 62. One whose home is 60 moves to 62, and 1 becomes the hole.
        if (homeBetween) continue;
        m_lookup[hole] = m_lookup[next];
        hole = next;
    }
    m_lookup[hole] = Slot{};
}

SearchVocabulary::TermID SearchVocabulary::intern(QStringView token, std::uint32_t hash) {
    // One probe serves both outcomes: it finds the token's place or the empty place where the
    // token will go.
    std::size_t slot = probe(token, hash);
    if (m_lookup[slot].term != kNoTerm) return m_lookup[slot].term;
    forgetLastSearch();
    TermID term;
    if (!m_freeTerms.empty()) {
        term = m_freeTerms.back();
        m_freeTerms.pop_back();
    } else {
        term = static_cast<TermID>(m_terms.size());
        m_terms.emplace_back();
    }
    // New text goes at the end even when the number is reused, so m_starts stays ascending by
    // offset, which the binary search in termsContaining relies on.
    const auto offset = static_cast<std::uint32_t>(m_chars.size());
    m_chars.append(reinterpret_cast<const char16_t*>(token.utf16()), static_cast<std::size_t>(token.size()));
    m_chars.push_back(u'\0');
    m_terms[term] = Term{offset, static_cast<std::uint32_t>(token.size()),
                         static_cast<std::uint32_t>(library::characterCount(token))};
    m_starts.emplace_back(offset, term);
    m_lookup[slot] = Slot{hash, term};
    // The 33rd token in 64 places gives 66 > 64 and doubles the table to 128. Growing moves
    // entries, so `slot` must not be used after this.
    if (++m_held * 2 > m_lookup.size()) growLookup();
    return term;
}

// `term` must be held: the search for its place compares numbers only and has no stop at an empty
// place. The text is hashed before the record is reset, because the record is what leads to it.
void SearchVocabulary::release(TermID term) {
    forgetLastSearch();
    const std::size_t mask = m_lookup.size() - 1;
    std::size_t slot = hashOf(text(term)) & mask;
    while (m_lookup[slot].term != term) slot = (slot + 1) & mask;
    eraseSlot(slot);
    --m_held;
    // One more than the length, for the zero code unit after the text.
    m_releasedChars += m_terms[term].length + 1;
    m_terms[term] = Term{};
    m_freeTerms.push_back(term);
    // Comes last, as compaction recognises the released token by its zeroed record.
    compactIfWasteful();
}

void SearchVocabulary::clear() {
    forgetLastSearch();
    m_lookup.assign(kInitialLookupSize, Slot{});
    m_held = 0;
    m_chars.clear();
    m_terms.clear();
    m_freeTerms.clear();
    m_starts.clear();
    m_releasedChars = 0;
}

// The view points into m_chars, which interning may reallocate and compaction replaces; use it
// before the vocabulary next changes.
QStringView SearchVocabulary::text(TermID term) const {
    const Term& t = m_terms[term];
    return QStringView(m_chars.data() + t.offset, static_cast<qsizetype>(t.length));
}

// The result is copied out under the lock and visited without it, so `visit` may start another
// search. Threads that miss at the same time each search and store their own result.
void SearchVocabulary::forEachTermContaining(QStringView fragment, const std::function<void(TermID)>& visit) const {
    const std::u16string key(reinterpret_cast<const char16_t*>(fragment.utf16()), std::size_t(fragment.size()));
    std::optional<std::vector<TermID>> found;
    {
        const std::lock_guard lock(m_lastSearchMutex);
        if (m_lastSearch && m_lastSearch->first == key) found = m_lastSearch->second;
    }
    if (!found) {
        found = termsContaining(fragment);
        const std::lock_guard lock(m_lastSearchMutex);
        m_lastSearch.emplace(key, *found);
    }
    for (const TermID term : *found) visit(term);
}

std::vector<SearchVocabulary::TermID> SearchVocabulary::termsContaining(QStringView fragment) const {
    std::vector<TermID> found;
    const QStringView all(m_chars.data(), static_cast<qsizetype>(m_chars.size()));
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype hit = all.indexOf(fragment, from);
        if (hit < 0) break;
        // The first start after the hit, so the entry before it is the text that was hit. With
        // "invoice" at 0 and "cat" at 8, "at" hits at 9 and leads back to the entry at 8.
        auto start = std::upper_bound(m_starts.begin(), m_starts.end(), hit,
                                      [](qsizetype position, const auto& entry) { return position < entry.first; });
        const auto [offset, term] = *std::prev(start);
        const Term& t = m_terms[term];
        // A hit may lie in released text whose number now names a token elsewhere.
        if (t.length != 0 && t.offset == offset) found.push_back(term);
        // Jumps to the next text, so a token that holds the fragment twice is found once.
        from = start == m_starts.end() ? all.size() : static_cast<qsizetype>(start->first);
    }
    return found;
}

void SearchVocabulary::forgetLastSearch() {
    const std::lock_guard lock(m_lastSearchMutex);
    m_lastSearch.reset();
}

// Runs only when released text is at least half of the buffer, so the rewrite never copies more
// code units than it drops.
void SearchVocabulary::compactIfWasteful() {
    if (m_releasedChars < kMinimumCompactedChars || m_releasedChars * 2 < m_chars.size()) return;
    std::u16string chars;
    chars.reserve(m_chars.size() - m_releasedChars);
    std::vector<std::pair<std::uint32_t, TermID>> starts;
    starts.reserve(m_held);
    for (const auto& [offset, term] : m_starts) {
        Term& t = m_terms[term];
        // The offset must match too: a reused number also has a start from its earlier text, and
        // that text is not to be kept.
        if (t.length == 0 || t.offset != offset) continue;
        t.offset = static_cast<std::uint32_t>(chars.size());
        // The zero code unit is copied along, and buffer order is kept, so the new starts are
        // ascending as well.
        chars.append(m_chars, offset, t.length + 1);
        starts.emplace_back(t.offset, term);
    }
    m_chars = std::move(chars);
    m_starts = std::move(starts);
    m_releasedChars = 0;
}

} // namespace glimmerdeck::search
