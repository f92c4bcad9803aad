/*
 * Keeps the best few matches of a search without storing the rest: the list fills up to its limit
 * unsorted, then each better newcomer overwrites the worst one kept. Sorting waits until the
 * result is taken, which also empties the list.
 */
#include "assistant/TextSearchCandidate.h"

#include <algorithm>

namespace glimmerdeck::assistant {

bool precedesInTextSearch(const TextSearchCandidate& a, const TextSearchCandidate& b) {
    if (a.tier != b.tier) return a.tier > b.tier;
    if (a.score != b.score) return a.score > b.score;
    return a.inputOrder < b.inputOrder;
}

TextSearchShortlist::TextSearchShortlist(int limit) : m_limit(std::max(limit, 0)) {}

void TextSearchShortlist::offer(TextSearchCandidate candidate) {
    // With a limit of 0 the list stays empty, and the search for the last candidate below would
    // have no element to dereference.
    if (m_limit == 0) return;
    if (m_candidates.size() < m_limit) {
        m_candidates.append(std::move(candidate));
        return;
    }
    // Full: the newcomer takes the place of the last kept candidate when it goes before it.
    const auto last = std::max_element(m_candidates.begin(), m_candidates.end(), precedesInTextSearch);
    if (precedesInTextSearch(candidate, *last)) *last = std::move(candidate);
}

QList<TextSearchCandidate> TextSearchShortlist::takeOrdered() {
    std::sort(m_candidates.begin(), m_candidates.end(), precedesInTextSearch);
    return std::exchange(m_candidates, {});
}

} // namespace glimmerdeck::assistant
