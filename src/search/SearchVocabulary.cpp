#include "search/SearchVocabulary.h"

#include "library/CharacterCount.h"

#include <QHashFunctions>

#include <algorithm>

namespace glimmerdeck::search {

namespace {
constexpr std::size_t kMinimumCompactedChars = 1 << 16;
}

std::size_t SearchVocabulary::TermHash::operator()(QStringView token) const { return qHash(token); }

SearchVocabulary::SearchVocabulary() : m_lookup(0, TermHash{this}, TermEqual{this}) {}

std::optional<SearchVocabulary::TermID> SearchVocabulary::find(QStringView token) const {
    const auto it = m_lookup.find(token);
    if (it == m_lookup.end()) return std::nullopt;
    return *it;
}

SearchVocabulary::TermID SearchVocabulary::intern(QStringView token) {
    if (const auto existing = find(token)) return *existing;
    TermID term;
    if (!m_freeTerms.empty()) {
        term = m_freeTerms.back();
        m_freeTerms.pop_back();
    } else {
        term = static_cast<TermID>(m_terms.size());
        m_terms.emplace_back();
    }
    const auto offset = static_cast<std::uint32_t>(m_chars.size());
    m_chars.append(reinterpret_cast<const char16_t*>(token.utf16()), static_cast<std::size_t>(token.size()));
    m_chars.push_back(u'\0');
    m_terms[term] = Term{offset, static_cast<std::uint32_t>(token.size()),
                         static_cast<std::uint32_t>(library::characterCount(token))};
    m_starts.emplace_back(offset, term);
    m_lookup.insert(term);
    return term;
}

void SearchVocabulary::release(TermID term) {
    m_lookup.erase(term);
    m_releasedChars += m_terms[term].length + 1;
    m_terms[term] = Term{};
    m_freeTerms.push_back(term);
    compactIfWasteful();
}

void SearchVocabulary::clear() {
    m_lookup.clear();
    m_chars.clear();
    m_terms.clear();
    m_freeTerms.clear();
    m_starts.clear();
    m_releasedChars = 0;
}

QStringView SearchVocabulary::text(TermID term) const {
    const Term& t = m_terms[term];
    return QStringView(m_chars.data() + t.offset, static_cast<qsizetype>(t.length));
}

void SearchVocabulary::forEachTermContaining(QStringView fragment, const std::function<void(TermID)>& visit) const {
    const QStringView all(m_chars.data(), static_cast<qsizetype>(m_chars.size()));
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype hit = all.indexOf(fragment, from);
        if (hit < 0) return;
        auto start = std::upper_bound(m_starts.begin(), m_starts.end(), hit,
                                      [](qsizetype position, const auto& entry) { return position < entry.first; });
        const auto [offset, term] = *std::prev(start);
        const Term& t = m_terms[term];
        // A hit may lie in released text whose number now names a token elsewhere.
        if (t.length != 0 && t.offset == offset) visit(term);
        from = start == m_starts.end() ? all.size() : static_cast<qsizetype>(start->first);
    }
}

void SearchVocabulary::compactIfWasteful() {
    if (m_releasedChars < kMinimumCompactedChars || m_releasedChars * 2 < m_chars.size()) return;
    std::u16string chars;
    chars.reserve(m_chars.size() - m_releasedChars);
    std::vector<std::pair<std::uint32_t, TermID>> starts;
    starts.reserve(m_lookup.size());
    for (const auto& [offset, term] : m_starts) {
        Term& t = m_terms[term];
        if (t.length == 0 || t.offset != offset) continue;
        t.offset = static_cast<std::uint32_t>(chars.size());
        chars.append(m_chars, offset, t.length + 1);
        starts.emplace_back(t.offset, term);
    }
    m_chars = std::move(chars);
    m_starts = std::move(starts);
    m_releasedChars = 0;
}

} // namespace glimmerdeck::search
