/*
 * Translates a classifier's query into vocabulary numbers and answers its questions about an asset
 * by searching sorted number lists. The constructor resolves the whole query and the word forms,
 * while the lists for beginnings and endings are filled on first use and shared by all haystacks.
 * The classifier and index are held by reference and must outlive this object.
 */
#include "search/IndexedTextMatchQuery.h"

#include <algorithm>

namespace glimmerdeck::search {

namespace {
// Whether two ascending lists share an element; walks the longer one only when the shorter is long.
bool intersects(const std::vector<SearchTokenIndex::TermID>& small, const std::vector<SearchTokenIndex::TermID>& large) {
    // Swaps at most once, since the exchanged sizes fail this test.
    if (small.size() > large.size()) return intersects(large, small);
    // With 10 against 100 elements, 80 < 100 and each of the ten is searched for; with 20 against
    // 100 the lists are merged.
    if (small.size() * 8 < large.size()) {
        return std::any_of(small.begin(), small.end(),
                           [&](auto term) { return std::binary_search(large.begin(), large.end(), term); });
    }
    auto a = small.begin();
    auto b = large.begin();
    while (a != small.end() && b != large.end()) {
        if (*a == *b) return true;
        if (*a < *b) ++a;
        else ++b;
    }
    return false;
}
} // namespace

IndexedTextMatchQuery::IndexedTextMatchQuery(const TextMatchClassifier& classifier, const SearchTokenIndex& index)
    : m_classifier(classifier), m_index(index), m_queryTerm(index.vocabulary().find(classifier.normalizedQuery())) {
    m_terms.resize(classifier.terms().size());
    for (std::size_t i = 0; i < m_terms.size(); ++i) {
        for (const QString& form : classifier.terms()[i].wordForms) {
            // A form outside the vocabulary is dropped, as no indexed asset can hold it.
            if (const auto term = index.vocabulary().find(form)) m_terms[i].wordForms.push_back(*term);
        }
    }
}

const std::vector<IndexedTextMatchQuery::TermID>& IndexedTextMatchQuery::beginningOrEnding(std::size_t term) const {
    ResolvedTerm& resolved = m_terms[term];
    // Haystacks on several threads may ask at once; the others wait until the list is filled and
    // sorted, and afterwards it is only read.
    std::call_once(*resolved.beginningOrEndingOnce, [&] {
        const TextMatchClassifier::Term& t = m_classifier.terms()[term];
        const SearchVocabulary& vocabulary = m_index.vocabulary();
        // Both rules need the term inside the token, so only tokens containing it are examined.
        vocabulary.forEachTermContaining(t.token, [&](TermID candidate) {
            if (t.isFoundByBeginningOrEnding(vocabulary.text(candidate), vocabulary.characterCount(candidate)))
                resolved.beginningOrEnding.push_back(candidate);
        });
        // intersects needs ascending lists, and the order in which the vocabulary visits tokens is
        // not relied on.
        std::sort(resolved.beginningOrEnding.begin(), resolved.beginningOrEnding.end());
    });
    return resolved.beginningOrEnding;
}

bool IndexedTextMatchQuery::mayMatchSomeAsset() const {
    if (m_queryTerm) return true;
    for (std::size_t term = 0; term < m_terms.size(); ++term) {
        const bool foundAsWord = !m_terms[term].wordForms.empty();
        const bool foundInside =
            m_classifier.terms()[term].canBeFoundByBeginningOrEnding() && !beginningOrEnding(term).empty();
        // One term that nothing can find rules out every asset. Testing word forms alone is not
        // enough, since a token may merely begin or end with the term.
        if (!foundAsWord && !foundInside) return false;
    }
    return true;
}

bool IndexedTextMatchQuery::Haystack::holds(TermID term) const {
    const auto& known = m_query.m_heldByEvery;
    // This list comes first because its tokens need no search of the asset's terms, which must be
    // ascending for the binary search below.
    if (std::find(known.begin(), known.end(), term) != known.end()) return true;
    return std::binary_search(m_assetTerms.begin(), m_assetTerms.end(), term);
}

bool IndexedTextMatchQuery::Haystack::containsQuery() const {
    return m_query.m_queryTerm && holds(*m_query.m_queryTerm);
}

bool IndexedTextMatchQuery::Haystack::containsWordForm(std::size_t term) const {
    const auto& forms = m_query.m_terms[term].wordForms;
    return std::any_of(forms.begin(), forms.end(), [&](TermID form) { return holds(form); });
}

bool IndexedTextMatchQuery::Haystack::containsBeginningOrEnding(std::size_t term) const {
    const auto& finders = m_query.beginningOrEnding(term);
    // Looks at the asset's own tokens only; the tokens assumed held by every haystack play no part
    // here.
    return !finders.empty() && intersects(finders, m_assetTerms);
}

} // namespace glimmerdeck::search
